/*
 * Checks how JSON text becomes a Mappings value and how the mappings file and the clip files are
 * found on disk. The parse tests hand text straight to parse_mappings and compare either the
 * resulting fields or the complete error message, position included. The file tests use a fixture
 * that points two pieces of process-wide state, the working directory and fakes::executable_path,
 * at new temporary directories before load_mappings, action_video_path or resolve_file is called.
 * Both are put back afterwards, because later tests in the same process would see them too.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/path_text.h"
#include "kirrin/mappings.h"
#include "tests/fakes/common_fakes.h"
#include "tests/unit/kirrin/engine_fixture.h"

using namespace kirrin;
namespace fs = std::filesystem;

namespace {

// Holds just the two required root keys, with one action that gives only its file. The text is 65
// characters long, so the trailing characters case, which appends a space and an x, expects its
// error at column 67.
const std::string MINIMAL = R"({"root_action": "stand", "actions": {"stand": {"file": "stand"}}})";

TEST(ParseMappings, ReadsEveryFieldWithItsDefaults) {
    // Unlisted keys are planted at four levels: version and comment in the root, extra in an
    // action, note in an event and why in a rule. None of them may make the parser refuse the
    // text.
    const auto m = parse_mappings(R"({
  "version": 3, "comment": {"nested": [1, {"x": null}]},
  "root_action": "stand",
  "fps": 30,
  "actions": {
    "stand": {"file": "stand", "loop": true, "extra": [true]},
    "wave": {"file": "D:\\clips\\wave", "next": null, "walk": "left", "fps": 12.5},
    "wave": {"file": "wave2", "next": "stand"},
    "": {"file": ""}
  },
  "events": {"bored": {"type": "stand_repeat", "count": 3, "note": "x"}, "ide": {"type": "trae_mouse_focus"}},
  "rules": [{"event": "bored", "edge": "Rising", "from": "*", "play": "go_left_or_right", "why": 1}]
})",
                                  "mappings.json");
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->root_action, "stand");
    EXPECT_EQ(m->fps, 30.0);
    // Four entries give three actions: the two named wave count once, and the empty name is a key
    // like the others.
    ASSERT_EQ(m->actions.size(), 3u);
    EXPECT_TRUE(m->actions.at("stand").loop);
    EXPECT_EQ(m->actions.at("stand").next, std::nullopt);
    // The later entry of a repeated name is the action, whole.
    const ActionDef& wave = m->actions.at("wave");
    EXPECT_EQ(wave.file, "wave2");
    EXPECT_EQ(wave.next, "stand");
    // Only the first wave entry sets walk and fps, to left and 12.5, so merging the two entries
    // would show up here.
    EXPECT_EQ(wave.walk, std::nullopt);
    EXPECT_EQ(wave.fps, std::nullopt);
    EXPECT_FALSE(wave.loop);
    EXPECT_EQ(m->actions.at("").file, "");
    EXPECT_EQ(m->events.at("bored").count, 3u);
    // An event without a count stays distinct from one whose count is 0.
    EXPECT_EQ(m->events.at("ide").count, std::nullopt);
    ASSERT_EQ(m->rules.size(), 1u);
    EXPECT_EQ(m->rules[0].edge, "Rising");
    EXPECT_EQ(m->rules[0].play, "go_left_or_right");

    const auto minimal = parse_mappings(MINIMAL, "mappings.json");
    ASSERT_TRUE(minimal.ok()) << minimal.error();
    // Absent events and rules become empty containers, while an absent fps is nullopt, so a caller
    // can tell that no rate was given.
    EXPECT_TRUE(minimal->events.empty());
    EXPECT_TRUE(minimal->rules.empty());
    EXPECT_EQ(minimal->fps, std::nullopt);
}

// Positions follow a pattern. A wrong number, text or null is reported where it ends: the 5 in the
// root_action case is character 17. A wrong map is reported just before its opening brace, and a
// missing field at the brace that closes the object, which is column 15 for the text without
// root_action.
TEST(ParseMappings, RefusesWhatDoesNotFitWithTheReadersText) {
    // The case with 5 as root_action is also cut short, yet the type error wins, so types are
    // checked while the text is still being read. 4294967296 is one past the largest u32. The last
    // case fixes the unit of a column: with its four Chinese characters counted once each the 1
    // stands at column 50, while counting UTF-8 bytes would give 58.
    const struct {
        const char* name;
        std::string text;
        std::string reason;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + MINIMAL, "expected value at line 1 column 1"},
        {"empty file", "", "EOF while parsing a value at line 1 column 0"},
        {"trailing characters", MINIMAL + " x", "trailing characters at line 1 column 67"},
        {"cut short", R"({"root_action": "stand", "actions": {)", "EOF while parsing an object at line 1 column 37"},
        {"type error before the end", R"({"root_action": 5, "actions": {)",
         "invalid type: integer `5`, expected a string at line 1 column 17"},
        {"no root_action", R"({"actions": {}})", "missing field `root_action` at line 1 column 15"},
        {"no actions", "{\n  \"root_action\": \"stand\"\n}", "missing field `actions` at line 3 column 1"},
        {"rule without edge",
         R"({"root_action": "s", "actions": {}, "rules": [{"event": "e", "from": "*", "play": "p"}]})",
         "missing field `edge` at line 1 column 86"},
        {"repeated key in the root", R"({"root_action": "a", "root_action": "b", "actions": {}})",
         "duplicate field `root_action` at line 1 column 34"},
        {"repeated key in an action", R"({"root_action": "s", "actions": {"s": {"file": "a", "file": "b"}}})",
         "duplicate field `file` at line 1 column 58"},
        {"loop given as null", R"({"root_action": "s", "actions": {"s": {"file": "a", "loop": null}}})",
         "invalid type: null, expected a boolean at line 1 column 64"},
        {"events given as null", R"({"root_action": "s", "actions": {}, "events": null})",
         "invalid type: null, expected a map at line 1 column 50"},
        {"count 3.0", R"({"root_action": "s", "actions": {}, "events": {"e": {"type": "stand_repeat", "count": 3.0}}})",
         "invalid type: floating point `3.0`, expected u32 at line 1 column 89"},
        {"count -1", R"({"root_action": "s", "actions": {}, "events": {"e": {"type": "stand_repeat", "count": -1}}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 88"},
        {"count 4294967296",
         R"({"root_action": "s", "actions": {}, "events": {"e": {"type": "stand_repeat", "count": 4294967296}}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 96"},
        {"action as a string", R"({"root_action": "s", "actions": {"s": "stand"}})",
         "invalid type: string \"stand\", expected struct ActionDef at line 1 column 45"},
        {"rules as an object", R"({"root_action": "s", "actions": {}, "rules": {}})",
         "invalid type: map, expected a sequence at line 1 column 45"},
        {"fps as text", "{\"root_action\": \"s\",\n \"fps\": \"24\", \"actions\": {}}",
         "invalid type: string \"24\", expected f64 at line 2 column 12"},
        {"columns count characters", "{\"root_action\": \"站立\", \"actions\": {\"站立\": {\"file\": 1}}}",
         "invalid type: integer `1`, expected a string at line 1 column 50"},
    };
    for (const auto& c : cases) {
        const auto m = parse_mappings(c.text, "C:\\Kirrin\\mappings.json");
        ASSERT_FALSE(m.ok()) << c.name;
        // The whole message is compared, so the path has to come through with its backslashes
        // unchanged.
        EXPECT_EQ(m.error(), "解析 C:\\Kirrin\\mappings.json 失败：" + c.reason) << c.name;
    }
}

// The other keys of an event entry are its settings: kept as written, the
// later of a repeated key, and never a reason to refuse the file, whatever
// they hold (a value JSON allows but no number or text can hold is null).
TEST(ParseMappings, KeepsTheOtherKeysOfEventsAndRefusesNothingForThem) {
    // In night, type stands between two settings and to comes twice. This shows that type is taken
    // out of the settings and that the repeated key ends up as one member, at index 1.
    const auto m = parse_mappings(R"({"root_action": "s", "actions": {}, "events": {
  "night": {"from": "23:00", "type": "time_of_day", "to": "06:00", "to": "07:00", "note": {"a": [1]}},
  "odd": {"type": "person_away", "seconds": 1e999, "program": "\udc00", "count": 2, "where": null}
}})",
                                  "mappings.json");
    ASSERT_TRUE(m.ok()) << m.error();
    // Joins the setting names in their stored order, so one comparison catches a missing, doubled
    // or misplaced key.
    const auto keys = [](const EventDef& e) {
        std::string text;
        for (const common::json::Member& member : e.settings) text += member.key + " ";
        return text;
    };
    const EventDef& night = m->events.at("night");
    EXPECT_EQ(night.type, "time_of_day");
    EXPECT_EQ(keys(night), "from to note ");
    EXPECT_EQ(*night.settings[1].value.get_if<std::string>(), "07:00");
    EXPECT_EQ(night.settings[2].value, common::json::parse(R"({"a": [1]})").value());
    const EventDef& odd = m->events.at("odd");
    EXPECT_EQ(odd.count, 2u);
    EXPECT_EQ(keys(odd), "seconds program where ");
    for (const common::json::Member& member : odd.settings) EXPECT_TRUE(member.value.is_null()) << member.key;

    // The two listed keys keep their rules.
    const auto repeated = parse_mappings(
        R"({"root_action": "s", "actions": {}, "events": {"e": {"type": "clicked", "type": "stroked"}}})", "m");
    ASSERT_FALSE(repeated.ok());
    // Column 78 is the closing quote of the second type, so the error points at the key and not at
    // its value.
    EXPECT_EQ(repeated.error(), "解析 m 失败：duplicate field `type` at line 1 column 78");
}

// A directory standing for the installation directory and another for the
// working directory; the fake executable lives in the first.
class MappingsFiles : public ::testing::Test {
protected:
    // The test name and a unique number keep the directories of different tests apart, and
    // remove_all clears leftovers under the same name. The old working directory has to be saved
    // before the switch, since TearDown returns to it.
    void SetUp() override {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        root_ = fs::path(::testing::TempDir()) / ("kirrin-mappings-" + std::string(test->name()) + "-" +
                                                  std::to_string(engine_fixture::unique_number()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "install");
        fs::create_directories(root_ / "work");
        fakes::executable_path = root_ / "install" / "kirrin.exe";
        previous_ = fs::current_path();
        fs::current_path(root_ / "work");
    }
    // Leaves the temporary working directory before deleting it, because some systems refuse to
    // remove a directory that a process is using as its current one.
    void TearDown() override {
        fs::current_path(previous_);
        fakes::executable_path.reset();
        fs::remove_all(root_);
    }
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next lookup. The parent directory must already exist, as ofstream creates none.
    void write(const fs::path& where, const std::string& text) { std::ofstream(where, std::ios::binary) << text; }

    fs::path root_, previous_;
};

TEST_F(MappingsFiles, TheFileBesideTheExecutableComesFirst) {
    // With nothing in install yet, the lookup falls through to the working directory. The
    // differing root_action values tell which file was read.
    write(root_ / "work" / "mappings.json", R"({"root_action": "work", "actions": {}})");
    auto m = load_mappings();
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->root_action, "work");

    write(root_ / "install" / "mappings.json", R"({"root_action": "install", "actions": {}})");
    m = load_mappings();
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->root_action, "install");

    // Messages name the resolved path, or the bare name for the working directory.
    write(root_ / "install" / "mappings.json", "{");
    // The valid file in the working directory is still there, so a broken file beside the
    // executable is an error and not a reason to fall back.
    EXPECT_EQ(load_mappings().error(), "解析 " + common::path_text(root_ / "install" / "mappings.json") +
                                           " 失败：EOF while parsing an object at line 1 column 1");
    fs::remove(root_ / "install" / "mappings.json");
    write(root_ / "work" / "mappings.json", "[]");
    EXPECT_EQ(load_mappings().error(),
              "解析 mappings.json 失败：invalid type: sequence, expected struct Mappings at line 1 column 0");
}

TEST_F(MappingsFiles, UnreadableFilesGiveTheSystemsReason) {
    EXPECT_EQ(load_mappings().error(), "无法读取 mappings.json：No such file or directory (os error 2)");
    write(root_ / "work" / "mappings.json", "{\"root_action\": \"\xFF\"}");
    EXPECT_EQ(load_mappings().error(), "无法读取 mappings.json：stream did not contain valid UTF-8");
    fs::remove(root_ / "work" / "mappings.json");
    // The file of the same name had to be removed first, or the directory could not be created.
    fs::create_directory(root_ / "work" / "mappings.json");
    EXPECT_EQ(load_mappings().error(), "无法读取 mappings.json：Is a directory (os error 21)");
}

TEST_F(MappingsFiles, ClipPathsResolveBesideTheExecutableOrInTheWorkingDirectory) {
    // The clip exists in neither place, so the result is the relative path, built from the file
    // value with _hevc.h265 appended.
    EXPECT_EQ(action_video_path("walk_l"), fs::path("assets") / "walk_l_hevc.h265");
    fs::create_directories(root_ / "install" / "assets");
    // An empty file is enough, because the lookup depends on the clip being there and not on its
    // content.
    write(root_ / "install" / "assets" / "walk_l_hevc.h265", "");
    EXPECT_EQ(action_video_path("walk_l"), root_ / "install" / "assets" / "walk_l_hevc.h265");
    // An absolute file value replaces both directories.
    const fs::path absolute = root_ / "clips" / "wave";
    // No clips directory was created, so an absolute path is returned without the file having to
    // exist.
    EXPECT_EQ(action_video_path(absolute.string()), root_ / "clips" / "wave_hevc.h265");
    fakes::executable_path.reset();  // no executable path: the bare relative name
    EXPECT_EQ(resolve_file("mappings.json"), fs::path("mappings.json"));
}

}  // namespace
