/*
 * Checks how JSON text is read into typed records, and which error at which position a wrong text
 * gives. Three namespaces declare sets of records, and each record has a read_into overload that
 * binds its keys to its members through read_record. Reading a document finds the overload by the
 * record's type and goes down through maps, lists and nested records in the same way. The tables
 * flatten each result to one string with outcome and compare it exactly, so wording, line and
 * column are all part of what is tested. The last tests drive a Reader directly, with callbacks in
 * place of members.
 */
#include "common/json_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

using common::Result;
namespace json = common::json;

namespace {

// Records shaped like the pet's mappings file.
namespace pet {

// The std::optional members stay empty both for a missing key and for null. The plain bool
// differs: a missing key leaves it false, but null is refused with "expected a boolean".
struct ActionDef {
    std::string file;
    bool loop = false;
    std::optional<std::string> next;
    std::optional<std::string> walk;
    std::optional<double> fps;
};

// The count must be written as an integer from 0 to 4294967295. 3.0 is refused as a wrong type, -1
// and 4294967296 as wrong values, and null leaves it empty.
struct EventDef {
    std::string type;
    std::optional<std::uint32_t> count;
};

// All four are required here, unlike in the settings program's rule, where edge has a default.
struct Rule {
    std::string event, edge, from, play;
};

// The maps keep one entry per name and no order, so a repeated name leaves the later entry. The
// rules are a list and keep the order of the text.
struct Mappings {
    std::string root_action;
    std::optional<double> fps;
    std::unordered_map<std::string, ActionDef> actions;
    std::unordered_map<std::string, EventDef> events;
    std::vector<Rule> rules;
};

// The text "struct ActionDef" is what errors name as expected when the value is not an object, as
// in "expected struct ActionDef". Keys not listed here are skipped.
Result<void> read_into(json::Reader& r, ActionDef& a) {
    return json::read_record(r, "struct ActionDef",
                             {json::required("file", a.file), json::optional("loop", a.loop),
                              json::optional("next", a.next), json::optional("walk", a.walk),
                              json::optional("fps", a.fps)});
}

// The type's text is not checked here: any string is accepted, so a misspelt type still loads.
Result<void> read_into(json::Reader& r, EventDef& e) {
    return json::read_record(r, "struct EventDef", {json::required("type", e.type), json::optional("count", e.count)});
}

// The order of this list decides which missing field is reported. A rule with just play and from
// lacks both event and edge, and the error names event because it is listed first.
Result<void> read_into(json::Reader& r, Rule& rule) {
    return json::read_record(r, "struct Rule",
                             {json::required("event", rule.event), json::required("edge", rule.edge),
                              json::required("from", rule.from), json::required("play", rule.play)});
}

// The events and rules may be left out and then stay empty, but they are not std::optional
// members, so null is refused: "events": null gives "expected a map".
Result<void> read_into(json::Reader& r, Mappings& m) {
    return json::read_record(r, "struct Mappings",
                             {json::required("root_action", m.root_action), json::optional("fps", m.fps),
                              json::required("actions", m.actions), json::optional("events", m.events),
                              json::optional("rules", m.rules)});
}

}  // namespace pet

// The settings program's narrower, more lenient records.
namespace settings {

// Has no fps, so in these records an action's fps counts as an unknown key and is dropped.
struct ActionDef {
    std::string file;
    bool loop = false;
    std::optional<std::string> next;
    std::optional<std::string> walk;
};

// The default edge survives when the key is left out. Null does not mean the default: it is
// refused as not being a string.
struct Rule {
    std::string event;
    std::string edge = "rising";
    std::string from, play;
};

// These maps are sorted by name, so iteration does not follow the text. Events are held as whole
// JSON values, so fields this program does not know are kept.
struct Mappings {
    std::string root_action;
    std::map<std::string, ActionDef> actions;
    std::map<std::string, json::Value> events;
    std::vector<Rule> rules;
};

// Uses the same record name as the pet's reader, so both give the same words for an action that is
// not an object.
Result<void> read_into(json::Reader& r, ActionDef& a) {
    return json::read_record(r, "struct ActionDef",
                             {json::required("file", a.file), json::optional("loop", a.loop),
                              json::optional("next", a.next), json::optional("walk", a.walk)});
}

// Only edge is relaxed compared with the pet's reader; a rule without event, from or play still
// fails.
Result<void> read_into(json::Reader& r, Rule& rule) {
    return json::read_record(r, "struct Rule",
                             {json::required("event", rule.event), json::optional("edge", rule.edge),
                              json::required("from", rule.from), json::required("play", rule.play)});
}

// Every key is optional, so {} loads. The leniency ends at this level: an action without file or a
// rule without from still fails the whole document.
Result<void> read_into(json::Reader& r, Mappings& m) {
    return json::read_record(r, "struct Mappings",
                             {json::optional("root_action", m.root_action), json::optional("actions", m.actions),
                              json::optional("events", m.events), json::optional("rules", m.rules)});
}

}  // namespace settings

// The update server's answer.
namespace update {

// The id is signed 64-bit, so -7 is accepted and 9223372036854775808, one above the largest, is
// not.
struct SetupEntry {
    std::int64_t id = 0;
    std::string name, sha256;
};

// A setup that is null or absent leaves the member empty, but one that is present must be
// complete.
struct Latest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<SetupEntry> setup;
};

// Checks presence and type alone: the test's sha256 of "AB" is accepted, so the form of a hash has
// to be checked elsewhere.
Result<void> read_into(json::Reader& r, SetupEntry& s) {
    return json::read_record(r, "struct SetupEntry",
                             {json::required("id", s.id), json::required("name", s.name),
                              json::required("sha256", s.sha256)});
}

// A wrong setup entry fails the whole answer; it is not treated as if there were none.
Result<void> read_into(json::Reader& r, Latest& l) {
    return json::read_record(r, "struct Latest",
                             {json::required("version", l.version), json::optional("notes", l.notes),
                              json::optional("setup", l.setup)});
}

}  // namespace update

// Drops the value and keeps "ok" or the error, so results of different types fit into one kind of
// table.
template <class T>
std::string outcome(const Result<T>& result) {
    return result.ok() ? std::string("ok") : result.error();
}

// The input is a C string and ends at its first zero byte, so a text with such a byte inside
// cannot be tabled here.
struct Case {
    const char* name;
    const char* input;
    const char* expected;  // "ok" or the error text
};

// Reading stops at the first problem met from left to right. A text that opens with "root_action":
// 5 and then breaks off reports the integer, not the early end, and a missing field is reported at
// the closing brace, before trailing characters are looked at.
TEST(JsonRecord, PetMappingsReportTheFirstProblemInTextOrder) {
    const Case cases[] = {
        {"type error before the end of the text", R"({"root_action": 5, "actions": {)",
         "invalid type: integer `5`, expected a string at line 1 column 17"},
        {"byte-order mark", "\xEF\xBB\xBF{\"root_action\": \"a\", \"actions\": {}}",
         "expected value at line 1 column 1"},
        {"empty text", "", "EOF while parsing a value at line 1 column 0"},
        {"trailing characters", R"({"root_action": "a", "actions": {}} x)", "trailing characters at line 1 column 37"},
        {"missing comes before trailing", R"({"actions": {}} x)", "missing field `root_action` at line 1 column 15"},
        {"not an object", "[]", "invalid type: sequence, expected struct Mappings at line 1 column 0"},
        {"a string at the top", R"("x")", "invalid type: string \"x\", expected struct Mappings at line 1 column 3"},

        // Missing and duplicate fields.
        {"missing root_action", R"({"actions": {}})", "missing field `root_action` at line 1 column 15"},
        {"missing actions", R"({"root_action": "stand"})", "missing field `actions` at line 1 column 24"},
        {"missing field at a brace on its own line", "{\"actions\": {}\n  }",
         "missing field `root_action` at line 2 column 3"},
        {"rule without edge",
         "{\"root_action\": \"a\", \"actions\": {},\n"
         " \"rules\": [{\"event\": \"e\", \"from\": \"*\", \"play\": \"b\"}]}",
         "missing field `edge` at line 2 column 51"},
        {"first missing in declaration order",
         "{\"root_action\": \"a\", \"actions\": {},\n"
         "\"rules\": [{\"play\": \"b\", \"from\": \"*\"}]}",
         "missing field `event` at line 2 column 36"},
        {"duplicate comes before the value's type", R"({"root_action": "a", "root_action": 5, "actions": {}})",
         "duplicate field `root_action` at line 1 column 34"},
        {"duplicate inside an entry",
         "{\"root_action\": \"a\", \"actions\": {},\n"
         "\"rules\": [{\"event\": \"e\", \"event\": \"f\"}]}",
         "duplicate field `event` at line 2 column 32"},
        {"a key repeated after an unknown one",
         "{\"root_action\": \"a\", \"x\": 1,\n"
         "\"x\": 2, \"actions\": {}, \"actions\": {}}",
         "duplicate field `actions` at line 2 column 32"},

        // Types of the fields.
        {"count as float",
         "{\"root_action\": \"a\", \"actions\": {}, \"events\": {\"e\": {\"type\": \"t\",\n"
         "\"count\": 3.0}}}",
         "invalid type: floating point `3.0`, expected u32 at line 2 column 12"},
        {"negative count",
         "{\"root_action\": \"a\", \"actions\": {}, \"events\": {\"e\": {\"type\": \"t\",\n"
         "\"count\": -1}}}",
         "invalid value: integer `-1`, expected u32 at line 2 column 11"},
        {"count above u32",
         "{\"root_action\": \"a\", \"actions\": {}, \"events\": {\"e\": {\"type\": \"t\",\n"
         "\"count\": 4294967296}}}",
         "invalid value: integer `4294967296`, expected u32 at line 2 column 19"},
        {"count as text",
         "{\"root_action\": \"a\", \"actions\": {}, \"events\": {\"e\": {\"type\": \"t\",\n"
         "\"count\": \"3\"}}}",
         "invalid type: string \"3\", expected u32 at line 2 column 12"},
        {"largest count",
         "{\"root_action\": \"a\", \"actions\": {}, \"events\": {\"e\": {\"type\": \"t\",\n"
         "\"count\": 4294967295}}}",
         "ok"},
        {"loop null",
         "{\"root_action\": \"a\", \"actions\": {\"a\": {\"file\": \"f\",\n"
         "\"loop\": null}}}",
         "invalid type: null, expected a boolean at line 2 column 12"},
        {"loop as text",
         "{\"root_action\": \"a\", \"actions\": {\"a\": {\"file\": \"f\",\n"
         "\"loop\": \"true\"}}}",
         "invalid type: string \"true\", expected a boolean at line 2 column 14"},
        {"next as number",
         "{\"root_action\": \"a\", \"actions\": {\"a\": {\"file\": \"f\",\n"
         "\"next\": 5}}}",
         "invalid type: integer `5`, expected a string at line 2 column 9"},
        {"fps as text",
         "{\"root_action\": \"a\", \"actions\": {\"a\": {\"file\": \"f\",\n"
         "\"fps\": \"30\"}}}",
         "invalid type: string \"30\", expected f64 at line 2 column 11"},
        {"events null",
         "{\"root_action\": \"a\", \"actions\": {},\n"
         " \"events\": null}",
         "invalid type: null, expected a map at line 2 column 15"},
        {"actions as list",
         "{\"root_action\": \"a\",\n"
         "\"actions\": [1]}",
         "invalid type: sequence, expected a map at line 2 column 11"},
        {"action as text",
         "{\"root_action\": \"a\",\n"
         "\"actions\": {\"a\": \"stand\"}}",
         "invalid type: string \"stand\", expected struct ActionDef at line 2 column 24"},
        {"action as list",
         "{\"root_action\": \"a\",\n"
         "\"actions\": {\"a\": [\"f\"]}}",
         "invalid type: sequence, expected struct ActionDef at line 2 column 17"},
        {"rules as object",
         "{\"root_action\": \"a\", \"actions\": {},\n"
         "\"rules\": {}}",
         "invalid type: map, expected a sequence at line 2 column 9"},
        {"boolean for text", R"({"root_action": true)",
         "invalid type: boolean `true`, expected a string at line 1 column 20"},
        {"map for text", R"({"root_action": {}, "actions": {}})",
         "invalid type: map, expected a string at line 1 column 16"},
        {"float for text", R"({"root_action": 1.5e3, "actions": {}})",
         "invalid type: floating point `1500.0`, expected a string at line 1 column 21"},
        {"broken text inside a type error", R"({"root_action": 1.5e, "actions": {}})",
         "invalid number at line 1 column 21"},
        {"columns count characters",
         "{\"root_action\": \"站立\",\n"
         " \"actions\": {\"走路\": {\"file\": \"走\", \"loop\": 1}}}",
         "invalid type: integer `1`, expected a boolean at line 2 column 42"},

        // Keys that are not listed.
        {"unknown keys with nested values",
         "{\"version\": {\"a\": [1, {\"b\": null}], \"c\": \"\\uD800\"}, \"comment\": [[], {}],\n"
         " \"root_action\": \"a\", \"actions\": {\"a\": {\"file\": \"f\", \"extra\": {\"x\": [true]}}},\n"
         " \"events\": {\"e\": {\"type\": \"t\", \"note\": 1e999}}, \"rules\": []}",
         "ok"},
        {"trailing comma inside an unknown value",
         "{\"root_action\": \"a\",\n"
         "\"x\": [1, 2,], \"actions\": {}}",
         "trailing comma at line 2 column 12"},
        {"missing colon inside an unknown value",
         "{\"root_action\": \"a\",\n"
         "\"x\": {\"a\" 1}, \"actions\": {}}",
         "expected `:` at line 2 column 11"},
        {"open unknown value", R"({"root_action": "a", "x": [{"y": )", "EOF while parsing a value at line 1 column 33"},
    };
    // The comparison does not stop the loop, so one run shows all rows that differ, each with its
    // name.
    for (const auto& c : cases) EXPECT_EQ(outcome(json::read_document<pet::Mappings>(c.input)), c.expected) << c.name;
}

// Repeats are treated differently by level: a record's own key given twice is an error, as tabled
// above, while a name given twice in a map replaces the earlier entry.
TEST(JsonRecord, PetMappingsLoadWithDefaultsAndLaterNamesWinning) {
    const auto m = json::read_document<pet::Mappings>(R"({
        "root_action": "stand", "fps": 30,
        "actions": {
            "stand": {"file": "stand", "loop": true, "next": null},
            "wave": {"file": "old"},
            "wave": {"file": "wave", "next": "stand", "walk": "left", "fps": 12.5}
        },
        "events": {"idle": {"type": "stand_repeat", "count": 3}, "hover": {"type": "trae_mouse_focus", "count": null}},
        "rules": [
            {"event": "idle", "edge": "rising", "from": "stand", "play": "wave"},
            {"play": "stand", "from": "*", "edge": "Rising", "event": "hover"}
        ]
    })");
    // Has to be fatal, because the lines below use the value, which a failed read does not have.
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->root_action, "stand");
    ASSERT_TRUE(m->fps.has_value());
    // The text has the integer 30, which a floating-point field accepts.
    EXPECT_EQ(*m->fps, 30.0);
    // Three entries are written, but wave appears twice, so two names remain.
    ASSERT_EQ(m->actions.size(), 2u);
    const auto& stand = m->actions.at("stand");
    EXPECT_TRUE(stand.loop);
    // Written as null in the text.
    EXPECT_FALSE(stand.next.has_value());
    // The document's own fps of 30 is not passed down: an action without one stays empty, and
    // whoever plays it must choose the fallback.
    EXPECT_FALSE(stand.fps.has_value());
    const auto& wave = m->actions.at("wave");
    // The later wave entry won; the first one said "old".
    EXPECT_EQ(wave.file, "wave");
    EXPECT_FALSE(wave.loop);
    EXPECT_EQ(wave.next, std::optional<std::string>("stand"));
    EXPECT_EQ(wave.walk, std::optional<std::string>("left"));
    EXPECT_EQ(wave.fps, std::optional<double>(12.5));
    EXPECT_EQ(m->events.at("idle").count, std::optional<std::uint32_t>(3));
    // The hover event has "count": null, which reads the same as no count.
    EXPECT_FALSE(m->events.at("hover").count.has_value());
    ASSERT_EQ(m->rules.size(), 2u);
    EXPECT_EQ(m->rules[0].play, "wave");
    // This rule lists its keys in reverse, which makes no difference.
    EXPECT_EQ(m->rules[1].event, "hover");
    // The edge is kept as written, capital letter included, so this layer neither normalises nor
    // refuses unusual spellings.
    EXPECT_EQ(m->rules[1].edge, "Rising");

    // Required means that the key is present, not that it has content: an empty root_action and an
    // empty actions map are accepted.
    const auto bare = json::read_document<pet::Mappings>(R"({"root_action": "", "actions": {}})");
    ASSERT_TRUE(bare.ok()) << bare.error();
    EXPECT_TRUE(bare->events.empty());
    EXPECT_TRUE(bare->rules.empty());
    EXPECT_FALSE(bare->fps.has_value());
}

// The input leaves out root_action and carries an fps at two levels that these records do not
// list; neither stops it from loading.
TEST(JsonRecord, SettingsMappingsAreLenientAndKeepEventsWhole) {
    const auto m = json::read_document<settings::Mappings>(R"({
        "fps": 24,
        "actions": {"b": {"file": "b", "fps": 5}, "a": {"file": "a", "walk": null}},
        "events": {"e": {"type": "stand_repeat", "count": 2, "extra": [1.0, {"z": null}]}, "e": {"type": "later"}},
        "rules": [{"event": "e", "from": "a", "play": "b"}, {"event": "e", "edge": "falling", "from": "a", "play": "b"}]
    })");
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->root_action, "");
    ASSERT_EQ(m->actions.size(), 2u);
    // The text has b first; the sorted map puts a in front.
    EXPECT_EQ(m->actions.begin()->first, "a");
    EXPECT_FALSE(m->actions.at("a").walk.has_value());
    ASSERT_EQ(m->events.size(), 1u);
    // The second e replaces the first as a whole. Were the two merged, count and extra would
    // remain and the values would differ.
    EXPECT_EQ(m->events.at("e"), json::parse(R"({"type": "later"})").value());
    ASSERT_EQ(m->rules.size(), 2u);
    // The first rule has no edge and gets the default; the second gives its own.
    EXPECT_EQ(m->rules[0].edge, "rising");
    EXPECT_EQ(m->rules[1].edge, "falling");

    const auto kept = json::read_document<settings::Mappings>(
        R"({"events": {"e": {"type": "t", "n": [1, 2.5, "x"]}}})");
    ASSERT_TRUE(kept.ok()) << kept.error();
    // Comparing with a separately parsed value shows that an unlisted key such as n keeps its
    // list, with the integer, fraction and text in it.
    EXPECT_EQ(kept->events.at("e"), json::parse(R"({"type": "t", "n": [1, 2.5, "x"]})").value());

    const Case cases[] = {
        {"empty object", "{}", "ok"},
        {"edge null", R"({"rules": [{"event": "e", "edge": null, "from": "a", "play": "b"}]})",
         "invalid type: null, expected a string at line 1 column 38"},
        {"rule without from", R"({"rules": [{"event": "e", "play": "b"}]})",
         "missing field `from` at line 1 column 38"},
        {"walk as number", R"({"actions": {"a": {"file": "a", "walk": 1}}})",
         "invalid type: integer `1`, expected a string at line 1 column 41"},
        {"broken event value", R"({"events": {"e": {"type": "t", "n": [1,]}}})", "trailing comma at line 1 column 40"},
        {"bad escape in an event value", R"({"events": {"e": "\uDC00"}})",
         "invalid unicode code point at line 1 column 24"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(json::read_document<settings::Mappings>(c.input)), c.expected) << c.name;
    }
}

// The answer's size key is not listed in the entry and is skipped, so the server can add fields
// without breaking this reader.
TEST(JsonRecord, LatestAnswerChecksTheSetupEntry) {
    const auto full = json::read_document<update::Latest>(
        R"({"version": "1.2.0", "notes": "修复", "setup": {"id": -7, "name": "kirrin-setup.exe", "sha256": "AB", "size": 3}})");
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(full->notes, std::optional<std::string>("修复"));
    ASSERT_TRUE(full->setup.has_value());
    // A negative id is valid at this level; any rule about sign belongs to the caller.
    EXPECT_EQ(full->setup->id, -7);
    EXPECT_EQ(full->setup->name, "kirrin-setup.exe");

    // The two ends of the id's range fail differently. 9223372036854775808 still reads as an
    // integer and is a wrong value, while -9223372036854775809 fits no integer type, becomes a
    // float and is a wrong type, printed rounded. The first of these entries also lacks name and
    // sha256, but the value error comes before the closing brace where missing fields are noticed.
    const Case cases[] = {
        {"setup null", R"({"version": "1", "setup": null, "notes": null})", "ok"},
        {"setup absent", R"({"version": "1"})", "ok"},
        {"no version", R"({"notes": "x"})", "missing field `version` at line 1 column 14"},
        {"id as fraction", R"({"version": "1", "setup": {"id": 1.5, "name": "n", "sha256": "s"}})",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 36"},
        {"id as text", R"({"version": "1", "setup": {"id": "1", "name": "n", "sha256": "s"}})",
         "invalid type: string \"1\", expected i64 at line 1 column 36"},
        {"id above i64", R"({"version": "1", "setup": {"id": 9223372036854775808}})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 52"},
        {"id below i64 becomes a float", R"({"version": "1", "setup": {"id": -9223372036854775809}})",
         "invalid type: floating point `-9223372036854776000.0`, expected i64 at line 1 column 53"},
        {"setup without sha256", R"({"version": "1", "setup": {"id": 1, "name": "n"}})",
         "missing field `sha256` at line 1 column 48"},
        {"notes as number", R"({"version": "1", "notes": 5})",
         "invalid type: integer `5`, expected a string at line 1 column 27"},
        {"setup as text", R"({"version": "1", "setup": "none"})",
         "invalid type: string \"none\", expected struct SetupEntry at line 1 column 32"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(json::read_document<update::Latest>(c.input)), c.expected) << c.name;
}

// A caller's text replaces the default type name: read_u32 with "a frame count" says that instead
// of u32. Leading blanks count towards the column, so "  null" ends at 6, and a word cut short
// like "nul" is an early end of the text, not a wrong value.
TEST(JsonRecord, TypedReadersUseTheCallersExpectedText) {
    const struct {
        const char* input;
        // The readers return different result types. Each lambda turns its own into a string and
        // captures nothing, so one plain function pointer type fits them all.
        std::string (*read)(json::Reader&);
        const char* expected;
    } cases[] = {
        {"-1", [](json::Reader& r) { return outcome(json::read_u64(r)); },
         "invalid value: integer `-1`, expected u64 at line 1 column 2"},
        {"18446744073709551615", [](json::Reader& r) { return outcome(json::read_u64(r)); }, "ok"},
        {"2.5", [](json::Reader& r) { return outcome(json::read_u32(r, "a frame count")); },
         "invalid type: floating point `2.5`, expected a frame count at line 1 column 3"},
        {"[1]", [](json::Reader& r) { return outcome(json::read_f64(r)); },
         "invalid type: sequence, expected f64 at line 1 column 0"},
        {"  null", [](json::Reader& r) { return outcome(json::read_string(r)); },
         "invalid type: null, expected a string at line 1 column 6"},
        {"false", [](json::Reader& r) { return outcome(json::read_i64(r)); },
         "invalid type: boolean `false`, expected i64 at line 1 column 5"},
        {"nul", [](json::Reader& r) { return outcome(json::read_bool(r)); },
         "EOF while parsing a value at line 1 column 3"},
        {"x", [](json::Reader& r) { return outcome(json::read_bool(r)); }, "expected value at line 1 column 1"},
        {"\"a\\u0001\"", [](json::Reader& r) { return outcome(json::read_bool(r)); },
         "invalid type: string \"a\\u{1}\", expected a boolean at line 1 column 9"},
    };
    for (const auto& c : cases) {
        // Reading moves the position forward, so each row needs a fresh reader for its columns to
        // start from the beginning.
        json::Reader reader(c.input);
        EXPECT_EQ(c.read(reader), c.expected) << c.input;
    }
    // The integer 7 is accepted as a floating-point number, as the fps of 30 was in a record.
    json::Reader reader("7");
    const auto value = json::read_f64(reader);
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, 7.0);
}

// A field can be a callback in place of a member. This one receives x, y and then x again, so what
// a repeated name means is left to the caller, unlike with a map member, where the later entry
// replaces the earlier.
TEST(JsonRecord, CallbackFieldsSeeEachEntryInOrder) {
    // A caller with its own rule for repeated names: the first entry wins.
    std::vector<std::pair<std::string, std::string>> seen;
    std::string title;
    json::Reader reader(R"({"title": "t", "items": {"x": "1", "y": "2", "x": "3"}})");
    const auto read = json::read_record(
        reader, "struct Catalog",
        {json::required("title", title),
         json::Field{"items", json::Presence::required, [&](json::Reader& r) {
                         // The callback gets the name and the same running reader, and has to read
                         // the entry's value itself so that the map can go on to the next name.
                         return json::read_map(r, [&](std::string key, json::Reader& entry) -> Result<void> {
                             KIRRIN_TRY_ASSIGN(std::string text, json::read_string(entry));
                             seen.emplace_back(std::move(key), std::move(text));
                             return {};
                         });
                     }}});
    ASSERT_TRUE(read.ok()) << read.error();
    // The record ends at its closing brace; finish then checks that nothing but blanks follows.
    EXPECT_TRUE(reader.finish().ok());
    const std::vector<std::pair<std::string, std::string>> expected = {{"x", "1"}, {"y", "2"}, {"x", "3"}};
    EXPECT_EQ(seen, expected);
}

// Keys a record does not list go to its reader of other keys, repeats
// included, as the text they were written as; listed keys never do.
TEST(JsonRecord, OtherKeysReachTheirReaderAsWritten) {
    std::string type;
    std::vector<std::pair<std::string, std::string>> others;
    json::Reader reader(R"({"note": "a", "type": "t", "deep": {"x": [1, 2e999]},"note" : "\ud800", "n": -0.5 })");
    const auto read = json::read_record(reader, "struct EventDef", {json::required("type", type)},
                                        [&](std::string key, json::Reader& r) -> Result<void> {
                                            KIRRIN_TRY_ASSIGN(const std::string_view text, r.skip_value_text());
                                            // The view does not own its characters, so a copy is
                                            // kept.
                                            others.emplace_back(std::move(key), std::string(text));
                                            return {};
                                        });
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_TRUE(reader.finish().ok());
    EXPECT_EQ(type, "t");
    // The two notes both appear, in the order of the text, and type is absent because the field
    // list took it.
    const std::vector<std::pair<std::string, std::string>> expected = {{"note", R"("a")"},
                                                                       {"deep", R"({"x": [1, 2e999]})"},
                                                                       {"note", R"("\ud800")"},
                                                                       {"n", "-0.5"}};
    EXPECT_EQ(others, expected);

    // What skip_value refuses, skip_value_text refuses with the same words.
    json::Reader broken(R"({"note": [1,})");
    std::string unused;
    // The one listed field is optional, so a failure here can come only from the broken value and
    // not from a missing key.
    const auto failed = json::read_record(broken, "struct EventDef", {json::optional("type", unused)},
                                          [](std::string, json::Reader& r) -> Result<void> {
                                              // Hands the reader's error back from the callback,
                                              // and read_record returns it with words and position
                                              // unchanged.
                                              KIRRIN_TRY(r.skip_value_text());
                                              return {};
                                          });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "expected value at line 1 column 13");
}

}  // namespace
