// The 角色 page's commands: installing from the bytes a page was given, asking
// before replacing, choosing (the value the pet watches), and removing the
// chosen character, which gives it up for the default first.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "common/json_value.h"
#include "settings/characters.h"
#include "settings/commands.h"
#include "tests/fakes/kirrin_fakes.h"
#include "tests/unit/kirrin/zip_fixture.h"

using namespace settings;
namespace fs = std::filesystem;
namespace json = common::json;

namespace {

// If the file cannot be opened, the stream is at its end at once and the result is an empty
// string, so a wrong clip directory shows up as a failed install and not here.
std::string clip_bytes(const std::string& name) {
    const char* dir = std::getenv("KIRRIN_CLIPS_DIR");
    std::ifstream in(fs::path(dir != nullptr ? dir : "") / (name + ".h265"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Builds a complete small package around a real clip. The version goes into the JSON unescaped, so
// it must not contain quotes or backslashes. The action's file name "idle" belongs to the entry
// assets/idle_hevc.h265.
std::string package(const std::string& version) {
    // The eight bytes of the PNG signature and one more. Nine bytes make twelve base64 characters
    // without padding, which is the preview that the listing test looks for.
    const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "x";
    return fixture::make_zip({
        {"character.json", R"({"id": "kiwi", "name": "Kiwi", "author": "A", "version": ")" + version +
                               R"(", "description": "d", "preview": "kiwi.png"})"},
        {"mappings.json", R"({"root_action": "idle", "actions": {"idle": {"file": "idle", "loop": true}}})"},
        {"kiwi.png", png},
        {"assets/idle_hevc.h265", clip_bytes("closed_gop"), true},
    });
}

// For well-formed JSON: the result of parsing is unwrapped without a check.
json::Value args(const std::string& text) { return json::parse(text).value(); }

class Characters : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kirrin-settings-characters-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so the path is taken from the pattern
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        // The choices are global to the process. They are cleared first and then pointed at the
        // temporary directory, where the installs of the test end up.
        fakes::choices = {};
        fakes::choices.library = root_;
    }
    void TearDown() override {
        fakes::choices = {};
        fs::remove_all(root_);
    }

    // Goes through dispatch with JSON, as a page does. Base64 has no characters that JSON would
    // need escaped, so the text can be joined directly.
    common::Result<std::string> install(const std::string& version, bool replace) {
        const std::string data = to_base64(package(version));
        return dispatch("install_character",
                        args(R"({"data": ")" + data + R"(", "replace": )" + (replace ? "true" : "false") + "}"));
    }

    fs::path root_;
};

}  // namespace

TEST_F(Characters, InstallAsksBeforeReplacingAndAChosenOneIsChosenAgain) {
    const common::Result<std::string> first = install("1.0", false);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, R"({"installed":true,"id":"kiwi","name":"Kiwi","version":"1.0","existing":null})");

    ASSERT_TRUE(dispatch("choose_character", args(R"({"id": "kiwi"})")));
    EXPECT_EQ(fakes::choices.character, "kiwi");
    // Choosing may have counted as a change, so the counter starts again here and the checks below
    // see the installs alone.
    fakes::choices.pending_changes = 0;

    const common::Result<std::string> asked = install("2.0", false);
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_EQ(*asked, R"({"installed":false,"id":"kiwi","name":"Kiwi","version":"2.0",)"
                      R"("existing":{"name":"Kiwi","version":"1.0"}})");
    EXPECT_EQ(fakes::choices.pending_changes, 0);  // nothing changed, nothing to take

    ASSERT_TRUE(install("2.0", true));
    EXPECT_EQ(fakes::choices.pending_changes, 1);  // the pet takes the new files

    const std::string listed = dispatch("list_characters", args("{}")).value();
    // Looks for fragments because the list holds more than this character. The size is 100
    // although the test never chose one.
    EXPECT_NE(listed.find(R"("chosen":"kiwi","current":"kiwi","problem":null,"size":100)"), std::string::npos)
        << listed;
    EXPECT_NE(listed.find(R"("id":"kiwi","name":"Kiwi","author":"A","version":"2.0")"), std::string::npos);
    EXPECT_NE(listed.find(R"("preview":"data:image/png;base64,iVBORw0KGgp4")"), std::string::npos);
}

TEST_F(Characters, RemovingTheChosenOneGoesBackToTheDefaultFirst) {
    ASSERT_TRUE(install("1.0", false));
    ASSERT_TRUE(dispatch("choose_character", args(R"({"id": "kiwi"})")));
    ASSERT_TRUE(dispatch("remove_character", args(R"({"id": "kiwi"})")));
    // Removing gives up the choice as well as the files, so the stored value never names a
    // character that has gone. The default itself is refused.
    EXPECT_EQ(fakes::choices.character, "default");
    EXPECT_FALSE(fs::exists(root_ / "kiwi"));
    const common::Result<std::string> again = dispatch("remove_character", args(R"({"id": "default"})"));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "默认角色不能删除");
}

TEST_F(Characters, ARefusedPackageOrChoiceChangesNothing) {
    const common::Result<std::string> bad =
        dispatch("install_character", args(R"({"data": ")" + to_base64("not a zip") + R"(", "replace": true})"));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "无法安装：不是有效的 zip 文件");
    // The refused package leaves no partly written directory in the library.
    EXPECT_TRUE(fs::is_empty(root_));

    const common::Result<std::string> unknown = dispatch("choose_character", args(R"({"id": "nobody"})"));
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), "没有安装角色「nobody」");
    // The choice is optional and still unset here, so a refused id is not stored even for a
    // moment's use later.
    EXPECT_FALSE(fakes::choices.character);

    const common::Result<std::string> size = dispatch("choose_size", args(R"({"percent": 120})"));
    ASSERT_FALSE(size);
    EXPECT_EQ(size.error(), "没有 120% 这个大小");
    // The counterpart to the refusal: 120 is not among the offered sizes, 150 is, and it is stored
    // as given.
    ASSERT_TRUE(dispatch("choose_size", args(R"({"percent": 150})")));
    EXPECT_EQ(fakes::choices.size, 150u);
}

TEST_F(Characters, AChosenCharacterThatWillNotOpenIsReportedAndTheDefaultPlays) {
    ASSERT_TRUE(install("1.0", false));
    fakes::choices.character = "kiwi";
    // The clip is deleted after a good install, so the failure comes on opening the character. The
    // listing then keeps "kiwi" as chosen, names the default as current and gives the reason. The
    // expected text stops before the file's path, which differs on each run.
    fs::remove(root_ / "kiwi" / "assets" / "idle_hevc.h265");
    const std::string listed = dispatch("list_characters", args("{}")).value();
    EXPECT_NE(listed.find(
                  R"("chosen":"kiwi","current":"default","problem":"角色「kiwi」无法加载：无法打开基准视频文件 )"),
              std::string::npos)
        << listed;
}

TEST(Base64, RoundTripsAndRefusesWhatIsNone) {
    // The lengths 0 to 4 cover each padding case. The last string gets its length explicitly
    // because it starts with a NUL.
    for (const std::string& bytes :
         std::vector<std::string>{"", "a", "ab", "abc", "abcd", std::string("\0\xff\x10", 3)}) {
        EXPECT_EQ(from_base64(to_base64(bytes)), bytes);
    }
    EXPECT_EQ(to_base64("Kirrin"), "S2lycmlu");
    // A line break inside the text is skipped. The refusals below are a length that is no multiple
    // of four, padding before the end and a character outside the alphabet.
    EXPECT_EQ(from_base64("S2ly\ncmlu"), "Kirrin");
    EXPECT_FALSE(from_base64("S2l"));
    EXPECT_FALSE(from_base64("S2=y"));
    EXPECT_FALSE(from_base64("S2l*"));
}

TEST(OpenedPackage, IsHandedToThePagesAsAScriptOnlyWhenThereIsOne) {
    // Has to come before the path is set: it is kept between calls, and this test does not clear
    // it again.
    EXPECT_EQ(opened_package_script(), "");
    set_opened_package(fs::path("C:\\Users\\岚汐\\下载\\pip \"1\".kirrin"));
    // The path becomes a JavaScript string literal, so backslashes and quotes are escaped, while
    // the Chinese characters stay as they are.
    EXPECT_EQ(opened_package_script(), R"(window.__kirrinOpenedPackage = "C:\\Users\\岚汐\\下载\\pip \"1\".kirrin";)");
}
