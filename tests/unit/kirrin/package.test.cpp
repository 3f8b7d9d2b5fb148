// Character packages: every refusal of an untrusted package with its reason,
// and that a refused package leaves nothing in the library; installing,
// replacing and removing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "common/folders.h"
#include "kirrin/character.h"
#include "kirrin/library.h"
#include "kirrin/package.h"
#include "tests/fakes/kirrin_fakes.h"
#include "tests/unit/kirrin/zip_fixture.h"

using namespace kirrin;
namespace fs = std::filesystem;
using fixture::ZipEntry;

namespace {

// Reads a test clip from the directory named by KIRRIN_CLIPS_DIR. An unset variable leaves a path
// relative to the working directory, and a file that cannot be opened gives an empty string, so a
// wrong setup shows up later as a refused clip and not here.
std::string clip_bytes(const std::string& name) {
    const char* dir = std::getenv("KIRRIN_CLIPS_DIR");
    std::ifstream in(fs::path(dir != nullptr ? dir : "") / (name + ".h265"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The eight bytes are the PNG signature, and the rest is plain text. Packages with this preview
// are installed below, so the check looks at the signature and does not decode the picture.
const std::string PNG = std::string("\x89PNG\r\n\x1a\n", 8) + "picture";

// The id is pasted in without JSON escaping, so it must not contain a quote or a backslash.
std::string character_json(const std::string& id = "mint") {
    return R"({"id": ")" + id +
           R"(", "name": "Mint", "author": "Kirrin", "version": "1.0.0", "description": "a test",)"
           R"( "preview": "preview.png"})";
}

const std::string MAPPINGS = R"({"root_action": "stand", "actions": {
    "stand": {"file": "stand", "loop": true}, "wave": {"file": "wave"}}})";

// The starting point of the refusal cases. It has to pass every check itself, or a case could be
// refused for something other than its own change. It has six entries, counting the one for the
// assets folder, and the case with too many entries relies on that number.
std::vector<ZipEntry> good_entries(const std::string& id = "mint") {
    return {
        {"character.json", character_json(id)},
        {"mappings.json", MAPPINGS, true},
        {"preview.png", PNG},
        {"assets/", "", false, 040755},
        {"assets/stand_hevc.h265", clip_bytes("closed_gop"), true},
        {"assets/wave_hevc.h265", clip_bytes("still")},
    };
}

using Change = std::function<void(std::vector<ZipEntry>&)>;

// The reference points into the vector and is valid only until entries are added or removed. For
// an unknown name the test is marked as failed and the first entry is returned, so the vector must
// not be empty.
ZipEntry& entry(std::vector<ZipEntry>& entries, const std::string& name) {
    for (ZipEntry& e : entries) {
        if (e.name == name) return e;
    }
    ADD_FAILURE() << name;
    return entries.front();
}

void remove_entry(std::vector<ZipEntry>& entries, const std::string& name) {
    std::erase_if(entries, [&](const ZipEntry& e) { return e.name == name; });
}

// The text is captured by value because the change runs long after this call has returned.
Change with_mappings(std::string text) {
    return [text](std::vector<ZipEntry>& e) { entry(e, "mappings.json").bytes = text; };
}

// The value goes into the JSON as it is, so backslashes must arrive already escaped for JSON: the
// drive letter case passes C:\\clips\\stand, which the parser reads as C:\clips\stand. The wave
// action is dropped, while its clip stays in the package.
Change with_action_file(std::string file) {
    return with_mappings(R"({"root_action": "stand", "actions": {"stand": {"file": ")" + file +
                         R"(", "loop": true}}})");
}

// Replaces only the bytes and keeps the entry's name, so the stand action still finds its clip and
// the refusal comes from the content. The fixture is read when the change is applied, not while
// the table is being built.
Change with_clip(std::string fixture) {
    return [fixture](std::vector<ZipEntry>& e) { entry(e, "assets/stand_hevc.h265").bytes = clip_bytes(fixture); };
}

Change adding(ZipEntry extra) {
    return [extra](std::vector<ZipEntry>& e) { e.push_back(extra); };
}

// One way to spoil a good package. The reason is searched for inside the error, so it can leave
// out the parts of the message that do not matter to the case.
struct Refusal {
    const char* what;
    Change change;
    const char* reason;  // a part of the refusal's text
};

// Must stay above REFUSALS, whose initialisation calls zeros and so reads this string. Globals of
// one source file are initialised in the order of their definitions.
const std::string MB = std::string(1024 * 1024, '\0');

// zeros(33) gives 34,603,008 bytes, one step of 1,048,576 over the 32 MB limit for a single file.
std::string zeros(std::size_t megabytes) {
    std::string out;
    for (std::size_t i = 0; i < megabytes; ++i) out += MB;
    return out;
}

// Each row makes one change, so its reason can be tied to that change. The oversized file and the
// lying one differ in what they declare: 33 MB stated honestly is over the limit, while 40 MB
// declared as 100 bytes is reported as damaged.
const Refusal REFUSALS[] = {
    {"an absolute name", adding({"/etc/passwd", "x"}), "「/etc/passwd」不是包内的相对路径"},
    {"a name that climbs out", adding({"assets/../../evil_hevc.h265", "x"}), "不是包内的相对路径"},
    {"a drive letter", adding({"C:/evil.png", "x"}), "「C:/evil.png」不是包内的相对路径"},
    {"a backslash", adding({"assets\\x_hevc.h265", "x"}), "不是包内的相对路径"},
    {"a trailing dot Windows would drop", adding({"mappings.json.", "x"}), "不是包内的相对路径"},
    {"a symbolic link", adding({"assets/link_hevc.h265", "/etc/passwd", false, 0120777}), "不是普通文件"},
    {"a Windows link", adding({"assets/link_hevc.h265", "x", false, 0, 0x400}), "是链接"},
    {"an encrypted entry", adding({"assets/x_hevc.h265", "x", false, 0100644, 0, 1}), "已加密"},
    {"one name twice, letter case aside", adding({"Mappings.json", MAPPINGS}), "「Mappings.json」在包中出现了不止一次"},
    {"a file over the limit", adding({"assets/big_hevc.h265", zeros(33), true}),
     "「assets/big_hevc.h265」解压后大于 32 MB"},
    {"a size that lies (a zip bomb)", adding({"assets/bomb_hevc.h265", zeros(40), true, 0100644, 0, 0, 100}),
     "「assets/bomb_hevc.h265」已损坏"},
    {"more than the total",
     [](std::vector<ZipEntry>& e) {
         // Five files of 30 MB each stay under the limit of 32 MB per file but add up to 150 MB,
         // so only the total of 128 MB can stop them.
         for (int i = 0; i < 5; ++i) e.push_back({"assets/big" + std::to_string(i) + "_hevc.h265", zeros(30), true});
     },
     "包解压后总大小超过 128 MB"},
    {"too many entries",
     [](std::vector<ZipEntry>& e) {
         // 600 added to the six good entries makes the 606 in the message, so the folder entry is
         // counted as well.
         for (int i = 0; i < 600; ++i) e.push_back({"assets/n" + std::to_string(i) + "_hevc.h265", "x"});
     },
     "条目过多（606 个，最多 512 个）"},
    {"a file of no character", adding({"readme.txt", "hello"}), "「readme.txt」不属于角色文件夹"},
    {"a clip outside assets", adding({"stand_hevc.h265", "x"}), "「stand_hevc.h265」不属于角色文件夹"},
    {"a folder below assets", adding({"assets/more/x_hevc.h265", "x"}), "不属于角色文件夹"},
    {"a sidecar of no clip's name", adding({"assets/stand.json", "{}"}), "「assets/stand.json」不属于角色文件夹"},
    {"no character.json", [](std::vector<ZipEntry>& e) { remove_entry(e, "character.json"); },
     "包中没有 character.json"},
    {"character.json without a name",
     [](std::vector<ZipEntry>& e) { entry(e, "character.json").bytes = R"({"id": "mint"})"; },
     "character.json：missing field `name`"},
    {"the default's id", [](std::vector<ZipEntry>& e) { entry(e, "character.json").bytes = character_json("default"); },
     "default"},
    {"an id of nothing usable",
     [](std::vector<ZipEntry>& e) { entry(e, "character.json").bytes = character_json("!!"); },
     "id「!!」不能用作角色名"},
    {"no preview", [](std::vector<ZipEntry>& e) { remove_entry(e, "preview.png"); }, "包中没有预览图片「preview.png」"},
    {"a preview that is no PNG", [](std::vector<ZipEntry>& e) { entry(e, "preview.png").bytes = "GIF89a"; },
     "预览图片「preview.png」不是 PNG 图片"},
    {"no mappings.json", [](std::vector<ZipEntry>& e) { remove_entry(e, "mappings.json"); }, "包中没有 mappings.json"},
    {"mappings.json the pet's loader refuses", with_mappings(R"({"root_action": "stand"})"),
     "解析 mappings.json 失败：missing field `actions`"},
    {"mappings.json not UTF-8", with_mappings("{\"root_action\": \"\xff\"}"), "stream did not contain valid UTF-8"},
    {"no root action", with_mappings(R"({"root_action": "idle", "actions": {"stand": {"file": "stand"}}})"),
     "mappings.json 的 actions 中缺少 root 动作「idle」。"},
    {"a file value that climbs out", with_action_file("../stand"),
     "动作「stand」的 file「../stand」指向角色文件夹之外"},
    {"a file value with a drive letter", with_action_file("C:\\\\clips\\\\stand"), "指向角色文件夹之外"},
    {"a file value with a folder", with_action_file("more/stand"), "指向角色文件夹之外"},
    {"a clip that is missing", with_action_file("gone"), "动作「stand」的片段 assets/gone_hevc.h265 不在包中"},
    {"a 4:4:4 clip", with_clip("yuv444"), "不是 4:2:0 色度"},
    {"a 10-bit clip", with_clip("ten_bit"), "不是 8 位"},
    {"a clip of no pictures", with_clip("empty"), "动作「stand」的片段 assets/stand_hevc.h265 无法播放"},
};

// Gives each test a library folder of its own through fakes::choices, so no test sees characters
// installed by another.
class Library : public ::testing::Test {
protected:
    // mkdtemp writes the chosen name over the six X characters, which is why pattern is a
    // modifiable string and is copied to root_ only afterwards. The characters folder itself is
    // not created here, so a first install starts without a library.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kirrin-library-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        fakes::choices = {};
        fakes::choices.library = root_ / "characters";
    }
    void TearDown() override { fs::remove_all(root_); }

    // Every entry under the library folder, which need not exist.
    std::vector<std::string> written() const {
        std::vector<std::string> out;
        std::error_code ec;
        // With an error_code, a missing library ends the loop at once and gives an empty list
        // instead of an exception. An error further in also ends the walk, with the entries found
        // so far.
        for (fs::recursive_directory_iterator it(fakes::choices.library, ec), end; !ec && it != end; it.increment(ec)) {
            out.push_back(it->path().lexically_relative(fakes::choices.library).string());
        }
        return out;
    }

    fs::path root_;
};

}  // namespace

TEST_F(Library, refuses_each_bad_package_with_its_reason_and_writes_nothing) {
    for (const Refusal& refusal : REFUSALS) {
        SCOPED_TRACE(refusal.what);
        // Built anew for each row, so one row's change cannot leak into the next.
        std::vector<ZipEntry> entries = good_entries();
        refusal.change(entries);
        // Replacing is allowed here, so a package cannot be held back merely because its id is
        // taken.
        const common::Result<InstallOutcome> installed = install_archive(fixture::make_zip(entries), true);
        ASSERT_FALSE(installed);
        EXPECT_NE(installed.error().find(refusal.reason), std::string::npos) << installed.error();
        // Only what lies inside the library is listed, so an empty library folder would pass too.
        EXPECT_EQ(written(), std::vector<std::string>{});
    }
}

TEST_F(Library, refuses_what_is_no_zip) {
    // The second input begins with the signature of a zip entry but has no archive behind it, so
    // those four bytes alone are not enough.
    for (const std::string& bytes : {std::string(), std::string("PK\x03\x04 not really"), PNG}) {
        const common::Result<InstallOutcome> installed = install_archive(bytes, true);
        ASSERT_FALSE(installed);
        EXPECT_EQ(installed.error(), "不是有效的 zip 文件");
    }
    EXPECT_EQ(written(), std::vector<std::string>{});
}

TEST_F(Library, installs_asks_before_replacing_and_removes) {
    // A folder zipped by hand: the converter's sidecar comes along and is left out.
    std::vector<ZipEntry> entries = good_entries();
    entries.push_back({"assets/stand_hevc.h265.json", R"({"fps": 24, "frames": 24})"});
    const std::string archive = fixture::make_zip(entries);
    // Even with replacing switched off the install goes through, because the id is not in the
    // library yet.
    const common::Result<InstallOutcome> first = install_archive(archive, false);
    ASSERT_TRUE(first) << first.error();
    EXPECT_TRUE(first->installed);
    EXPECT_EQ(first->info.id, "mint");
    const fs::path folder = fakes::choices.library / "mint";
    for (const char* name : {"character.json", "mappings.json", "preview.png", "assets/stand_hevc.h265"}) {
        EXPECT_TRUE(fs::is_regular_file(folder / name)) << name;
    }
    EXPECT_FALSE(fs::exists(folder / "assets/stand_hevc.h265.json"));
    // The default character is listed too and comes first, so mint is at index 1.
    ASSERT_EQ(installed_characters().size(), 2u);
    EXPECT_EQ(installed_characters()[1].info.name, "Mint");

    // The id exists: nothing changes until replacing is asked for.
    std::vector<ZipEntry> newer = good_entries();
    // The id is written as Mint but is sanitised to mint, so it meets the installed character
    // instead of becoming a second one.
    entry(newer, "character.json").bytes = R"({"id": "Mint", "name": "Mint 2", "author": "K", "version": "2.0.0",)"
                                           R"( "description": "", "preview": "preview.png"})";
    // A taken id is not an error: the result succeeds with installed false, and existing describes
    // the character already there, which is why its version is 1.0.0 and not 2.0.0.
    const common::Result<InstallOutcome> asked = install_archive(fixture::make_zip(newer), false);
    ASSERT_TRUE(asked) << asked.error();
    EXPECT_FALSE(asked->installed);
    ASSERT_TRUE(asked->existing);
    EXPECT_EQ(asked->existing->version, "1.0.0");
    EXPECT_EQ(find_installed("mint")->info.version, "1.0.0");

    const common::Result<InstallOutcome> replaced = install_archive(fixture::make_zip(newer), true);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_TRUE(replaced->installed);
    EXPECT_EQ(find_installed("mint")->info.version, "2.0.0");
    // Nothing of the swap is left beside it.
    EXPECT_EQ(common::folder_names(fakes::choices.library), std::vector<std::string>{"mint"});

    // The default character cannot be removed, whatever else is installed.
    EXPECT_FALSE(remove_character("default"));
    ASSERT_TRUE(remove_character("mint"));
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(installed_characters().size(), 1u);
    // The folder is already gone, so a second removal reports failure.
    EXPECT_FALSE(remove_character("mint"));
}

TEST(CharacterId, is_sanitised_into_a_folder_name) {
    // Letters become lower case and a run of unusable characters becomes one dash between usable
    // ones, but nothing at either end: a/../b turns into a-b, and Mint Critter! loses its
    // exclamation mark. An id of 40 characters is kept, while one of 41 is refused and not
    // shortened, so two long ids cannot be cut to the same folder name. CON and lpt9 are device
    // names that Windows reserves.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"mint", "mint"},
        {"Mint Critter!", "mint-critter"},
        {"  über_fox-2 ", "ber_fox-2"},
        {"a/../b", "a-b"},
        {"!!", std::nullopt},
        {"", std::nullopt},
        {"default", std::nullopt},
        {"DEFAULT", std::nullopt},
        {"CON", std::nullopt},
        {"lpt9", std::nullopt},
        {"a123456789b123456789c123456789d123456789", "a123456789b123456789c123456789d123456789"},
        {"a123456789b123456789c123456789d123456789e", std::nullopt},
    };
    for (const auto& [id, expected] : cases) {
        EXPECT_EQ(sanitise_id(id), expected) << id;
    }
}

// The shipped second character passes every check a user's package does.
TEST_F(Library, TheShippedPenguinInstalls) {
    const fs::path folder = fs::path(KIRRIN_SOURCE_DIR) / "characters" / "penguin";
    std::vector<ZipEntry> entries;
    const auto read = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    };
    // These three files sit at the top of the package, under the names the installer looks for.
    for (const char* name : {"character.json", "mappings.json", "preview.png"}) {
        entries.emplace_back(name, read(folder / name), true);
    }
    // Takes whatever is in the assets folder, in no fixed order, so a stray file there that does
    // not belong to a character fails this test. No entry is added for the folder itself, so a
    // package can do without one.
    for (const fs::directory_entry& clip : fs::directory_iterator(folder / "assets")) {
        entries.emplace_back("assets/" + clip.path().filename().string(), read(clip.path()), true);
    }
    // The fixture's library is new, so no earlier penguin has to be replaced.
    const common::Result<InstallOutcome> installed = install_archive(fixture::make_zip(entries), false);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed->info.id, "penguin");
    EXPECT_EQ(installed->info.name, "皮皮");
    ASSERT_TRUE(find_installed("penguin"));
}
