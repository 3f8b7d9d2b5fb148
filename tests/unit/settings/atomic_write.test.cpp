// Host tests of the replace-in-one-step save over the real POSIX file system.
#include "settings/atomic_write.h"
#include <gtest/gtest.h>
#include "settings/mappings_io.h"
#include "tests/fakes/file_size_limit.h"
#include "tests/unit/settings/settings_fixture.h"

using namespace settings;
using fakes::FileSizeLimit;
using settings_tests::Installation;
namespace fs = std::filesystem;

namespace {

// This text is itself a valid set of mappings, so the tests can compare it byte for byte and also
// load it to get the root action "old".
const std::string OLD_FILE =
    "{\n  \"root_action\": \"old\",\n  \"actions\": {},\n  \"events\": {},\n  \"rules\": []\n}";

class AtomicSave : public Installation {
protected:
    fs::path file() const { return dir_ / "mappings.json"; }
};

TEST_F(AtomicSave, AWriteThatFailsPartWayLeavesTheOldFileAndNoTemporaryFile) {
    write(file(), OLD_FILE);
    // The text is valid JSON and well over 1000 bytes, so it gets past parsing and checking, and
    // the save fails only while writing. The limit lives in its own block around the save.
    const std::string big = R"({"root_action": ")" + std::string(4096, 'x') + R"("})";
    common::Result<void> saved;
    {
        const FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.applied());
        saved = save_mappings(big);
    }
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "写入失败：File too large (os error 27)");
    EXPECT_EQ(read(file()), OLD_FILE);
    EXPECT_EQ(listing(), std::set<std::string>{"mappings.json"});
}

TEST_F(AtomicSave, AReplaceThatFailsRemovesTheTemporaryFile) {
    // A directory in the file's place: the new text is written, the move is refused.
    fs::create_directories(file() / "inside");
    const auto saved = save_mappings("{}");
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "写入失败：Is a directory (os error 21)");
    // The nested directory must survive: a failed move may not clear away what stands in the
    // target's place.
    EXPECT_TRUE(fs::is_directory(file() / "inside"));
    EXPECT_EQ(listing(), std::set<std::string>{"mappings.json"});
}

TEST_F(AtomicSave, ALeftOverTemporaryFileIsReplacedAndGone) {
    write(file(), OLD_FILE);
    // The name comes from temporary_path_for, so the left-over lies exactly where the next save
    // puts its own temporary file.
    write(temporary_path_for(file()), "half a fi");
    ASSERT_TRUE(save_mappings(R"({"root_action": "new"})").ok());
    EXPECT_NE(read(file()).find("\"new\""), std::string::npos);
    EXPECT_EQ(listing(), std::set<std::string>{"mappings.json"});
}

TEST_F(AtomicSave, ALeftOverTemporaryFileIsNeverReadAsTheMappings) {
    // The left-over is complete and valid on purpose. A loader that fell back to it would succeed
    // and return "from_tmp", which half a file could not show.
    write(temporary_path_for(file()), R"({"root_action": "from_tmp", "actions": {}, "events": {}, "rules": []})");
    common::Result<Mappings> loaded = load_mappings();  // no mappings.json: the built-in default
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_NE(loaded->root_action, "from_tmp");
    write(file(), OLD_FILE);
    loaded = load_mappings();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_EQ(loaded->root_action, "old");
}

TEST_F(AtomicSave, ReplacesContentWithoutTouchingOtherFiles) {
    write(file(), OLD_FILE);
    write(dir_ / "version", "1.0.0");
    // At this level the content is plain bytes: "new" is not JSON and is still written as given.
    ASSERT_TRUE(replace_file_content(file(), "new").ok());
    EXPECT_EQ(read(file()), "new");
    EXPECT_EQ(read(dir_ / "version"), "1.0.0");
    EXPECT_EQ(listing(), (std::set<std::string>{"mappings.json", "version"}));
}

}  // namespace
