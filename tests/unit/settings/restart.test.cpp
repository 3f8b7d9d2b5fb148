#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/path_text.h"
#include "common/text.h"
#include "settings/commands.h"
#include "settings/restart.h"
#include "tests/fakes/process_fakes.h"
#include "tests/unit/settings/settings_fixture.h"

using namespace settings;
using settings_tests::Installation;
namespace fs = std::filesystem;

namespace {

class RestartPet : public Installation {
protected:
    void SetUp() override {
        Installation::SetUp();
        write(pet(), "MZ");
        fakes::system_messages = {{0x80070005, "拒绝访问。\r\n"},
                                  {0x80070002, "系统找不到指定的文件。\r\n"},
                                  {0x80070102, "等待的操作过时。\r\n"}};
    }
    void TearDown() override {
        fakes::system_messages = {};
        Installation::TearDown();
    }
    fs::path pet() const { return dir_ / "kirrin.exe"; }
    std::string image() const { return common::path_text(pet()); }
    // The pids of the stops tried, in order.
    static std::vector<std::uint32_t> stopped() {
        std::vector<std::uint32_t> pids;
        for (const std::string& e : fakes::processes.events) {
            if (e.starts_with("stop ")) pids.push_back(static_cast<std::uint32_t>(std::stoul(e.substr(5))));
        }
        return pids;
    }
};

TEST_F(RestartPet, StopsOnlyThePetOfThisDirectoryAndStartsItAgain) {
    const std::string elsewhere = common::path_text(root_ / "other" / "kirrin.exe");
    const auto pet_at = [](std::uint32_t pid, std::string image) {
        return fakes::FakeProcess{.pid = pid, .exe_name = "kirrin.exe", .image = std::move(image)};
    };
    const struct {
        const char* name;
        std::vector<fakes::FakeProcess> running;
        bool was_running;
        std::vector<std::uint32_t> stopped;
        std::vector<std::uint32_t> left;
    } cases[] = {
        {"no pet at all", {}, false, {}, {}},
        {"the installed pet", {pet_at(40, image())}, true, {40}, {}},
        {"a pet of another directory only", {pet_at(41, elsewhere)}, false, {}, {41}},
        {"both", {pet_at(41, elsewhere), pet_at(40, image())}, true, {40}, {41}},
        {"two installed pets", {pet_at(40, image()), pet_at(42, image())}, true, {40, 42}, {}},
        {"a program of another name here",
         {{.pid = 43, .exe_name = "settings.exe", .image = common::path_text(dir_ / "settings.exe")}},
         false,
         {},
         {43}},
        {"a pet whose path cannot be read",
         {{.pid = 44, .exe_name = "kirrin.exe", .image_error = "拒绝访问。 (0x80070005)"}},
         false,
         {},
         {44}},
    };
    for (const auto& c : cases) {
        reset_fakes();
        fakes::processes.running = c.running;
        const common::Result<bool> answer = restart_pet();
        ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error();
        EXPECT_EQ(*answer, c.was_running) << c.name;
        EXPECT_EQ(stopped(), c.stopped) << c.name;
        std::vector<std::uint32_t> left;
        for (const auto& p : fakes::processes.running) left.push_back(p.pid);
        EXPECT_EQ(left, c.left) << c.name;
        // Started once, from its own directory, quoted, without a console.
        ASSERT_EQ(fakes::processes.started.size(), 1u) << c.name;
        const fakes::ProcessStart& start = fakes::processes.started[0];
        EXPECT_EQ(start.program, pet()) << c.name;
        EXPECT_EQ(start.working_directory, dir_) << c.name;
        EXPECT_EQ(start.console, common::ConsoleWindow::hidden) << c.name;
        EXPECT_FALSE(start.watched) << c.name;
    }
}

TEST_F(RestartPet, StartsNothingWhenThePetCannotBeFoundOrStopped) {
    const struct {
        const char* name;
        bool installed;
        std::optional<std::string> list_error;
        std::map<std::uint32_t, common::StopFailure> stop_failures;
        std::string error;
        std::vector<std::uint32_t> stopped;
    } cases[] = {
        {"no kirrin.exe here", false, std::nullopt, {}, "未找到桌宠程序：" + common::path_text(pet()), {}},
        {"no process list", true, "拒绝访问。 (0x80070005)", {}, "查找桌宠进程失败：拒绝访问。 (0x80070005)", {}},
        {"the first pet refuses",
         true,
         std::nullopt,
         {{40, {common::StopStep::terminate, 5}}},
         "结束桌宠进程失败：拒绝访问。 (0x80070005)",
         {40}},
        {"the second pet cannot be opened",
         true,
         std::nullopt,
         {{42, {common::StopStep::open, 5}}},
         "结束桌宠进程失败：拒绝访问。 (0x80070005)",
         {40, 42}},
        {"the pet outlives the wait",
         true,
         std::nullopt,
         {{40, {common::StopStep::wait, common::wait_timeout_error}}},
         "结束桌宠进程失败：等待的操作过时。 (0x80070102)",
         {40}},
    };
    for (const auto& c : cases) {
        reset_fakes();
        if (!c.installed) fs::remove(pet());
        fakes::processes.running = {{.pid = 40, .exe_name = "kirrin.exe", .image = image()},
                                    {.pid = 42, .exe_name = "kirrin.exe", .image = image()}};
        fakes::processes.list_error = c.list_error;
        for (auto& process : fakes::processes.running) {
            if (const auto found = c.stop_failures.find(process.pid); found != c.stop_failures.end()) {
                process.stop_failure = found->second;
            }
        }
        const common::Result<bool> answer = restart_pet();
        ASSERT_FALSE(answer.ok()) << c.name;
        EXPECT_EQ(answer.error(), c.error) << c.name;
        EXPECT_EQ(stopped(), c.stopped) << c.name;
        EXPECT_TRUE(fakes::processes.started.empty()) << c.name;
        write(pet(), "MZ");
    }
}

TEST_F(RestartPet, AFailedStartIsReportedAfterTheOldPetIsGone) {
    fakes::processes.running = {{.pid = 40, .exe_name = "kirrin.exe", .image = image()}};
    fakes::processes.start_error = 2;
    const common::Result<bool> answer = restart_pet();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "启动 " + common::path_text(pet()) + " 失败：系统找不到指定的文件。 (0x80070002)");
    EXPECT_EQ(fakes::processes.events,
              (std::vector<std::string>{"snapshot", "stop 40 5000", "start " + common::path_text(pet())}));
}

TEST_F(RestartPet, TheCommandAnswersWhetherAPetWasRunning) {
    const common::json::Value none{common::json::Object{}};
    EXPECT_EQ(dispatch("restart_pet", none).value(), "false");
    fakes::processes.running = {{.pid = 40, .exe_name = "kirrin.exe", .image = image()}};
    EXPECT_EQ(dispatch("restart_pet", none).value(), "true");
    fs::remove(pet());
    EXPECT_EQ(dispatch("restart_pet", none).error(), "未找到桌宠程序：" + common::path_text(pet()));
}

}  // namespace
