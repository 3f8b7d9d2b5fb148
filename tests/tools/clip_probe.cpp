// The pet's own clip reader, composition and mappings loader, for the tool tests.
//
//   clip_probe frames CLIP [K]  every picture of CLIP in order, or only picture K:
//                               its width and height (u32, little-endian), the
//                               packed 4:2:0 picture, then the composed 210 x 210
//                               premultiplied BGRA window image
//   clip_probe sizes CLIP       one line "WIDTH HEIGHT" per picture
//   clip_probe mappings FILE    the loaded mappings as JSON on one line, or the
//                               loader's error text and status 1
//   clip_probe walk SIDE FPS    "FIRST LAST": the frames a walking clip at FPS
//                               moves the window, as the pet plays that rate
//   clip_probe package FILE     "ID NAME" and one line per file of a .kirrin
//                               package the pet's checks accept, or the reason
//                               it is refused and status 1

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "common/json_writer.h"
#include "common/path_text.h"
#include "common/text.h"
#include "kirrin/compose.h"
#include "kirrin/package.h"
#include "kirrin/state.h"
#include "kirrin/video.h"
#include "tools/authoring/clip_pictures.h"

namespace {

using namespace kirrin;

void write_u32(std::uint32_t v) {
    const std::array<unsigned char, 4> bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                             static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

enum class Output { pictures, sizes };

// only: the one picture to write, or -1 for all of them.
int frames(const std::string& clip, Output output, long long only) {
    std::vector<std::uint8_t> image(IMAGE_BYTES);
    std::uint64_t n = 0;
    const common::Result<std::uint64_t> read =
        authoring::read_pictures(common::path_from_utf8(clip), [&](const DecodedFrame& frame) {
            const bool wanted = only < 0 || static_cast<std::uint64_t>(only) == n++;
            if (output == Output::sizes) {
                std::printf("%u %u\n", frame.width, frame.height);
            } else if (wanted) {
                compose_frame(frame.pixels, frame.width, frame.height,
                              std::span<std::uint8_t, IMAGE_BYTES>(image.data(), IMAGE_BYTES));
                write_u32(frame.width);
                write_u32(frame.height);
                std::fwrite(frame.pixels.data(), 1, frame.pixels.size(), stdout);
                std::fwrite(image.data(), 1, image.size(), stdout);
            }
            return only < 0 || !wanted;
        });
    if (!read) {
        std::fprintf(stderr, "%s\n", read.error().c_str());
        return 1;
    }
    return 0;
}

void optional_text(common::json::Writer& w, const std::optional<std::string>& v) {
    if (v) {
        w.string(*v);
    } else {
        w.null();
    }
}

void optional_number(common::json::Writer& w, const std::optional<double>& v) {
    if (v) {
        w.floating(*v);
    } else {
        w.null();
    }
}

int mappings(const std::string& path) {
    common::Result<std::string> text = common::read_file(common::path_from_utf8(path));
    if (!text) {
        std::fprintf(stderr, "%s\n", text.error().c_str());
        return 1;
    }
    common::Result<Mappings> loaded = parse_mappings(*text, path);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().c_str());
        return 1;
    }
    const Mappings& m = *loaded;
    common::json::Writer w;
    w.begin_object();
    w.key("root_action");
    w.string(m.root_action);
    w.key("fps");
    optional_number(w, m.fps);
    w.key("actions");
    w.begin_object();
    for (const auto& [name, a] : std::map(m.actions.begin(), m.actions.end())) {
        w.key(name);
        w.begin_object();
        w.key("file");
        w.string(a.file);
        w.key("loop");
        w.boolean(a.loop);
        w.key("next");
        optional_text(w, a.next);
        w.key("walk");
        optional_text(w, a.walk);
        w.key("fps");
        optional_number(w, a.fps);
        w.end_object();
    }
    w.end_object();
    w.key("events");
    w.begin_object();
    for (const auto& [name, e] : std::map(m.events.begin(), m.events.end())) {
        w.key(name);
        w.begin_object();
        w.key("type");
        w.string(e.type);
        w.key("count");
        if (e.count) {
            w.unsigned_integer(*e.count);
        } else {
            w.null();
        }
        w.key("settings");
        w.value(common::json::Value(e.settings), common::json::KeyOrder::sorted);
        w.end_object();
    }
    w.end_object();
    w.key("rules");
    w.begin_array();
    for (const Rule& r : m.rules) {
        w.begin_object();
        w.key("event");
        w.string(r.event);
        w.key("edge");
        w.string(r.edge);
        w.key("from");
        w.string(r.from);
        w.key("play");
        w.string(r.play);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    std::printf("%s\n", w.text().c_str());
    return 0;
}

int package(const std::string& path) {
    common::Result<std::string> bytes = common::read_file(common::path_from_utf8(path));
    if (!bytes) {
        std::fprintf(stderr, "%s\n", bytes.error().c_str());
        return 1;
    }
    common::Result<Package> checked = check_package(*bytes);
    if (!checked) {
        std::fprintf(stderr, "%s\n", checked.error().c_str());
        return 1;
    }
    std::printf("%s %s\n", checked->info.id.c_str(), checked->info.name.c_str());
    for (const ZipFile& file : checked->files) std::printf("%s\n", file.name.c_str());
    return 0;
}

}  // namespace

int walk(const std::string& side, double fps) {
    // The pet walks at the rate its whole-tick frame interval gives.
    const double played = static_cast<double>(TICKS_PER_SECOND) / static_cast<double>(frame_interval_for(fps));
    const std::optional<WalkFrames> window = walk_frames(side, played);
    if (!window) {
        std::fprintf(stderr, "no walk %s\n", side.c_str());
        return 1;
    }
    std::printf("%lld %lld\n", static_cast<long long>(window->first), static_cast<long long>(window->last));
    return 0;
}

int main(int argc, char** argv) {
    const std::string_view command = argc >= 2 ? argv[1] : "";
    if (command == "frames" && (argc == 3 || argc == 4)) {
        return frames(argv[2], Output::pictures, argc == 4 ? std::atoll(argv[3]) : -1);
    }
    if (command == "sizes" && argc == 3) return frames(argv[2], Output::sizes, -1);
    if (command == "mappings" && argc == 3) return mappings(argv[2]);
    if (command == "walk" && argc == 4) return walk(argv[2], std::atof(argv[3]));
    if (command == "package" && argc == 3) return package(argv[2]);
    std::fprintf(stderr,
                 "usage: clip_probe frames CLIP [K] | sizes CLIP | mappings FILE | walk SIDE FPS | package FILE\n");
    return 2;
}
