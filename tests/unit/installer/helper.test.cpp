// The installer's helper: which programs it ends (only those of the folder),
// that it waits for them, what it reports, and how it compares files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "installer/setup_helper.h"
#include "tests/fakes/process_fakes.h"
#include "tests/fakes/upgrade_fakes.h"

namespace {

using common::StopFailure;
using common::StopStep;

const std::string folder = "C:\\Users\\Ann\\AppData\\Local\\Programs\\Kirrin";

// Leaves out the other recorded events, such as snapshots, so the tests can compare just the stops
// and their order.
std::vector<std::string> stops() {
    std::vector<std::string> out;
    for (const auto& e : fakes::processes.events) {
        if (e.starts_with("stop ")) out.push_back(e);
    }
    return out;
}

// The arguments begin with the command word; no program name comes before it.
int helper(std::vector<std::string> args) { return installer::run_helper(args); }

class StopInstallation : public ::testing::Test {
protected:
    // Output is collected in global fakes and compared whole, so text left by an earlier test
    // would fail the next one. A test sets its processes only after this reset.
    void SetUp() override { fakes::reset_upgrade_system(); }
};

TEST_F(StopInstallation, EndsTheFoldersProgramsAndWaitsForThem) {
    fakes::processes.running = {
        {.pid = 1, .exe_name = "settings.exe", .image = folder + "\\settings.exe"},
        {.pid = 2, .exe_name = "kirrin.exe", .image = "C:\\Tools\\kirrin.exe"},
        {.pid = 3, .exe_name = "Kirrin.EXE", .image = "c:\\users\\ann\\appdata\\local\\programs\\kirrin\\Kirrin.EXE"},
        {.pid = 4, .exe_name = "settings.exe", .image = "D:\\settings.exe"},
        {.pid = 5, .exe_name = "upgrade.exe", .image = folder + "\\upgrade.exe"},
        {.pid = 6, .exe_name = "kirrin.exe", .image = folder + "\\assets\\kirrin.exe"},
    };
    // The status tells whether the pet itself was among the ended programs. Pid 3 counts despite
    // its letter case; pids 2 and 4 run elsewhere, 5 has no wanted name and 6 sits in a subfolder.
    EXPECT_EQ(helper({"stop", folder}), installer::pet_was_running);
    // The pet goes first although settings.exe is listed before it, because the order is that of
    // the wanted names.
    EXPECT_EQ(stops(), (std::vector<std::string>{"stop 3 10000", "stop 1 10000"}));
    EXPECT_EQ(fakes::upgrade_system.out, "已结束进程 Kirrin.EXE（PID 3）\n已结束进程 settings.exe（PID 1）\n");
    EXPECT_EQ(fakes::upgrade_system.err, "");
}

// Settings does run from the folder here, but the status speaks of the pet alone, and a pet
// running from C:\Tools does not count. Nothing running at all gives the same status and is no
// failure.
TEST_F(StopInstallation, ThePetNotRunningIsToldApart) {
    fakes::processes.running = {
        {.pid = 1, .exe_name = "settings.exe", .image = folder + "\\settings.exe"},
        {.pid = 2, .exe_name = "kirrin.exe", .image = "C:\\Tools\\kirrin.exe"},
    };
    EXPECT_EQ(helper({"stop", folder}), installer::pet_was_not_running);
    fakes::processes.running.clear();
    EXPECT_EQ(helper({"stop", folder}), installer::pet_was_not_running);
}

// Anything of the folder that may still run is a failure: copying over it would
// fail half-way.
TEST_F(StopInstallation, WhatCannotBeEndedIsTheError) {
    // Each row stops at a different stage, and the message names that stage, the program and its
    // pid. The same code 5 appears as 0x80070005 when opening fails but as a plain 5 when ending
    // fails. An unreadable path also fails the run, because that process may belong to the folder.
    const struct {
        const char* why;
        fakes::FakeProcess process;
        std::string error;
    } cases[] = {
        {"cannot be opened",
         {.pid = 7,
          .exe_name = "kirrin.exe",
          .stop_failure = StopFailure{StopStep::open, 5},
          .image = folder + "\\kirrin.exe"},
         "打开 kirrin.exe（PID 7）失败：0x80070005"},
        {"cannot be terminated",
         {.pid = 7,
          .exe_name = "kirrin.exe",
          .stop_failure = StopFailure{StopStep::terminate, 5},
          .image = folder + "\\kirrin.exe"},
         "结束 kirrin.exe（PID 7）失败（错误码 5）"},
        {"does not end",
         {.pid = 7, .exe_name = "settings.exe", .image = folder + "\\settings.exe", .lingers = true},
         "等待 settings.exe（PID 7）退出超时"},
        {"path unreadable",
         {.pid = 7, .exe_name = "kirrin.exe", .image_error = "Access is denied. (0x80070005)"},
         "读取 kirrin.exe（PID 7）的程序路径失败：Access is denied. (0x80070005)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fakes::reset_upgrade_system();
        // Pid 8 comes after the failing process in stopping order, whether by name or by place in
        // the list, so it is reached only if the helper goes on after a failure.
        fakes::processes.running = {c.process,
                                    {.pid = 8, .exe_name = "settings.exe", .image = folder + "\\settings.exe"}};
        EXPECT_EQ(helper({"stop", folder}), installer::failed);
        EXPECT_EQ(fakes::upgrade_system.err, "[错误] 无法结束正在运行的程序：" + c.error + "\n");
        // The others are still ended.
        EXPECT_NE(fakes::upgrade_system.out.find("已结束进程 settings.exe（PID 8）"), std::string::npos);
    }
}

// Without a list the helper cannot know whether the pet runs, so it must fail and not answer that
// the pet was not running.
TEST_F(StopInstallation, ASnapshotFailureIsTheError) {
    fakes::processes.list_error = "Access is denied. (0x80070005)";
    EXPECT_EQ(helper({"stop", folder}), installer::failed);
    EXPECT_EQ(fakes::upgrade_system.err,
              "[错误] 无法结束正在运行的程序：创建进程快照失败：Access is denied. (0x80070005)\n");
}

TEST(CompareFiles, SameDifferentOrUnreadable) {
    fakes::reset_upgrade_system();
    const auto dir = std::filesystem::path(::testing::TempDir()) / "kirrin-setup-helper";
    // Clears what an interrupted earlier run may have left, so the missing file is really missing.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // Binary mode keeps "\n" from being written as "\r\n" on Windows, which would spoil the
    // comparison with the crlf file. The temporary stream closes at the end of its statement, so
    // the bytes are on disk before the path is handed out.
    const auto write = [&](const char* name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
        return (dir / name).string();
    };
    const std::string a = write("a", "{\"actions\":[]}\n");
    const std::string same = write("same", "{\"actions\":[]}\n");
    // The first file is a prefix of this one, so a comparison that ends with the shorter file
    // would wrongly call them the same.
    const std::string longer = write("longer", "{\"actions\":[]}\n\n");
    const std::string crlf = write("crlf", "{\"actions\":[]}\r\n");
    const std::string empty = write("empty", "");
    const std::string missing = (dir / "missing").string();
    // The status is 0 for equal bytes, 1 for a difference and 2 when either file cannot be read.
    // Two empty files are equal, so an unreadable file must not be treated as an empty one.
    const struct {
        std::string first, second;
        int status;
    } cases[] = {
        {a, same, 0},  {a, a, 0},         {a, longer, 1},  {a, crlf, 1},
        {a, empty, 1}, {empty, empty, 0}, {a, missing, 2}, {missing, a, 2},
    };
    for (const auto& c : cases) EXPECT_EQ(helper({"same", c.first, c.second}), c.status) << c.first << " " << c.second;
    std::filesystem::remove_all(dir);
}

// The rows cover no command, too few and too many arguments, and an unknown command: "stop" takes
// exactly one folder and "same" exactly two files.
TEST(RunHelper, OtherArgumentsAreAUsageError) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"stop"}, {"stop", "a", "b"}, {"same", "a"}, {"remove", "a"}}) {
        fakes::reset_upgrade_system();
        EXPECT_EQ(helper(args), installer::failed);
        // Searching backwards from position 0 can match only at the very start, so the error
        // output must begin with the usage text, whatever follows it.
        EXPECT_EQ(fakes::upgrade_system.err.rfind("用法：", 0), 0u);
        EXPECT_TRUE(fakes::upgrade_system.events.size() == 1u);  // the usage line only
    }
}

}  // namespace
