// check-character DIR: reads DIR/mappings.json with the pet's loader and every
// clip it names (DIR/assets/<file>_hevc.h265) with the pet's clip reader, with
// the sidecar convert-clip wrote beside it, and prints one line per problem and
// a summary. Status 0: the pet would play the
// character as written (warnings allowed); 1: it would misbehave; 2: usage.

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "common/path_text.h"
#include "kirrin/mappings.h"
#include "tools/authoring/character_check.h"
#include "tools/authoring/clip_pictures.h"
#include "tools/authoring/clip_sidecar.h"

namespace {

// Adds the plural "s" for every number but one: 1 gives "1 clip", 0 gives "0 clips" and 2 gives "2
// clips".
std::string counted(std::size_t n, const char* what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

using authoring::ClipFacts;

// Opens the clip twice: read_pictures supplies the picture count and sizes, then
// read_stream_format asks the decoder for bit depth and chroma format. A failure in either pass
// fails the whole lookup, while a bad sidecar is only noted in the facts.
common::Result<ClipFacts> read_facts(const std::filesystem::path& clip) {
    ClipFacts facts;
    common::Result<std::uint64_t> read = authoring::read_pictures(clip, [&](const kirrin::DecodedFrame& f) {
        // A width of 0 stands for "no picture seen yet", so the first picture sets the reference
        // size and later ones are compared with it, not with their neighbour.
        if (facts.width == 0) {
            facts.width = f.width;
            facts.height = f.height;
        } else if (f.width != facts.width || f.height != facts.height) {
            facts.sizes_vary = true;
        }
        return true;
    });
    KIRRIN_TRY_ASSIGN(facts.pictures, std::move(read));
    const common::Result<authoring::StreamFormat> format = authoring::read_stream_format(clip);
    if (!format) return common::err("cannot decode " + common::path_text(clip) + ": " + format.error());
    facts.bits_per_pixel = format->bits_per_pixel;
    facts.all_420 = format->all_420;
    common::Result<std::optional<authoring::ClipMaking>> made = authoring::read_sidecar(clip);
    if (made) {
        facts.made = *made;
    } else {
        // The pictures were read, so the facts still stand; the reason goes along as data for
        // check_character to judge.
        facts.unreadable_sidecar = made.error();
    }
    return facts;
}

// The suffix is joined to the name before it becomes a path, so "walk" gives
// DIR/assets/walk_hevc.h265.
std::filesystem::path clip_path(const std::filesystem::path& dir, const std::string& file) {
    // An absolute file names the clip itself, as it does for the pet.
    return dir / "assets" / common::path_from_utf8(file + "_hevc.h265");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: check-character [DIR]\n");
        return 2;
    }
    const std::filesystem::path dir = common::path_from_utf8(argv[1]);
    const common::Result<kirrin::Mappings> mappings = kirrin::load_mappings_from(dir / "mappings.json");
    // Without mappings there is nothing to check, so this one error ends the run with status 1 and
    // no summary line.
    if (!mappings) {
        std::printf("check-character: error: %s\n", mappings.error().c_str());
        return 1;
    }
    // Keyed by the action's file value, so actions that share a clip cause one decoding. Failed
    // reads are kept as well, and the map's size later serves as the clip count in the summary,
    // unreadable clips included.
    std::map<std::string, common::Result<ClipFacts>> cache;
    const auto lookup = [&](const std::string& name) -> common::Result<ClipFacts> {
        auto found = cache.find(name);
        if (found == cache.end()) found = cache.emplace(name, read_facts(clip_path(dir, name))).first;
        return found->second;
    };
    const std::vector<authoring::Problem> problems = authoring::check_character(*mappings, lookup);
    std::size_t errors = 0;
    for (const authoring::Problem& p : problems) {
        const bool error = p.severity == authoring::Severity::error;
        errors += error ? 1 : 0;
        std::printf("check-character: %s: %s\n", error ? "error" : "warning", p.text.c_str());
    }
    // Whatever is not an error is a warning, so 5 problems with 2 errors read "2 errors, 3
    // warnings".
    const std::string summary = counted(mappings->actions.size(), "action") + ", " +
                                counted(mappings->events.size(), "event") + ", " +
                                counted(mappings->rules.size(), "rule") + ", " + counted(cache.size(), "clip") + ": " +
                                counted(errors, "error") + ", " + counted(problems.size() - errors, "warning");
    std::printf("%s: %s\n", common::path_text(dir).c_str(), summary.c_str());
    return errors == 0 ? 0 : 1;
}
