// The tray menu's update check over a scripted server: the box it shows for
// every answer, and that the upgrade starts only on the user's word.
#include "kirrin/tray_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/fakes/common_fakes.h"
#include "tests/fakes/http_fakes.h"
#include "tests/fakes/kirrin_fakes.h"
#include "tests/fakes/process_fakes.h"

using namespace kirrin;
using Kind = UpdateBox::Kind;

namespace {

// Gives each test an install directory of its own and clean fakes. The fakes are shared by the
// whole program, so whatever one test leaves in them would be seen by the next.
class TrayUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        // The running test's name is part of the path, so two tests of this fixture never share a
        // directory.
        dir_ = std::filesystem::path(::testing::TempDir()) /
               ("kirrin-tray-update-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::create_directories(dir_);
        // Places the running program in dir_, which is why the tests expect upgrade.exe and its
        // working directory there.
        fakes::executable_path = dir_ / "kirrin.exe";
        fakes::reset_http();
        fakes::processes = {};
        fakes::update_boxes = {};
        // The installed version that the published ones are measured against: 1.0.0 is up to date,
        // 1.1.0 is new.
        std::ofstream(dir_ / "version") << "1.0.0\n";
        // One byte will do, because the process fake records a start instead of running the file;
        // it only has to exist.
        std::ofstream(dir_ / "upgrade.exe").put('x');
    }
    void TearDown() override {
        fakes::executable_path.reset();
        std::filesystem::remove_all(dir_);
    }
    void publish(std::uint32_t status, std::string body) {
        fakes::http.status = status;
        fakes::http.body = {{std::move(body)}};
    }
    std::vector<Kind> kinds() const {
        std::vector<Kind> out;
        for (const UpdateBox& box : fakes::update_boxes.shown) out.push_back(box.kind);
        return out;
    }

    std::filesystem::path dir_;
};

TEST(UpdateBoxes, EachAnswerHasItsBox) {
    // In these values the first flag says that the check succeeded and the second that a newer
    // version exists. The strings are the current version, the latest and the notes, with the
    // error message last.
    common::UpdateInfo fresh{true, false, "1.0.0", "1.0.0", "", std::nullopt};
    common::UpdateInfo newer{true, true, "1.0.0", "1.1.0", "修复若干问题", std::nullopt};
    // Empty notes drop their whole paragraph, so a single blank line is left between the version
    // and the question.
    common::UpdateInfo silent{true, true, "1.0.0", "1.1.0", "", std::nullopt};
    common::UpdateInfo broken{false, false, "1.0.0", "", "", "服务器尚未发布任何版本"};
    const struct {
        const char* why;
        common::UpdateInfo info;
        Kind kind;
        std::string text;
    } cases[] = {
        {"up to date", fresh, Kind::up_to_date, "已是最新版本（1.0.0）"},
        {"a new version with notes", newer, Kind::new_version,
         "发现新版本 1.1.0（当前 1.0.0）\n\n修复若干问题\n\n是否立即更新？"},
        {"a new version without notes", silent, Kind::new_version, "发现新版本 1.1.0（当前 1.0.0）\n\n是否立即更新？"},
        {"a failed check", broken, Kind::failed, "检查更新失败：服务器尚未发布任何版本"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const UpdateBox box = update_box(c.info);
        EXPECT_EQ(box.kind, c.kind);
        EXPECT_EQ(box.text, c.text);
    }
}

TEST_F(TrayUpdate, TheUpgradeStartsOnlyWhenTheUserSaysSo) {
    const struct {
        const char* why;
        std::uint32_t status;
        std::string body;
        // It is true even in the cases that offer no new version, so an upgrade started there
        // without asking would show in the process count.
        bool update;  // the user's answer to a new version
        std::vector<Kind> boxes;
        bool starts;
    } cases[] = {
        {"up to date", 200, R"({"version":"1.0.0"})", true, {Kind::up_to_date}, false},
        {"a new version, not now", 200, R"({"version":"1.1.0"})", false, {Kind::new_version}, false},
        {"a new version, now", 200, R"({"version":"1.1.0","notes":"x"})", true, {Kind::new_version}, true},
        {"nothing published", 404, "", true, {Kind::failed}, false},
        {"a server error", 500, "", true, {Kind::failed}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // SetUp runs once for the whole test, not for each case, so the fakes are cleared here or
        // the boxes and starts of earlier cases would add up.
        fakes::reset_http();
        fakes::processes = {};
        fakes::update_boxes = {};
        // Has to follow the assignment above, which replaces the whole fake and the answer with
        // it.
        fakes::update_boxes.update = c.update;
        publish(c.status, c.body);
        tray_update_check();
        EXPECT_EQ(kinds(), c.boxes);
        // An assertion rather than an expectation, because started[0] is read below and must
        // exist.
        ASSERT_EQ(fakes::processes.started.size(), c.starts ? 1u : 0u);
        if (c.starts) {
            const fakes::ProcessStart& start = fakes::processes.started[0];
            EXPECT_EQ(start.program, dir_ / "upgrade.exe");
            EXPECT_EQ(start.working_directory, dir_);
            EXPECT_TRUE(start.watched);
            // Exactly one deadline is recorded, so the start is waited on once, for upgrade_watch.
            EXPECT_EQ(fakes::processes.deadlines, std::vector{common::upgrade_watch});
        }
    }
    EXPECT_NE(std::find(fakes::http.calls.begin(), fakes::http.calls.end(), "open_session kirrin/1.0"),
              fakes::http.calls.end());  // the pet's own client
}

TEST_F(TrayUpdate, AnUpgradeThatCannotGoOnIsOneMoreBox) {
    publish(200, R"({"version":"1.1.0"})");
    fakes::update_boxes.update = true;
    // The scripted upgrade prints two lines. Only the one marked as an error reaches the box,
    // without its mark; the progress line is dropped.
    fakes::processes.watched = {0, true, 1, "正在查询最新版本 ...\n[错误] 升级失败：安装包签名校验失败\n"};
    tray_update_check();
    ASSERT_EQ(kinds(), (std::vector{Kind::new_version, Kind::failed}));
    EXPECT_EQ(fakes::update_boxes.shown[1].text, "升级失败：安装包签名校验失败");

    // The new version is still offered without the upgrade program; the failure box comes only
    // after the user has said yes.
    std::filesystem::remove(dir_ / "upgrade.exe");
    // The process fake is not reset and still holds the failed run above, so the text expected
    // below also shows that the missing file is reported instead of that output.
    fakes::update_boxes = {};
    fakes::update_boxes.update = true;
    fakes::reset_http();
    publish(200, R"({"version":"1.1.0"})");
    tray_update_check();
    ASSERT_EQ(kinds(), (std::vector{Kind::new_version, Kind::failed}));
    EXPECT_EQ(fakes::update_boxes.shown[1].text, "未找到升级程序：" + (dir_ / "upgrade.exe").string());
}

}  // namespace
