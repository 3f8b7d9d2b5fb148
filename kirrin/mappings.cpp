#include "kirrin/mappings.h"

#include "common/exe_dir.h"
#include "common/file_io.h"
#include "common/json_record.h"
#include "common/path_text.h"
#include "common/text.h"

namespace kirrin {

std::filesystem::path resolve_file(const std::filesystem::path& name) {
    return resolve_file_in(common::exe_dir(), name);
}

std::filesystem::path resolve_file_in(const std::filesystem::path& folder, const std::filesystem::path& name) {
    std::filesystem::path candidate = folder / name;
    if (common::entry_exists(candidate)) return candidate;
    return name;
}

std::filesystem::path clip_relative_path(std::string_view file) {
    return std::filesystem::path("assets") / common::path_from_utf8(std::string(file) + "_hevc.h265");
}

std::filesystem::path action_video_path(std::string_view file) { return resolve_file(clip_relative_path(file)); }

namespace json = common::json;

common::Result<void> read_into(json::Reader& r, ActionDef& a) {
    return json::read_record(r, "struct ActionDef",
                             {json::required("file", a.file), json::optional("loop", a.loop),
                              json::optional("next", a.next), json::optional("walk", a.walk),
                              json::optional("fps", a.fps)});
}

common::Result<void> read_into(json::Reader& r, EventDef& e) {
    return json::read_record(r, "struct EventDef", {json::required("type", e.type), json::optional("count", e.count)},
                             [&e](std::string key, json::Reader& reader) -> common::Result<void> {
                                 // Skipped as any unlisted key is, then read on its own, so that it
                                 // can fail no load: what JSON holds but no value can (a number beyond
                                 // the float range, a lone surrogate) is kept as null.
                                 KIRRIN_TRY_ASSIGN(const std::string_view text, reader.skip_value_text());
                                 common::Result<json::Value> value = json::parse(text);
                                 json::insert_or_assign(e.settings, std::move(key),
                                                        value ? std::move(value).value() : json::Value{});
                                 return {};
                             });
}

common::Result<void> read_into(json::Reader& r, Rule& rule) {
    return json::read_record(r, "struct Rule",
                             {json::required("event", rule.event), json::required("edge", rule.edge),
                              json::required("from", rule.from), json::required("play", rule.play)});
}

common::Result<void> read_into(json::Reader& r, Mappings& m) {
    return json::read_record(r, "struct Mappings",
                             {json::required("root_action", m.root_action), json::optional("fps", m.fps),
                              json::required("actions", m.actions), json::optional("events", m.events),
                              json::optional("rules", m.rules)});
}

common::Result<Mappings> parse_mappings(std::string_view text, std::string_view display_path) {
    common::Result<Mappings> parsed = json::read_document<Mappings>(text);
    if (!parsed) return common::err("解析 " + std::string(display_path) + " 失败：" + parsed.error());
    return parsed;
}

common::Result<Mappings> load_mappings() { return load_mappings_from(resolve_file("mappings.json")); }

common::Result<std::string> read_mappings_text(const std::filesystem::path& path) {
    const std::string shown = common::path_text(path);
    common::Result<std::string> text = common::read_file(path);
    if (!text) return common::err("无法读取 " + shown + "：" + text.error());
    if (!common::is_valid_utf8(*text)) {
        return common::err("无法读取 " + shown + "：stream did not contain valid UTF-8");
    }
    return text;
}

common::Result<Mappings> load_mappings_from(const std::filesystem::path& path) {
    common::Result<std::string> text = read_mappings_text(path);
    if (!text) return common::err(text.error());
    return parse_mappings(*text, common::path_text(path));
}

double fps_for(const Mappings& mappings, std::string_view name) {
    const auto action = mappings.actions.find(std::string(name));
    // Tests presence, not value: a configured 0 is returned as it is. With no rate here and 30 for
    // the file, the result is 30; with neither, 24.
    if (action != mappings.actions.end() && action->second.fps) return *action->second.fps;
    if (mappings.fps) return *mappings.fps;
    return DEFAULT_FPS;
}

}  // namespace kirrin
