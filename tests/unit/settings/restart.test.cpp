/*
 * Drives restart_pet, directly and through dispatch, against the in-memory process state in
 * fakes::processes. A test fills the running list and the error codes, makes the call, then reads
 * back which pids were stopped and which command lines were started. Together the tests pin an
 * order: find the executable, list the processes, stop the matching ones, and start a new one only
 * if all of that succeeded. The fake state is global and accumulates, so the tests that loop over
 * cases reset it before each one.
 */
#include <gtest/gtest.h>

#include "common/path_text.h"
#include "common/text.h"
#include "settings/commands.h"
#include "settings/restart.h"
#include "tests/unit/settings/settings_fixture.h"

using namespace settings;
using settings_tests::Installation;
namespace fs = std::filesystem;

namespace {

class RestartPet : public Installation {
protected:
    void SetUp() override {
        // The base set-up comes first because it creates dir_, which pet() builds its path from.
        Installation::SetUp();
        write(pet(), "MZ");
        // The keys are Win32 error codes in HRESULT form, 0x80070000 plus the code: 5 is looked up
        // as 0x80070005 and 2 as 0x80070002. The trailing line break must be gone from the
        // expected error texts.
        fakes::system_messages = {{0x80070005, "拒绝访问。\r\n"}, {0x80070002, "系统找不到指定的文件。\r\n"}};
    }
    void TearDown() override {
        // reset_fakes() leaves the messages alone, so they would otherwise outlive this fixture
        // and change tests that expect a bare error code.
        fakes::system_messages = {};
        Installation::TearDown();
    }
    fs::path pet() const { return dir_ / "kirrin.exe"; }
    common::WideText image() const { return common::wide(common::path_text(pet())); }
    std::vector<common::WideText> command_lines() const {
        std::vector<common::WideText> lines;
        for (const auto& start : fakes::processes.started) lines.push_back(start.command_line);
        return lines;
    }
};

TEST_F(RestartPet, StopsOnlyThePetOfThisDirectoryAndStartsItAgain) {
    // Same file name, other directory: matching on the name alone would stop this one too.
    const common::WideText elsewhere = common::wide(common::path_text(root_ / "other" / "kirrin.exe"));
    const struct {
        const char* name;
        std::vector<fakes::RunningProcess> running;
        bool was_running;
        // Pids in the order they were stopped; the vectors are compared element by element, so
        // {40, 42} also fixes the order.
        std::vector<std::uint32_t> stopped;
        std::vector<std::uint32_t> left;
    } cases[] = {
        {"no pet at all", {}, false, {}, {}},
        {"the installed pet", {{40, image()}}, true, {40}, {}},
        {"a pet of another directory only", {{41, elsewhere}}, false, {}, {41}},
        {"both", {{41, elsewhere}, {40, image()}}, true, {40}, {41}},
        {"two installed pets", {{40, image()}, {42, image()}}, true, {40, 42}, {}},
        {"a program of another name here",
         {{43, common::wide(common::path_text(dir_ / "settings.exe"))}},
         false,
         {},
         {43}},
    };
    for (const auto& c : cases) {
        reset_fakes();
        fakes::processes.running = c.running;
        const common::Result<bool> answer = restart_pet();
        ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error();
        // The answer tells whether a pet was running before, not whether one was started: the
        // first case answers false and still starts one.
        EXPECT_EQ(*answer, c.was_running) << c.name;
        EXPECT_EQ(fakes::processes.stopped, c.stopped) << c.name;
        // The fake drops a stopped process from its running list. In the case "both", 41 and 40 go
        // in, 40 is stopped and 41 remains.
        std::vector<std::uint32_t> left;
        for (const auto& p : fakes::processes.running) left.push_back(p.pid);
        EXPECT_EQ(left, c.left) << c.name;
        // Started once, from its own directory, quoted, without a console.
        ASSERT_EQ(fakes::processes.started.size(), 1u) << c.name;
        const fakes::ProcessStart& start = fakes::processes.started[0];
        // The installation directory has a blank in its name, so without the quotes the path would
        // split into two arguments.
        EXPECT_EQ(start.command_line, common::wide("\"" + common::path_text(pet()) + "\"")) << c.name;
        EXPECT_EQ(start.working_directory, common::wide(common::path_text(dir_))) << c.name;
        EXPECT_TRUE(start.no_console) << c.name;
    }
}

TEST_F(RestartPet, StartsNothingWhenThePetCannotBeFoundOrStopped) {
    const struct {
        const char* name;
        bool installed;
        std::uint32_t list_error;
        // Maps a pid to the error its stop fails with; {{42, 5}} lets 40 stop normally and refuses
        // 42.
        std::map<std::uint32_t, std::uint32_t> stop_errors;
        std::string error;
        // Attempts are recorded even when refused, so a refused 40 is listed. 42 is missing there
        // because the first refusal ends the stopping.
        std::vector<std::uint32_t> stopped;
    } cases[] = {
        {"no kirrin.exe here", false, 0, {}, "未找到桌宠程序：" + common::path_text(pet()), {}},
        {"no process list", true, 5, {}, "查找桌宠进程失败：拒绝访问。 (0x80070005)", {}},
        {"the first pet refuses", true, 0, {{40, 5}}, "结束桌宠进程失败：拒绝访问。 (0x80070005)", {40}},
        {"the second pet refuses", true, 0, {{42, 5}}, "结束桌宠进程失败：拒绝访问。 (0x80070005)", {40, 42}},
    };
    for (const auto& c : cases) {
        reset_fakes();
        if (!c.installed) fs::remove(pet());
        fakes::processes.running = {{40, image()}, {42, image()}};
        fakes::processes.list_error = c.list_error;
        fakes::processes.stop_errors = c.stop_errors;
        const common::Result<bool> answer = restart_pet();
        ASSERT_FALSE(answer.ok()) << c.name;
        EXPECT_EQ(answer.error(), c.error) << c.name;
        EXPECT_EQ(fakes::processes.stopped, c.stopped) << c.name;
        EXPECT_TRUE(fakes::processes.started.empty()) << c.name;
        // The first case deleted the executable and reset_fakes() restores no files, so the next
        // case needs it written again.
        write(pet(), "MZ");
    }
}

TEST_F(RestartPet, AFailedStartIsReportedAfterTheOldPetIsGone) {
    fakes::processes.running = {{40, image()}};
    // This code fails the start only; listing and stopping have error fields of their own and
    // still succeed here.
    fakes::processes.error = 2;
    const common::Result<bool> answer = restart_pet();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "启动 " + common::path_text(pet()) + " 失败：系统找不到指定的文件。 (0x80070002)");
    EXPECT_EQ(fakes::processes.stopped, std::vector<std::uint32_t>{40});
}

TEST_F(RestartPet, TheCommandAnswersWhetherAPetWasRunning) {
    const common::json::Value none{common::json::Object{}};
    // dispatch returns JSON text, so the boolean arrives as the word false.
    EXPECT_EQ(dispatch("restart_pet", none).value(), "false");
    // A started pet is not added to the fake's running list, so the coming true is due to this
    // entry and not to the previous call.
    fakes::processes.running = {{40, image()}};
    EXPECT_EQ(dispatch("restart_pet", none).value(), "true");
    fs::remove(pet());
    EXPECT_EQ(dispatch("restart_pet", none).error(), "未找到桌宠程序：" + common::path_text(pet()));
}

}  // namespace
