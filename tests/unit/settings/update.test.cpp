/*
 * Covers two jobs of the settings backend: turning the server's answer about the latest version
 * into the JSON the page receives, and starting the upgrade program and reporting how it went. The
 * first test hands responses straight to update_info and touches no files. The others run in the
 * fixture's temporary installation, where a test writes the version file or upgrade.exe it needs,
 * and starts are recorded in fakes::processes instead of running anything. The tables loop inside
 * a single test, so the fixture does not reset anything between rows and each loop has to clear
 * what the next row must not inherit.
 */
#include <gtest/gtest.h>

#include "common/update_server.h"
#include "settings/update.h"
#include "tests/unit/settings/settings_fixture.h"

using namespace settings;
using settings_tests::Installation;
namespace fs = std::filesystem;

namespace {

// Any status makes a successful Result here, since a 404 is still an answer that arrived; a
// request that never got through is passed as common::err instead.
common::Result<HttpResponse> answer(std::uint16_t status, std::string body) {
    return HttpResponse{status, std::move(body)};
}

// One case: the installed version and the request's outcome go in, one exact text comes out.
// Comparing the whole text also pins the order of the keys, the escaping and a null error on
// success.
struct Row {
    const char* name;
    std::string current;
    common::Result<HttpResponse> response;
    std::string json;  // the whole UpdateInfo as the page receives it
};

// Only status 200 gets its body read: the 201 and 404 rows carry version "9" and still leave
// latest empty. Versions are compared as text, so "1.2" against "1.2.0" needs an update, and so
// does a lower one. Notes that are not a string become empty without failing the answer. Parse
// errors count columns from 1: in {"version": "2.0"} x the object ends at column 18, so the stray
// x is at 20.
TEST(UpdateInfo, EveryOutcomeOfTheLatestVersionRequest) {
    const Row rows[] = {
        {"request failed", "1.2.3", common::err("发送请求失败（网络不可达）"),
         R"({"ok":false,"need_update":false,"current":"1.2.3","latest":"","notes":"","error":"网络不可用：发送请求失败（网络不可达）"})"},
        {"200, not JSON", "1.2.3", answer(200, "<html>"),
         R"({"ok":false,"need_update":false,"current":"1.2.3","latest":"","notes":"","error":"响应解析失败：expected value at line 1 column 1"})"},
        {"200, empty body", "1.2.3", answer(200, ""),
         R"({"ok":false,"need_update":false,"current":"1.2.3","latest":"","notes":"","error":"响应解析失败：EOF while parsing a value at line 1 column 0"})"},
        {"200, trailing characters", "1.2.3", answer(200, R"({"version": "2.0"} x)"),
         R"({"ok":false,"need_update":false,"current":"1.2.3","latest":"","notes":"","error":"响应解析失败：trailing characters at line 1 column 20"})"},
        {"200, no version", "1.2.3", answer(200, R"({"notes": "n", "Version": "2.0"})"),
         R"({"ok":false,"need_update":false,"current":"1.2.3","latest":"","notes":"","error":"服务器响应缺少版本号"})"},
        {"200, empty version", "1.2.3", answer(200, R"({"version": "", "notes": "n"})"),
         R"({"ok":false,"need_update":false,"current":"1.2.3","latest":"","notes":"","error":"服务器响应缺少版本号"})"},
        {"200, number version", "1.2.3", answer(200, R"({"version": 2})"),
         R"({"ok":false,"need_update":false,"current":"1.2.3","latest":"","notes":"","error":"服务器响应缺少版本号"})"},
        {"200, null version", "1.2.3", answer(200, R"({"version": null})"),
         R"({"ok":false,"need_update":false,"current":"1.2.3","latest":"","notes":"","error":"服务器响应缺少版本号"})"},
        {"200, version in a list", "1.2.3", answer(200, R"([{"version": "2.0"}])"),
         R"({"ok":false,"need_update":false,"current":"1.2.3","latest":"","notes":"","error":"服务器响应缺少版本号"})"},
        {"200, a bare string", "1.2.3", answer(200, R"("2.0")"),
         R"({"ok":false,"need_update":false,"current":"1.2.3","latest":"","notes":"","error":"服务器响应缺少版本号"})"},
        {"200, newer", "1.2.3", answer(200, R"({"version": "1.3.0", "notes": "修复了\n若干问题", "setup": {"id": 1}})"),
         R"({"ok":true,"need_update":true,"current":"1.2.3","latest":"1.3.0","notes":"修复了\n若干问题","error":null})"},
        {"200, the same", "1.2.3", answer(200, R"({"version": "1.2.3", "notes": "n"})"),
         R"({"ok":true,"need_update":false,"current":"1.2.3","latest":"1.2.3","notes":"n","error":null})"},
        {"200, texts differ though equal in number", "1.2", answer(200, R"({"version": "1.2.0"})"),
         R"({"ok":true,"need_update":true,"current":"1.2","latest":"1.2.0","notes":"","error":null})"},
        {"200, lower counts as another version", "2.0.0", answer(200, R"({"version": "1.9.0"})"),
         R"({"ok":true,"need_update":true,"current":"2.0.0","latest":"1.9.0","notes":"","error":null})"},
        {"200, server text not trimmed", "1.2", answer(200, R"({"version": "1.2 "})"),
         R"({"ok":true,"need_update":true,"current":"1.2","latest":"1.2 ","notes":"","error":null})"},
        {"200, notes null", "1", answer(200, R"({"version": "1", "notes": null})"),
         R"({"ok":true,"need_update":false,"current":"1","latest":"1","notes":"","error":null})"},
        {"200, notes a number", "1", answer(200, R"({"version": "2", "notes": 7})"),
         R"({"ok":true,"need_update":true,"current":"1","latest":"2","notes":"","error":null})"},
        {"404", "1.2.3", answer(404, R"({"version": "9"})"),
         R"({"ok":false,"need_update":false,"current":"1.2.3","latest":"","notes":"","error":"服务器尚未发布任何版本"})"},
        {"500", "1.2.3", answer(500, R"({"version": "9"})"),
         R"({"ok":false,"need_update":false,"current":"1.2.3","latest":"","notes":"","error":"服务器返回状态码 500"})"},
        {"201", "1.2.3", answer(201, R"({"version": "9"})"),
         R"({"ok":false,"need_update":false,"current":"1.2.3","latest":"","notes":"","error":"服务器返回状态码 201"})"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(to_json(update_info(row.current, row.response)), row.json) << row.name;
    }
}

// The fixture builds its directory name from suite and test name, so this suite gets directories
// of its own.
class UpdateCommands : public Installation {};

// A version file that is missing, blank or not UTF-8 reads as 0.0.0. Trimming takes the
// ideographic space U+3000 too, but a byte-order mark is no blank and stays part of the version.
TEST_F(UpdateCommands, CheckAsksTheLatestVersionEndpointWithTheInstalledVersion) {
    const struct {
        const char* name;
        std::optional<std::string> version_file;  // absent: no file
        std::string current;
    } cases[] = {
        {"trimmed", " \t1.2.3\r\n", "1.2.3"},
        {"no file", std::nullopt, "0.0.0"},
        {"blank file", " \n\u3000", "0.0.0"},
        {"not UTF-8", "1.\xFF", "0.0.0"},
        {"byte-order mark stays",
         "\xEF\xBB\xBF"
         "1.0",
         "\xEF\xBB\xBF"
         "1.0"},
    };
    for (const auto& c : cases) {
        // Without this the "no file" row would read the text left by the row before it.
        fs::remove(dir_ / "version");
        if (c.version_file) write(dir_ / "version", *c.version_file);
        std::vector<std::string> urls;
        // Stands in for the HTTP request. The URL is copied into a string because a view need not
        // outlive the call.
        const UpdateInfo info = check_update([&urls](std::string_view url) {
            urls.emplace_back(url);
            return answer(200, R"({"version": "1.2.3"})");
        });
        // Comparing the whole list also proves that exactly one request went out.
        EXPECT_EQ(urls, std::vector<std::string>{std::string(common::update_base_url()) + "/api/version/latest/kirrin"})
            << c.name;
        EXPECT_EQ(info.current, c.current) << c.name;
        // The server's answer is 1.2.3 in every row, so only the trimmed row is up to date.
        EXPECT_EQ(info.need_update, c.current != "1.2.3") << c.name;
    }
}

TEST_F(UpdateCommands, RunStartsTheUpgradeProgramWithoutAConsoleInTheInstallation) {
    // The start is faked, so the file has to exist but never has to run.
    write(dir_ / "upgrade.exe", "MZ");
    const CmdResult result = run_update();
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "已启动升级程序");
    // Must be an ASSERT: with nothing started, started[0] below would read past the end.
    ASSERT_EQ(fakes::processes.started.size(), 1u);
    const fakes::ProcessStart& start = fakes::processes.started[0];
    EXPECT_EQ(start.program, dir_ / "upgrade.exe");
    EXPECT_EQ(start.working_directory, dir_);
    EXPECT_EQ(start.console, common::ConsoleWindow::hidden);
    EXPECT_TRUE(start.watched);
    EXPECT_EQ(fakes::processes.output_caps, std::vector{settings::upgrade_output_cap});
}

// Only a program that ended with a nonzero exit code counts as a failure; one still running when
// the wait ends is reported as started. The message is the text after "[错误] ", without the line
// break and ignoring warning lines. With no such line the exit code is shown, unsigned: 3221225477
// would print as -1073741819 if it passed through a signed 32-bit type.
TEST_F(UpdateCommands, RunShowsWhatTheUpgradeProgramFailedWith) {
    write(dir_ / "upgrade.exe", "MZ");
    const std::string refusal = "升级失败：安装包签名校验失败：签名与发布者公钥不符（已删除临时文件，未启动安装）";
    // Made by a function: GCC 12 at -O3 takes the strings of designated
    // initializers in this table for uninitialized.
    const auto watched = [](bool ended, std::uint32_t exit_code, std::string output) {
        common::Watched w;
        w.ended = ended;
        w.exit_code = exit_code;
        w.output = std::move(output);
        return w;
    };
    const struct {
        const char* why;
        common::Watched watched;
        bool success;
        std::string message;
    } cases[] = {
        {"still running when the wait ends", watched(false, 0, "正在查询最新版本 ...\n"), true, "已启动升级程序"},
        {"up to date", watched(true, 0, "已是最新版本（1.0.0），无需升级。\n"), true, "已启动升级程序"},
        {"refused", watched(true, 1, "下载安装包 s.exe ...\n[错误] " + refusal + "\n"), false, refusal},
        {"after a warning",
         watched(true, 1, "[警告] 打开 x.exe（PID 3）失败：拒绝访问。\n[错误] 升级失败：服务器返回 HTTP 404\n"), false,
         "升级失败：服务器返回 HTTP 404"},
        {"no error line", watched(true, 3221225477u, "当前版本：1.0.0\n"), false,
         "升级程序异常退出（退出码 3221225477）"},
    };
    for (const auto& c : cases) {
        // Has to come before watched is set, since it replaces the whole fake; it also drops the
        // previous row's deadline, so the check below can expect exactly one.
        fakes::processes = {};
        fakes::processes.watched = c.watched;
        const CmdResult result = run_update();
        EXPECT_EQ(result.success, c.success) << c.why;
        EXPECT_EQ(result.message, c.message) << c.why;
        EXPECT_EQ(fakes::processes.deadlines, std::vector{settings::upgrade_watch}) << c.why;
    }
}

// The fixture creates no upgrade.exe, so the command finds none and must name the full path it
// looked for.
TEST_F(UpdateCommands, RunWithoutTheUpgradeProgramStartsNothing) {
    const CmdResult result = run_update();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "未找到升级程序：" + (dir_ / "upgrade.exe").string());
    EXPECT_TRUE(fakes::processes.started.empty());
}

// The Win32 error is shown as an HRESULT, 0x80070000 plus the code: 193 is 0xC1 and gives
// 0x800700C1. The system's text loses its line break and keeps %1 as it is.
TEST_F(UpdateCommands, AStartThatFailsGivesTheSystemsError) {
    write(dir_ / "upgrade.exe", "MZ");
    fakes::system_messages[0x800700C1u] = "%1 is not a valid Win32 application.\r\n";
    const struct {
        std::uint32_t error;
        std::string cause;
    } cases[] = {
        {193, "%1 is not a valid Win32 application. (0x800700C1)"},
        {5, "0x80070005"},  // no text from the system: the bare code
    };
    for (const auto& c : cases) {
        fakes::processes.start_error = c.error;
        const CmdResult result = run_update();
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, "启动 " + (dir_ / "upgrade.exe").string() + " 失败：" + c.cause);
    }
    // The fixture's reset does not cover these messages, so they would leak into later tests. The
    // loop uses EXPECT, which does not return early, so this line is reached after a failed check
    // too.
    fakes::system_messages.clear();
}

}  // namespace
