// Which running programs are an installation folder's: the one rule that the
// pet's settings, the upgrade program and the installer's helper stop by.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/process.h"
#include "tests/fakes/process_fakes.h"

namespace {

const std::string folder = "C:\\Users\\Ann\\AppData\\Local\\Programs\\Kirrin";
// The order matters as well as the content: results come back grouped by the names as they stand
// here, so the pet is listed before its settings. Swapping the two would break the order test
// below.
constexpr std::string_view pet_and_settings[] = {"kirrin.exe", "settings.exe"};

// Keeps the order of the list, so one comparison of pids checks both which programs were found and
// in what sequence.
std::vector<std::uint32_t> pids(const std::vector<common::FolderProgram>& programs) {
    std::vector<std::uint32_t> out;
    for (const auto& p : programs) out.push_back(p.pid);
    return out;
}

// Each row is run as the only process on the machine, so the result holds either that process or
// nothing. The rows that are refused differ from an accepted one in a single respect, such as
// folder + "2", which a bare prefix comparison would let through.
TEST(ProgramsInFolder, OnlyTheWantedNamesRunningFromTheFolderItself) {
    const struct {
        const char* why;
        fakes::FakeProcess process;
        bool found;
    } cases[] = {
        {"the pet", {.pid = 1, .exe_name = "kirrin.exe", .image = folder + "\\kirrin.exe"}, true},
        {"letter case of name and folder",
         {.pid = 1, .exe_name = "KIRRIN.EXE", .image = "c:\\users\\ann\\appdata\\local\\programs\\KIRRIN\\Kirrin.exe"},
         true},
        {"forward slashes and a long-path prefix",
         {.pid = 1,
          .exe_name = "settings.exe",
          .image = "\\\\?\\C:/Users/Ann/AppData/Local/Programs/Kirrin/settings.exe"},
         true},
        {"another folder", {.pid = 1, .exe_name = "kirrin.exe", .image = "C:\\Tools\\kirrin.exe"}, false},
        {"a folder whose name starts alike",
         {.pid = 1, .exe_name = "kirrin.exe", .image = folder + "2\\kirrin.exe"},
         false},
        {"a subfolder", {.pid = 1, .exe_name = "kirrin.exe", .image = folder + "\\assets\\kirrin.exe"}, false},
        {"another program of the folder",
         {.pid = 1, .exe_name = "upgrade.exe", .image = folder + "\\upgrade.exe"},
         false},
        {"a name that only contains a wanted one",
         {.pid = 1, .exe_name = "my-kirrin.exe", .image = folder + "\\my-kirrin.exe"},
         false},
        {"a trailing blank", {.pid = 1, .exe_name = "kirrin.exe ", .image = folder + "\\kirrin.exe "}, false},
        // The list's name is only where the search starts; the path decides.
        {"listed under a wanted name, running another file",
         {.pid = 1, .exe_name = "kirrin.exe", .image = folder + "\\other.exe"},
         false},
        {"a path that cannot be read is listed: it may be ours",
         {.pid = 1, .exe_name = "kirrin.exe", .image_error = "Access is denied. (0x80070005)"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The fake is global, so it is replaced whole before each row; otherwise events or errors
        // of an earlier row would carry over.
        fakes::processes = {};
        fakes::processes.running = {c.process};
        const auto found = common::programs_in_folder(pet_and_settings, folder);
        ASSERT_TRUE(found.ok());
        // An ASSERT, because the lines below index element 0 and must not run on an empty result.
        ASSERT_EQ(found->size(), c.found ? 1u : 0u);
        if (!c.found) continue;
        // The name is reported as the process list spells it: "KIRRIN.EXE" stays in capitals
        // although the wanted name is "kirrin.exe".
        EXPECT_EQ((*found)[0].exe_name, c.process.exe_name);
        // The image is a path or an error, never a silent blank: a caller can tell a confirmed
        // match from a process kept only because its path could not be read, and gets the error
        // text unchanged.
        EXPECT_EQ((*found)[0].image.ok(), !c.process.image_error);
        if (c.process.image_error) {
            EXPECT_EQ((*found)[0].image.error(), *c.process.image_error);
        }
    }
}

// The wanted names form the outer order and the process list the inner one. With kirrin.exe wanted
// first, pids 2 and 4 come before 1 and 3, though pid 1 is listed first.
TEST(ProgramsInFolder, InTheOrderOfTheNamesFromOneList) {
    fakes::processes = {};
    fakes::processes.running = {
        {.pid = 1, .exe_name = "settings.exe", .image = folder + "\\settings.exe"},
        {.pid = 2, .exe_name = "kirrin.exe", .image = folder + "\\kirrin.exe"},
        {.pid = 3, .exe_name = "settings.exe", .image = folder + "\\settings.exe"},
        {.pid = 4, .exe_name = "kirrin.exe", .image = folder + "\\kirrin.exe"},
    };
    const auto found = common::programs_in_folder(pet_and_settings, folder);
    ASSERT_TRUE(found.ok());
    EXPECT_EQ(pids(*found), (std::vector<std::uint32_t>{2, 4, 1, 3}));
    // Two names are searched but only one snapshot is taken, so both are judged against the same
    // moment.
    EXPECT_EQ(fakes::processes.events, std::vector<std::string>{"snapshot"});

    // The running programs are still set here, yet a failed listing must come back as an error and
    // not as an empty result, which would read as nothing running.
    fakes::processes.list_error = "Access is denied. (0x80070005)";
    EXPECT_EQ(common::programs_in_folder(pet_and_settings, folder).error(), "Access is denied. (0x80070005)");
}

// The file's direct parent has to equal the folder after case, slashes, doubled separators, "."
// parts and the device prefixes are evened out on both sides. The folder is not inside itself,
// since the parent of C:\Kirrin is C:\. A bare file name with an empty folder is refused too,
// although both would have an empty parent.
TEST(LiesInFolder, ComparesAsWindowsPaths) {
    const struct {
        const char* file;
        const char* folder;
        bool inside;
    } cases[] = {
        {"C:\\Kirrin\\kirrin.exe", "C:\\Kirrin", true},
        {"C:\\Kirrin\\kirrin.exe", "C:\\Kirrin\\", true},
        {"c:\\kirrin\\kirrin.exe", "C:\\KIRRIN", true},
        {"C:/Kirrin/kirrin.exe", "C:\\Kirrin", true},
        {"\\\\?\\C:\\Kirrin\\kirrin.exe", "C:\\Kirrin", true},
        {"\\\\.\\C:\\Kirrin\\kirrin.exe", "\\\\?\\C:\\Kirrin", true},
        {"C:\\Kirrin\\\\kirrin.exe", "C:\\Kirrin", true},
        {"C:\\Kirrin\\.\\kirrin.exe", "C:\\Kirrin", true},
        {"C:\\Kirrin\\sub\\kirrin.exe", "C:\\Kirrin", false},
        {"C:\\Kirrin2\\kirrin.exe", "C:\\Kirrin", false},
        {"C:\\Kirri\\kirrin.exe", "C:\\Kirrin", false},
        {"D:\\Kirrin\\kirrin.exe", "C:\\Kirrin", false},
        {"C:\\kirrin.exe", "C:\\Kirrin", false},
        {"C:\\Kirrin", "C:\\Kirrin", false},
        {"kirrin.exe", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(common::lies_in_folder(c.file, c.folder), c.inside) << c.file << " in " << c.folder;
    }
}

}  // namespace
