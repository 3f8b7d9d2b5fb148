/*
 * Finds, reads and checks the JSON record kept beside a clip. read_sidecar derives the path, loads
 * the text and passes it to parse_sidecar, which also works on text alone. A missing sidecar is a
 * success without a value, so callers can tell it from a broken one.
 */
#include "tools/authoring/clip_sidecar.h"

#include <cmath>

#include "common/file_io.h"
#include "common/json_record.h"
#include "common/path_text.h"

namespace authoring {

namespace json = common::json;

namespace {

common::Result<void> read_into(json::Reader& r, ClipMaking& m) {
    return json::read_record(r, "struct ClipMaking",
                             {json::required("fps", m.fps), json::required("frames", m.frames)});
}

}  // namespace

std::filesystem::path sidecar_path(const std::filesystem::path& clip) {
    std::filesystem::path path = clip;
    // Appends to the whole name instead of replacing the extension: walk_hevc.h265 becomes
    // walk_hevc.h265.json.
    path += ".json";
    return path;
}

common::Result<ClipMaking> parse_sidecar(std::string_view text) {
    json::Reader reader(text);
    ClipMaking making;
    KIRRIN_TRY(read_into(reader, making));
    KIRRIN_TRY(reader.finish());
    // Written as a negated "finite and above zero", so NaN, infinity, zero and negative rates are
    // all turned down.
    if (!(std::isfinite(making.fps) && making.fps > 0)) return common::err("its fps is not a positive number");
    return making;
}

common::Result<std::optional<ClipMaking>> read_sidecar(const std::filesystem::path& clip) {
    const std::filesystem::path path = sidecar_path(clip);
    if (!common::entry_exists(path)) return std::optional<ClipMaking>{};
    const std::string name = common::path_text(path.filename());
    const common::Result<std::string> text = common::read_file(path);
    if (!text) return common::err("cannot read " + name + ": " + text.error());
    common::Result<ClipMaking> making = parse_sidecar(*text);
    if (!making) return common::err("cannot read " + name + ": " + making.error());
    return std::optional<ClipMaking>{*making};
}

}  // namespace authoring
