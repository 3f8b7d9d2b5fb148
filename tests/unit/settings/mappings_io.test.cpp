#include <gtest/gtest.h>

#include <fstream>

#include "common/exe_dir.h"
#include "common/path_text.h"
#include "settings/mappings_io.h"
#include "tests/fakes/kirrin_fakes.h"
#include "tests/unit/settings/settings_fixture.h"

using namespace settings;
using settings_tests::Installation;
namespace fs = std::filesystem;

namespace {

// This serves both as input and as expected output: its keys are already in the order in which a
// record is written, and it has no blanks to lose.
const std::string DEFAULT_TEXT = R"({"root_action":"stand","actions":{},"events":{},"rules":[]})";

// Empty maps and lists stay on one line, and no line break follows the last brace.
const std::string DEFAULT_FILE =
    "{\n"
    "  \"root_action\": \"stand\",\n"
    "  \"actions\": {},\n"
    "  \"events\": {},\n"
    "  \"rules\": []\n"
    "}";

// Everything a save keeps, drops, adds and orders: Chinese names, names that sort
// byte by byte, nested event values with unsorted keys, next/walk present, null
// and absent, the file-wide and per-action fps (kept), extra keys (dropped), a
// rule without edge.
const std::string RICH_TEXT = R"({
  "fps": 30,
  "rules": [
    {"event": "专注", "from": "站立", "play": "go_left_or_right", "extra": 1},
    {"event": "bored", "edge": "falling", "from": "站立", "play": "wave"}
  ],
  "events": {
    "空": {"tags": [], "opts": {}},
    "专注": {"type": "trae_mouse_focus"},
    "bored": {"type": "stand_repeat", "count": 3,
              "meta": {"z": [1, {"b": null, "a": -2.5}], "a": "\"引号\" \\ /\n\u0001\u00e9"}}
  },
  "actions": {
    "wave": {"file": "wave", "loop": false, "next": "站立", "fps": 12, "comment": "x"},
    "站立": {"file": "stand", "loop": true, "walk": null},
    "Walk": {"file": "D:\\clips\\walk", "walk": "left", "next": null}
  },
  "root_action": "站立"
})";

const std::string RICH_FILE = R"({
  "root_action": "站立",
  "fps": 30,
  "actions": {
    "Walk": {
      "file": "D:\\clips\\walk",
      "loop": false,
      "walk": "left"
    },
    "wave": {
      "file": "wave",
      "loop": false,
      "next": "站立",
      "fps": 12
    },
    "站立": {
      "file": "stand",
      "loop": true
    }
  },
  "events": {
    "bored": {
      "count": 3,
      "meta": {
        "a": "\"引号\" \\ /\n\u0001é",
        "z": [
          1,
          {
            "a": -2.5,
            "b": null
          }
        ]
      },
      "type": "stand_repeat"
    },
    "专注": {
      "type": "trae_mouse_focus"
    },
    "空": {
      "opts": {},
      "tags": []
    }
  },
  "rules": [
    {
      "event": "专注",
      "edge": "rising",
      "from": "站立",
      "play": "go_left_or_right"
    },
    {
      "event": "bored",
      "edge": "falling",
      "from": "站立",
      "play": "wave"
    }
  ]
})";

// The same record as RICH_FILE in the same order, without white space between tokens. Defaults are
// written out here too, such as loop false and edge "rising".
const std::string RICH_COMPACT =
    R"({"root_action":"站立","fps":30,"actions":{"Walk":{"file":"D:\\clips\\walk","loop":false,"walk":"left"},)"
    R"("wave":{"file":"wave","loop":false,"next":"站立","fps":12},"站立":{"file":"stand","loop":true}},)"
    R"("events":{"bored":{"count":3,"meta":{"a":"\"引号\" \\ /\n\u0001é","z":[1,{"a":-2.5,"b":null}]},)"
    R"("type":"stand_repeat"},"专注":{"type":"trae_mouse_focus"},"空":{"opts":{},"tags":[]}},)"
    R"("rules":[{"event":"专注","edge":"rising","from":"站立","play":"go_left_or_right"},)"
    R"({"event":"bored","edge":"falling","from":"站立","play":"wave"}]})";

// Parses text that a test expects to be good. A refusal is recorded as a failure and gives an
// empty record, so a loop over cases can go on to the next one.
Mappings parsed(const std::string& text) {
    common::Result<Mappings> m = parse_mappings(text);
    EXPECT_TRUE(m.ok()) << text << ": " << m.error();
    return m.ok() ? *m : Mappings{};
}

// The checks within a rule run in the order event, edge, from, play, and the first failure ends
// the whole check. A rule with the unknown event "sleepy" and the edge "sideways" therefore
// reports only the event. The name go_left_or_right is accepted without an action in play alone;
// from must still name an existing action.
TEST(SettingsValidate, ChecksEveryRuleInOrderAndReportsTheFirstFailingCheck) {
    // These fragments carry no outer braces, so a case can combine actions, events or both with
    // its own rules.
    const std::string actions = R"("actions": {"stand": {"file": "s"}, "wave": {"file": "w"}})";
    const std::string events = R"("events": {"bored": {"type": "stand_repeat"}})";
    const std::string both = actions + ", " + events;
    const struct {
        const char* name;
        std::string text;
        std::string error;  // empty: valid
    } cases[] = {
        {"no rules, root naming nothing, no actions", R"({"root_action": "ghost"})", ""},
        {"a good rising rule",
         "{" + both + R"(, "rules": [{"event": "bored", "edge": "rising", "from": "stand", "play": "wave"}]})", ""},
        {"a good falling rule",
         "{" + both + R"(, "rules": [{"event": "bored", "edge": "falling", "from": "wave", "play": "stand"}]})", ""},
        {"no edge counts as rising",
         "{" + both + R"(, "rules": [{"event": "bored", "from": "stand", "play": "wave"}]})", ""},
        {"go_left_or_right needs no action",
         "{" + both + R"(, "rules": [{"event": "bored", "from": "stand", "play": "go_left_or_right"}]})", ""},
        {"next and walk are never looked up",
         R"({"actions": {"a": {"file": "a", "next": "ghost", "walk": "up"}}, )" + events +
             R"(, "rules": [{"event": "bored", "from": "a", "play": "a"}]})",
         ""},
        {"numbering starts at 0", "{" + both + R"(, "rules": [{"event": "nope", "from": "stand", "play": "wave"}]})",
         "规则 0：事件 \"nope\" 不存在"},
        {"the second rule is 1",
         "{" + both +
             R"(, "rules": [{"event": "bored", "from": "stand", "play": "wave"}, {"event": "bored", "from": "stand", "play": "ghost"}]})",
         "规则 1：目标动作 \"ghost\" 不存在"},
        {"edge differing in letter case",
         "{" + both + R"(, "rules": [{"event": "bored", "edge": "Rising", "from": "stand", "play": "wave"}]})",
         "规则 0：边 \"Rising\" 非法（只能 rising/falling）"},
        {"edge is not trimmed",
         "{" + both + R"(, "rules": [{"event": "bored", "edge": "falling ", "from": "stand", "play": "wave"}]})",
         "规则 0：边 \"falling \" 非法（只能 rising/falling）"},
        {"no events: the event check fails whatever else",
         "{" + actions + R"(, "rules": [{"event": "", "edge": "up", "from": "ghost", "play": "ghost"}]})",
         "规则 0：事件 \"\" 不存在"},
        {"no actions: the from check fails",
         "{" + events +
             R"(, "rules": [{"event": "bored", "edge": "rising", "from": "stand", "play": "go_left_or_right"}]})",
         "规则 0：源动作 \"stand\" 不存在"},
        {"unknown event and bad edge report only the event",
         "{" + both + R"(, "rules": [{"event": "sleepy", "edge": "sideways", "from": "stand", "play": "wave"}]})",
         "规则 0：事件 \"sleepy\" 不存在"},
        {"bad edge before unknown actions",
         "{" + both + R"(, "rules": [{"event": "bored", "edge": "", "from": "ghost", "play": "ghost"}]})",
         "规则 0：边 \"\" 非法（只能 rising/falling）"},
        {"\"*\" is no wildcard", "{" + both + R"(, "rules": [{"event": "bored", "from": "*", "play": "wave"}]})",
         "规则 0：源动作 \"*\" 不存在"},
        {"\"*\" passes when an action has that name",
         R"({"actions": {"*": {"file": "x"}}, )" + events +
             R"(, "rules": [{"event": "bored", "from": "*", "play": "*"}]})",
         ""},
        {"names compare byte by byte",
         "{" + both + R"(, "rules": [{"event": "Bored", "from": "stand", "play": "wave"}]})",
         "规则 0：事件 \"Bored\" 不存在"},
        {"Chinese names in the message",
         "{" + both + R"(, "rules": [{"event": "bored", "from": "站立", "play": "wave"}]})",
         "规则 0：源动作 \"站立\" 不存在"},
    };
    for (const auto& c : cases) {
        // The text must parse first, so that the error compared below comes from the rule checks
        // and not from the reader.
        const common::Result<void> result = validate(parsed(c.text));
        // Success is mapped to the empty string, so valid and invalid cases share one comparison.
        EXPECT_EQ(result.ok() ? std::string() : result.error(), c.error) << c.name;
    }
}

TEST(SettingsParseMappings, KeepsTheNarrowRecordAndItsDefaults) {
    const Mappings m = parsed(RICH_TEXT);
    EXPECT_EQ(m.root_action, "站立");
    ASSERT_EQ(m.actions.size(), 3u);
    EXPECT_EQ(m.actions.at("wave").next, "站立");
    EXPECT_EQ(m.actions.at("站立").walk, std::nullopt);  // null is absent
    EXPECT_TRUE(m.actions.at("站立").loop);
    EXPECT_FALSE(m.actions.at("Walk").loop);
    ASSERT_EQ(m.rules.size(), 2u);
    // This rule was given without an edge. Parsing fills in "rising", so later steps see a
    // complete rule.
    EXPECT_EQ(m.rules[0].edge, "rising");
    EXPECT_EQ(m.rules[1].edge, "falling");
    // Event entries are kept whole, whatever they hold.
    const common::json::Value* count = m.events.at("bored").find("count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(*count, common::json::Value(3));

    // Every top-level field may be left out. That does not hold further in: an action without file
    // or a rule without from is refused.
    const Mappings empty = parsed("{}");
    EXPECT_EQ(empty.root_action, "");
    EXPECT_TRUE(empty.actions.empty() && empty.events.empty() && empty.rules.empty());

    // A name given twice keeps the later entry.
    const Mappings twice = parsed(
        R"({"actions": {"a": {"file": "1", "loop": true}, "a": {"file": "2"}}, "events": {"e": 1, "e": [2]}})");
    // The later entry replaces the earlier one whole and is not merged with it: loop was true in
    // the first, and the second falls back to false. This goes for names in a map only, since a
    // field given twice at the top or in a rule is an error.
    EXPECT_EQ(twice.actions.at("a").file, "2");
    EXPECT_FALSE(twice.actions.at("a").loop);
    EXPECT_EQ(twice.events.at("e"), common::json::Value(common::json::Array{2}));
}

TEST(SettingsParseMappings, RefusesWhatDoesNotFitWithTheReadersText) {
    const struct {
        const char* name;
        std::string text;
        // The column is where the reader stood when it gave up. A wrong scalar is reported at its
        // last character: the null for loop fills columns 41 to 44, so 44. A list is reported just
        // before its bracket, so an fps list that opens at column 40 gives 39. A missing field is
        // found at the closing brace, and a repeated one at the end of its second key.
        std::string reason;
    } cases[] = {
        {"not JSON", "{", "EOF while parsing an object at line 1 column 1"},
        {"byte-order mark", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"trailing characters", "{} x", "trailing characters at line 1 column 4"},
        {"a list at the top", "[]", "invalid type: sequence, expected struct Mappings at line 1 column 0"},
        {"walk as a number", R"({"actions": {"a": {"file": "a", "walk": 1}}})",
         "invalid type: integer `1`, expected a string at line 1 column 41"},
        {"next as a number", R"({"actions": {"a": {"file": "a", "next": 2.5}}})",
         "invalid type: floating point `2.5`, expected a string at line 1 column 43"},
        {"loop as null", R"({"actions": {"a": {"file": "a", "loop": null}}})",
         "invalid type: null, expected a boolean at line 1 column 44"},
        {"edge as null", R"({"rules": [{"event": "e", "edge": null, "from": "a", "play": "a"}]})",
         "invalid type: null, expected a string at line 1 column 38"},
        {"action without file", R"({"actions": {"a": {"loop": true}}})", "missing field `file` at line 1 column 32"},
        {"rule without from", R"({"rules": [{"event": "e", "play": "a"}]})",
         "missing field `from` at line 1 column 38"},
        {"key twice in a rule", R"({"rules": [{"event": "e", "event": "f", "from": "a", "play": "a"}]})",
         "duplicate field `event` at line 1 column 33"},
        {"key twice at the top", R"({"root_action": "a", "root_action": "b"})",
         "duplicate field `root_action` at line 1 column 34"},
        {"events as a list", R"({"events": []})", "invalid type: sequence, expected a map at line 1 column 11"},
        {"root_action as null", R"({"root_action": null})",
         "invalid type: null, expected a string at line 1 column 20"},
        {"fps as text", R"({"fps": "24"})", "invalid type: string \"24\", expected f64 at line 1 column 12"},
        {"action fps as a list", R"({"actions": {"a": {"file": "a", "fps": []}}})",
         "invalid type: sequence, expected f64 at line 1 column 39"},
    };
    for (const auto& c : cases) {
        // A byte-order mark is not skipped, so a file that starts with one is refused at column 1.
        const auto m = parse_mappings(c.text);
        ASSERT_FALSE(m.ok()) << c.name;
        EXPECT_EQ(m.error(), "JSON 解析失败：" + c.reason) << c.name;
    }
}

TEST(SettingsRenderMappings, TheDefaultRecordIsSixLines) {
    // The indented form is what a save puts on disk; the compact form carries the same record on
    // one line. Root action "stand" is kept although no action has that name.
    EXPECT_EQ(render_indented(parsed(DEFAULT_TEXT)), DEFAULT_FILE);
    EXPECT_EQ(render_compact(parsed(DEFAULT_TEXT)), DEFAULT_TEXT);
}

TEST(SettingsRenderMappings, OrdersNamesAndEventKeysAndDropsWhatTheRecordHasNot) {
    const Mappings m = parsed(RICH_TEXT);
    // Both renderings come from one record and may differ only in white space. If one changes its
    // order or drops a key, the other expected text has to change with it.
    EXPECT_EQ(render_indented(m), RICH_FILE);
    EXPECT_EQ(render_compact(m), RICH_COMPACT);
    // What was written reads back to the same record.
    EXPECT_EQ(render_indented(parsed(RICH_FILE)), RICH_FILE);
}

TEST(SettingsRenderMappings, FrameRatesAreWrittenAsTheyWereRead) {
    const struct {
        const char* given;
        // Whole and floating numbers stay distinct: 15 is written as 15, but 30.0 keeps its
        // fraction. The value is kept, not its spelling, so 1e2 comes back as 100.0. A null rate
        // counts as absent.
        const char* written;  // nullptr: the key is left out
    } cases[] = {
        {"15", "15"}, {"14.6667", "14.6667"}, {"30.0", "30.0"},     {"12.5", "12.5"},  {"-3", "-3"},
        {"0", "0"},   {"1e2", "100.0"},       {"2.5e-7", "2.5e-7"}, {"null", nullptr},
    };
    for (const auto& c : cases) {
        // The copy to std::string is needed because a literal and a char pointer cannot be joined
        // with a plus sign.
        const std::string given = c.given;
        const Mappings m = parsed(R"({"fps": )" + given +
                                  R"(, "actions": {"a": {"file": "a", "walk": "left", "fps": )" + given + "}}}");
        // The comma belongs to this piece, so a null rate removes key and comma together. For "15"
        // the piece is ,"fps":15 and it is expected twice: after root_action and at the end of the
        // action.
        const std::string fps = c.written == nullptr ? "" : std::string(R"(,"fps":)") + c.written;
        EXPECT_EQ(render_compact(m), R"({"root_action":"")" + fps +
                                         R"(,"actions":{"a":{"file":"a","loop":false,"walk":"left")" + fps +
                                         R"(}},"events":{},"rules":[]})")
            << c.given;
    }
}

// The path is built here from the installation directory and not taken from mappings_path(), so a
// save that went elsewhere would be noticed.
class MappingsStore : public Installation {
protected:
    fs::path file() const { return dir_ / "mappings.json"; }
};

TEST_F(MappingsStore, TheChosenLibraryCharactersFileIsInItsFolder) {
    fakes::choices = {};
    fakes::choices.library = dir_ / "characters";
    fs::create_directories(dir_ / "characters" / "mint");
    std::ofstream(dir_ / "characters" / "mint" / "character.json")
        << R"({"id": "mint", "name": "Mint", "author": "", "version": "1", "description": "", "preview": "p.png"})";
    fakes::choices.character = "mint";
    EXPECT_EQ(mappings_path(), dir_ / "characters" / "mint" / "mappings.json");
    fakes::choices.character = "gone";  // not installed: the default's
    EXPECT_EQ(mappings_path(), dir_ / "mappings.json");
    fakes::choices = {};
}

TEST_F(MappingsStore, TheFileLivesBesideTheExecutable) {
    EXPECT_EQ(common::exe_dir(), dir_);
    EXPECT_EQ(mappings_path(), dir_ / "mappings.json");
    fakes::executable_path = fs::path("settings.exe");  // no parent
    EXPECT_EQ(mappings_path(), fs::path(".") / "mappings.json");
    fakes::executable_path.reset();  // no executable path at all
    EXPECT_EQ(common::exe_dir(), fs::path("."));
}

TEST_F(MappingsStore, NoFileGivesTheBuiltInDefaultAndWritesNothing) {
    const auto m = load_mappings();
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(render_compact(*m), DEFAULT_TEXT);
    // The default exists only in memory: loading must not create the file.
    EXPECT_EQ(listing(), std::set<std::string>{});
}

// Loading fails at the first stage that does not hold: reading with the UTF-8 check, then JSON,
// then the rules. Each stage has its own kind of message, so the text tells which one refused the
// file.
TEST_F(MappingsStore, LoadReportsWhyAFileCannotBeUsed) {
    const struct {
        const char* name;
        std::string bytes;
        std::string error;
    } cases[] = {
        {"not UTF-8", "{\"root_action\": \"\xC0\xAF\"}", "读取失败：stream did not contain valid UTF-8"},
        {"malformed", "{\"root_action\": \"stand\",\n  \"actions\": {",
         "JSON 解析失败：EOF while parsing an object at line 2 column 14"},
        {"empty", "", "JSON 解析失败：EOF while parsing a value at line 1 column 0"},
        {"a rule that names nothing", R"({"rules": [{"event": "e", "from": "a", "play": "a"}]})",
         "规则 0：事件 \"e\" 不存在"},
    };
    for (const auto& c : cases) {
        write(file(), c.bytes);
        const auto m = load_mappings();
        ASSERT_FALSE(m.ok()) << c.name;
        EXPECT_EQ(m.error(), c.error) << c.name;
        // A refused file is left as it was, so the user's text is not lost to a repair or a
        // default.
        EXPECT_EQ(read(file()), c.bytes) << c.name;
    }
    // The file must go first, since a directory cannot be created under a name that is in use.
    fs::remove(file());
    // Only a missing file may give the default. Something present that cannot be read has to be
    // reported, or the next save could replace it unseen.
    fs::create_directory(file());  // present but unreadable
    EXPECT_EQ(load_mappings().error(), "读取失败：Is a directory (os error 21)");
}

TEST_F(MappingsStore, LoadReadsAValidFile) {
    write(file(), RICH_TEXT);
    const auto m = load_mappings();
    ASSERT_TRUE(m.ok()) << m.error();
    // The text on disk has unsorted names, extra keys and a rule without edge, so loading gives
    // the same normal form as parsing the text directly.
    EXPECT_EQ(render_compact(*m), RICH_COMPACT);
}

TEST_F(MappingsStore, NoExecutableDirectoryMeansTheWorkingDirectory) {
    fakes::executable_path.reset();
    // The working directory belongs to the whole process. It is put back before the first ASSERT,
    // because a failing ASSERT leaves the function at once and later tests would then run in the
    // wrong place.
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    write(dir_ / "mappings.json", R"({"root_action": "here"})");
    const auto loaded = load_mappings();
    const auto saved = save_mappings(R"({"root_action": "saved"})");
    // The load must come before the save, which overwrites "here". The text is read now and judged
    // after the directory has been restored.
    const std::string text = read(dir_ / "mappings.json");
    fs::current_path(previous);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->root_action, "here");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_NE(text.find("\"saved\""), std::string::npos) << text;
}

TEST_F(MappingsStore, SaveWritesTheIndentedRenderingExactly) {
    ASSERT_TRUE(save_mappings(DEFAULT_TEXT).ok());
    EXPECT_EQ(read(file()), DEFAULT_FILE);

    ASSERT_TRUE(save_mappings(RICH_TEXT).ok());
    // The file holds the normal form and not the text that was passed in, so extra keys are gone
    // and defaults are spelled out.
    EXPECT_EQ(read(file()), RICH_FILE);
    EXPECT_EQ(listing(), std::set<std::string>{"mappings.json"});

    // An empty object is an empty root action with empty maps and list.
    ASSERT_TRUE(save_mappings("{}").ok());
    // This text is much shorter than the one saved before it, so an exact match also shows that no
    // tail of the longer content remains.
    EXPECT_EQ(read(file()), "{\n  \"root_action\": \"\",\n  \"actions\": {},\n  \"events\": {},\n  \"rules\": []\n}");
}

TEST_F(MappingsStore, SaveLeavesTheFileAloneWhenTheTextIsRefused) {
    // The old content is not JSON, which shows that a refused save does not depend on it and does
    // not tidy it up.
    write(file(), "old");
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"{\"actions\": 1}", "JSON 解析失败：invalid type: integer `1`, expected a map at line 1 column 13"},
        {R"({"actions": {"a": {"file": "a"}}, "events": {"e": {}}, "rules": [{"event": "e", "from": "a", "play": "b"}]})",
         "规则 0：目标动作 \"b\" 不存在"},
    };
    // One case is refused by the reader and the other by the rule checks. Both must happen before
    // anything is written, so neither a changed file nor a temporary one may appear.
    for (const auto& c : cases) {
        const auto saved = save_mappings(c.text);
        ASSERT_FALSE(saved.ok()) << c.text;
        EXPECT_EQ(saved.error(), c.error);
        EXPECT_EQ(read(file()), "old");
        EXPECT_EQ(listing(), std::set<std::string>{"mappings.json"});
    }
}

TEST_F(MappingsStore, SaveReportsAWriteFailure) {
    // The directory "gone" was never created, and a save does not create it. Since "{}" is
    // acceptable text, the error comes from the write itself.
    fakes::executable_path = dir_ / "gone" / "settings.exe";
    const auto saved = save_mappings("{}");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "写入失败：No such file or directory (os error 2)");
}

}  // namespace
