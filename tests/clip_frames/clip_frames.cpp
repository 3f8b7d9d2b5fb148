// Decodes a clip with the pet's own reader and composes every picture as the pet
// window shows it: writes the 210 x 210 BGRA images back to back to the output
// file and prints "frames N width W height H". For tests of clips and tools.
#include <cstdio>
#include <fstream>
#include <string>

#include "kirrin/compose.h"
#include "kirrin/state.h"
#include "kirrin/video.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: clip_frames CLIP OUTPUT\n");
        return 2;
    }
    // The clip plays once as a one-shot; its successor, the root, has no picture,
    // so the reader gives up right after the clip's last frame.
    kirrin::PetState state;
    state.mappings.root_action = "end";
    state.mappings.actions = {{"clip", {"clip", false, {}, {}, {}}}, {"end", {"end", true, {}, {}, {}}}};
    state.clip_paths = {{"clip", common::wide(argv[1])}, {"end", common::wide("")}};
    auto opened = kirrin::open_reader(state.clip_paths["clip"]);
    if (!opened) {
        std::fprintf(stderr, "clip_frames: %s\n", opened.error().c_str());
        return 1;
    }
    state.decoder = std::move(opened).value();
    state.current = "clip";
    state.frame_interval = kirrin::frame_interval_for(24);
    // The empty path cannot be opened; give the root an empty clip instead.
    const std::string empty_clip = std::string(argv[2]) + ".empty";
    std::ofstream(empty_clip).flush();
    state.clip_paths["end"] = common::wide(empty_clip);

    std::ofstream out(argv[2], std::ios::binary);
    static std::array<std::uint8_t, kirrin::IMAGE_BYTES> image;
    std::size_t frames = 0;
    std::uint32_t width = 0, height = 0;
    for (;;) {
        std::optional<kirrin::DecodedFrame> frame = kirrin::read_frame(state);
        if (!frame || state.current != "clip") break;
        width = frame->width;
        height = frame->height;
        kirrin::compose_frame(frame->pixels, frame->width, frame->height, image);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        ++frames;
    }
    std::remove(empty_clip.c_str());
    if (!out) {
        std::fprintf(stderr, "clip_frames: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("frames %zu width %u height %u\n", frames, width, height);
    return 0;
}
