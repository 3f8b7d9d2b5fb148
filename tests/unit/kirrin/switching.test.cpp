// Opening a character of the library for the pet, and the running pet taking it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "common/path_text.h"
#include "kirrin/switching.h"
#include "tests/fakes/kirrin_fakes.h"
#include "tests/unit/kirrin/clips_fixture.h"

using namespace kirrin;
namespace fs = std::filesystem;

namespace {

using clips_fixture::clips_dir;

// Creates the folders on the way and replaces an existing file. The stream closes at the end of
// the statement, so the text is on disk when the function returns.
void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Builds a small character library in a temporary folder with one character, "mint". Its root
// "idle" loops and "hop" plays once.
class Switching : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kirrin-switching-XXXXXX").string();
        // mkdtemp replaces the X's in the buffer it is given, so the pattern has to be a writable
        // string and is read back only after the call.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fakes::choices = {};
        fakes::choices.library = root_;
        folder_ = root_ / "mint";
        write(folder_ / "mappings.json", R"({"root_action": "idle", "actions": {
            "idle": {"file": "idle", "loop": true}, "hop": {"file": "hop", "fps": 12}},
            "events": {"bored": {"type": "stand_repeat", "count": 2}}})");
        fs::create_directories(folder_ / "assets");
        // The mappings name only "idle"; the clip is looked for as assets/idle_hevc.h265 in the
        // character's folder.
        fs::copy_file(clips_dir() / "closed_gop.h265", folder_ / "assets/idle_hevc.h265");
        fs::copy_file(clips_dir() / "still.h265", folder_ / "assets/hop_hevc.h265");
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_, folder_;
};

}  // namespace

TEST_F(Switching, ALibraryCharacterFindsItsClipsInItsOwnFolder) {
    auto opened = open_character("mint", std::nullopt);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->id, "mint");
    EXPECT_EQ(opened->mappings.root_action, "idle");
    // A find result of 0 means the path begins with the character's own assets folder; merely
    // containing it would not do.
    EXPECT_EQ(common::utf16_to_utf8(opened->clip_paths.at("hop")).find(common::path_text(folder_ / "assets")), 0u);
    // The digest kept at opening equals one taken from the unchanged file, so comparing the two
    // later tells whether the mappings were replaced.
    EXPECT_EQ(mappings_digest("mint"), opened->mappings_digest);

    write(folder_ / "mappings.json", R"({"root_action": "idle", "actions": {"idle": {"file": "idle"}}})");
    EXPECT_NE(mappings_digest("mint"), opened->mappings_digest);  // an installation anew is noticed
}

TEST_F(Switching, TheRunningPetTakesTheCharacterAndPlaysItsRoot) {
    // A pet in the middle of another character's life, with caches, sensor values, a repeat count
    // and a pending return to "stand". None of these may survive, as they refer to actions and
    // rules the new character does not have.
    PetState state;
    state.mappings.root_action = "stand";
    state.mappings.actions["stand"] = {"stand", true, {}, {}, {}};
    state.current = "stand";
    state.first_pictures["stand"] = keep_picture(DecodedFrame{});
    state.clip_digests["stand"] = 1;
    state.sensor_last["trae"] = true;
    state.repeat_count = 3;
    state.auto_mode = false;
    state.touch_return = "stand";  // a touch's reaction of the old character was playing
    state.cause = {CauseType::rule, "poke"};

    auto opened = open_character("mint", std::nullopt);
    ASSERT_TRUE(opened);
    // The opened character is moved in, so opened must not be read after this line.
    take_character(state, std::move(opened).value());
    EXPECT_EQ(state.current, "idle");
    EXPECT_EQ(state.mappings.actions.count("stand"), 0u);
    EXPECT_TRUE(state.decoder.has_value());
    EXPECT_EQ(state.first_pictures.count("stand"), 0u);
    EXPECT_TRUE(state.sensor_last.empty());
    EXPECT_EQ(state.repeat_count, 0u);
    EXPECT_EQ(state.base_pts, -1);  // its first picture is due at once
    EXPECT_FALSE(state.touch_return.has_value());
    EXPECT_EQ(state.cause, (Cause{CauseType::character, "mint"}));
    // The automatic mode is the one setting checked here that outlives the change, because it
    // belongs to whoever controls the pet and not to the character.
    EXPECT_FALSE(state.auto_mode);  // a client driving the pet still drives it
    // The decoder already stands on the new root's clip, so a picture comes without a further
    // switch_action.
    const Picture first = read_frame(state);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->width, 96u);
}

TEST_F(Switching, ACharacterThatWillNotOpenSaysWhy) {
    struct Case {
        const char* what;
        std::function<void()> damage;
        OpenFailure::Step step;
        const char* text;
    };
    // The cases follow the order of opening: read the mappings, find the root action in them, open
    // the root's clip. The step in the error tells how far it got.
    const Case cases[] = {
        {"not installed", [&] { fs::remove_all(folder_); }, OpenFailure::Step::mappings, "无法读取 "},
        {"no root action", [&] { write(folder_ / "mappings.json", R"({"root_action": "x", "actions": {}})"); },
         OpenFailure::Step::root_action, "角色「mint」无法加载：mappings.json 的 actions 中缺少 root 动作「x」。"},
        {"no root clip", [&] { fs::remove(folder_ / "assets/idle_hevc.h265"); }, OpenFailure::Step::root_clip,
         "角色「mint」无法加载：无法打开基准视频文件 assets/idle_hevc.h265："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs an undamaged character, so the fixture is taken down and built again.
        // This gives a new folder name; the damage functions hold folder_ by reference through the
        // fixture and so hit the new one.
        TearDown();
        SetUp();
        c.damage();
        auto opened = open_character("mint", std::nullopt);
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().step, c.step);
        const std::string text = failure_text("mint", opened.error());
        // Looks for a part of the text only, since the reason that follows, or the path, differs
        // between systems.
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
    }
}
