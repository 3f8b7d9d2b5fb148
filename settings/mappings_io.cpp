/*
 * Reads the mappings of actions, events and rules from JSON, checks the rules against the rest,
 * and writes them back. Text from a file or from the page is parsed into the record and then
 * validated; saving renders that record anew, so the file holds this code's own layout and not the
 * page's text. The compact and the indented form come from one writing function. The path is
 * worked out from the character choice at each load and save, so a choice changed in between can
 * send the save to another file.
 */
#include "settings/mappings_io.h"

#include "common/exe_dir.h"
#include "common/file_io.h"
#include "common/json_record.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "kirrin/choice.h"
#include "kirrin/library.h"
#include "settings/atomic_write.h"

namespace settings {

namespace json = common::json;

namespace {

constexpr std::string_view DEFAULT_MAPPINGS = R"({"root_action":"stand","actions":{},"events":{},"rules":[]})";
// A rule may play this name without any action being called so; validate() lets it through.
constexpr std::string_view GO_LEFT_OR_RIGHT = "go_left_or_right";

void write_number(json::Writer& w, const json::Number& number) {
    struct Visit {
        json::Writer& w;
        void operator()(std::uint64_t u) const { w.unsigned_integer(u); }
        void operator()(std::int64_t i) const { w.integer(i); }
        void operator()(double d) const { w.floating(d); }
    };
    // The number is written by the type it was held as, so a whole number does not pass through
    // double and lose digits.
    std::visit(Visit{w}, number);
}

void write_fps(json::Writer& w, const std::optional<json::Number>& fps) {
    // An unset fps leaves the key out instead of writing null.
    if (!fps) return;
    w.key("fps");
    write_number(w, *fps);
}

void write_mappings(json::Writer& w, const Mappings& m) {
    w.begin_object();
    w.key("root_action");
    w.string(m.root_action);
    write_fps(w, m.fps);
    w.key("actions");
    w.begin_object();
    for (const auto& [name, action] : m.actions) {
        w.key(name);
        w.begin_object();
        w.key("file");
        w.string(action.file);
        w.key("loop");
        w.boolean(action.loop);
        if (action.next) {
            w.key("next");
            w.string(*action.next);
        }
        if (action.walk) {
            w.key("walk");
            w.string(*action.walk);
        }
        write_fps(w, action.fps);
        w.end_object();
    }
    w.end_object();
    w.key("events");
    w.begin_object();
    for (const auto& [name, value] : m.events) {
        w.key(name);
        // Event values are kept as raw JSON; sorting their keys makes the output independent of
        // the order they came in.
        w.value(value, json::KeyOrder::sorted);
    }
    w.end_object();
    w.key("rules");
    w.begin_array();
    for (const Rule& rule : m.rules) {
        w.begin_object();
        w.key("event");
        w.string(rule.event);
        w.key("edge");
        w.string(rule.edge);
        w.key("from");
        w.string(rule.from);
        w.key("play");
        w.string(rule.play);
        w.end_object();
    }
    w.end_array();
    w.end_object();
}

// The index counts from 0, so the first rule is reported as 规则 0.
std::string rule_error(std::size_t index, std::string_view what) {
    return "规则 " + std::to_string(index) + "：" + std::string(what);
}

}  // namespace

// An action needs its file; the other keys may be missing.
common::Result<void> read_into(json::Reader& r, ActionDef& a) {
    return json::read_record(r, "struct ActionDef",
                             {json::required("file", a.file), json::optional("loop", a.loop),
                              json::optional("next", a.next), json::optional("walk", a.walk),
                              json::optional("fps", a.fps)});
}

common::Result<void> read_into(json::Reader& r, Rule& rule) {
    return json::read_record(r, "struct Rule",
                             {json::required("event", rule.event), json::optional("edge", rule.edge),
                              json::required("from", rule.from), json::required("play", rule.play)});
}

// No key is required, so {} parses; whether the rules fit the rest is left to validate().
common::Result<void> read_into(json::Reader& r, Mappings& m) {
    return json::read_record(r, "struct Mappings",
                             {json::optional("root_action", m.root_action), json::optional("fps", m.fps),
                              json::optional("actions", m.actions), json::optional("events", m.events),
                              json::optional("rules", m.rules)});
}

std::string default_edge() { return "rising"; }

std::filesystem::path mappings_path() {
    // The chosen character's, when it is one of the library's.
    const std::optional<std::string> chosen = kirrin::read_character_choice();
    // Being written is not enough: a choice whose character is not found in the library falls
    // through to the file beside the program.
    if (chosen && kirrin::find_installed(*chosen)) return kirrin::character_folder(*chosen) / "mappings.json";
    return common::exe_dir() / "mappings.json";
}

common::Result<void> validate(const Mappings& m) {
    // Stops at the first rule that fails, and at its first fault, so one message comes back at a
    // time.
    for (std::size_t i = 0; i < m.rules.size(); ++i) {
        const Rule& rule = m.rules[i];
        if (!m.events.contains(rule.event)) {
            return common::err(rule_error(i, "事件 \"" + rule.event + "\" 不存在"));
        }
        if (rule.edge != "rising" && rule.edge != "falling") {
            return common::err(rule_error(i, "边 \"" + rule.edge + "\" 非法（只能 rising/falling）"));
        }
        if (!m.actions.contains(rule.from)) {
            return common::err(rule_error(i, "源动作 \"" + rule.from + "\" 不存在"));
        }
        if (rule.play != GO_LEFT_OR_RIGHT && !m.actions.contains(rule.play)) {
            return common::err(rule_error(i, "目标动作 \"" + rule.play + "\" 不存在"));
        }
    }
    return {};
}

common::Result<Mappings> parse_mappings(std::string_view text) {
    common::Result<Mappings> parsed = json::read_document<Mappings>(text);
    if (!parsed) return common::err("JSON 解析失败：" + parsed.error());
    return parsed;
}

std::string render_compact(const Mappings& mappings) {
    json::Writer w(json::Layout::compact);
    write_mappings(w, mappings);
    return w.take();
}

std::string render_indented(const Mappings& mappings) {
    json::Writer w(json::Layout::indented);
    write_mappings(w, mappings);
    return w.take();
}

common::Result<Mappings> load_mappings() {
    const std::filesystem::path path = mappings_path();
    // Only a missing (or uninspectable) file falls back to the default; it is
    // neither written nor checked.
    if (!common::entry_exists(path)) return parse_mappings(DEFAULT_MAPPINGS);
    common::Result<std::string> text = common::read_file(path);
    if (!text) return common::err("读取失败：" + text.error());
    // Checked ahead of the parser, so bad bytes are told as a read failure and not as a JSON
    // error.
    if (!common::is_valid_utf8(*text)) return common::err("读取失败：stream did not contain valid UTF-8");
    common::Result<Mappings> mappings = parse_mappings(*text);
    if (!mappings) return mappings;
    // A file that exists but breaks a rule is an error; the default does not stand in for it.
    KIRRIN_TRY(validate(*mappings));
    return mappings;
}

common::Result<void> save_mappings(std::string_view text) {
    KIRRIN_TRY_ASSIGN(const Mappings mappings, parse_mappings(text));
    KIRRIN_TRY(validate(mappings));
    // Reached once the mappings have parsed and passed validation, so refused text does not touch
    // the file; a failed write leaves the old content in place.
    common::Result<void> written = replace_file_content(mappings_path(), render_indented(mappings));
    if (!written) return common::err("写入失败：" + written.error());
    return {};
}

}  // namespace settings
