// The upgrade program's whole run over a scripted server, file system, digest
// and process list: its output byte for byte, and the order of its effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "common/path_text.h"
#include "common/update_server.h"
#include "tests/fakes/common_fakes.h"
#include "tests/fakes/file_size_limit.h"
#include "tests/fakes/http_fakes.h"
#include "tests/fakes/process_fakes.h"
#include "tests/fakes/upgrade_fakes.h"
#include "upgrade/upgrade.h"

namespace {

using common::StopFailure;
using common::StopStep;
using namespace std::string_literals;

// The fake server keeps its answers by request path, and this is the key for the version query.
const std::string latest_path = "/api/version/latest/kirrin";
// Binary, with a NUL byte: the download and the file keep every byte.
const std::string installer_bytes = "MZ\x90\x00 the installer"s;
// Its digest, as the fake BCrypt gives it.
const upgrade::system::Digest installer_digest = {0x0f, 0x1e, 0x2d, 0x3c, 0x4b, 0x5a, 0x69, 0x78, 0x87, 0x96, 0xa5,
                                                  0xb4, 0xc3, 0xd2, 0xe1, 0xf0, 0x00, 0x11, 0x22, 0x33, 0x44, 0x55,
                                                  0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
// The 32 bytes of installer_digest as 64 hex digits, two for each byte with leading zeros kept:
// 0x0f, 0x1e becomes "0f1e". The two spellings differ in letter case alone.
const std::string digest_lower = "0f1e2d3c4b5a69788796a5b4c3d2e1f000112233445566778899aabbccddeeff";
const std::string digest_upper = "0F1E2D3C4B5A69788796A5B4C3D2E1F000112233445566778899AABBCCDDEEFF";

// The rest is pasted in before the closing brace, so it must be empty or begin with its own comma.
// Nothing is escaped here: callers pass text that is already valid inside JSON.
std::string latest_json(std::string_view version, std::string_view rest) {
    return "{\"version\":\"" + std::string(version) + "\"" + std::string(rest) + "}";
}

// Begins with a comma so that it can follow another member. The name goes in raw, so a backslash
// needs escaping twice in the source: "..\\\\setup.exe" is ..\\setup.exe in the JSON and
// ..\setup.exe once parsed. The default id is the one serve_installer() answers for.
std::string setup_json(std::string_view name, std::string_view sha256, std::int64_t id = 42) {
    return ",\"setup\":{\"id\":" + std::to_string(id) + ",\"name\":\"" + std::string(name) + "\",\"sha256\":\"" +
           std::string(sha256) + "\"}";
}

// What the client opens for a download from the built-in server.
std::string download_request(std::int64_t id) {
    // The fake marks encrypted requests with a suffix, so the expected entry follows the scheme of
    // the built-in address instead of fixing one.
    const bool secure = common::update_base_url().rfind("https:", 0) == 0;
    return "open_request GET /api/version/download/" + std::to_string(id) + (secure ? " secure" : "");
}

class Upgrade : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::filesystem::path(::testing::TempDir()) /
                ("kirrin-upgrade-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(program_dir());
        std::filesystem::create_directories(temp());
        fakes::reset_http();
        fakes::system_messages.clear();
        fakes::reset_upgrade_system();
        fakes::processes.home = program_dir();
        fakes::upgrade_system.executable = program_dir() / "upgrade.exe";
        fakes::upgrade_system.temp = temp();
        fakes::upgrade_system.digests[installer_bytes] = installer_digest;
        installed("1.0.0\n");
    }
    void TearDown() override {
        std::filesystem::remove_all(root_);
        EXPECT_EQ(fakes::http.open_handles, 0);
    }

    // The blank and the Chinese characters are deliberate, since they make the output and the
    // working directory depend on correct path conversion.
    std::filesystem::path program_dir() const { return root_ / "Kirrin 桌宠"; }
    std::filesystem::path temp() const { return root_ / "temp"; }
    // The file name is the one publish_new() puts into the answer; the program saves the download
    // under the name the server gives.
    std::filesystem::path installer() const { return temp() / "kirrin-setup.exe"; }
    std::string dir_text() const { return common::path_text(program_dir()); }

    void installed(std::string_view version) { std::ofstream(program_dir() / "version") << version; }
    void serve_latest(std::string body, std::uint32_t status = 200) {
        fakes::http.answers[latest_path] = {status, {{std::move(body)}}};
    }
    // The id becomes the last part of the path, so it has to equal the id in setup_json() for the
    // download to be found.
    void serve_installer(std::string body = installer_bytes, std::uint32_t status = 200, std::int64_t id = 42) {
        fakes::http.answers["/api/version/download/" + std::to_string(id)] = {status, {{std::move(body)}}};
    }
    // Sets up the good case: version 1.1.0 with an installer that verifies. The digest is in
    // capitals by default while the program computes small letters, so the plain success test also
    // covers the comparison ignoring case. The notes are a raw JSON fragment with a leading comma,
    // or empty.
    void publish_new(std::string_view sha256 = digest_upper, std::string_view notes = ",\"notes\":\"修复若干问题\"") {
        serve_latest(latest_json("1.1.0", std::string(notes) + setup_json("kirrin-setup.exe", sha256)));
        serve_installer();
    }

    int run() { return upgrade::main_program(); }

    // Searches the log for the download path with any id. The log lasts until reset_http(), so a
    // loop that asks for each case must reset it in between.
    bool downloaded() const {
        const auto& calls = fakes::http.calls;
        return std::any_of(calls.begin(), calls.end(),
                           [](const std::string& c) { return c.find("/api/version/download/") != std::string::npos; });
    }
    std::vector<std::string> effects() const {  // what the program did besides writing text
        std::vector<std::string> out;
        for (const auto& e : fakes::upgrade_system.events) {
            // Calling rfind from position 0 tests for a prefix. Text written to either output is
            // dropped, while snapshots, stops, pauses, environment changes and starts stay in
            // their order.
            if (e.rfind("out ", 0) != 0 && e.rfind("err ", 0) != 0) out.push_back(e);
        }
        return out;
    }
    std::string head() const {  // the first four lines of every run
        // The version is fixed to the 1.0.0 that SetUp() installs, so a test with another
        // installed version has to spell these lines out itself.
        return "升级程序目录：" + dir_text() + "\n当前版本：1.0.0\n正在查询最新版本 ...\n";
    }

    std::filesystem::path root_;
};

TEST_F(Upgrade, UpToDateDoesNothingElse) {
    serve_latest(latest_json("1.0.0", setup_json("kirrin-setup.exe", digest_lower)));
    // The installer is on offer although it is not needed, so a missing download shows the
    // program's decision and not a lack of supply.
    serve_installer();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(fakes::upgrade_system.console_prepared);
    EXPECT_EQ(fakes::upgrade_system.out, head() + "已是最新版本（1.0.0），无需升级。\n");
    EXPECT_EQ(fakes::upgrade_system.err, "");
    EXPECT_FALSE(downloaded());
    EXPECT_EQ(effects(), std::vector<std::string>{});
}

TEST_F(Upgrade, ANewVersionIsDownloadedVerifiedAndStarted) {
    publish_new();
    std::ofstream(installer()) << "an older installer of the same name, longer than the new one";
    const std::string elsewhere = common::path_text(root_ / "other" / "settings.exe");
    fakes::processes.running = {
        {7, "explorer.exe"},
        {11, "settings.exe"},
        {12, "my-settings.exe"},
        {13, "tovana.exe"},
        {14, "SETTINGS.EXE"},
        {15, "settings.exe.bak"},
        {16, "Tovana.Exe"},
        {17, "kirrin.exe"},
        {.pid = 18, .exe_name = "settings.exe", .image = elsewhere},
        {.pid = 19, .exe_name = "kirrin.exe", .image = common::path_text(root_ / "kirrin.exe")},
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakes::upgrade_system.out, head() +
                                             "发现新版本：1.0.0 -> 1.1.0\n"
                                             "更新说明：修复若干问题\n"
                                             "下载安装包 kirrin-setup.exe ...\n"
                                             "安装包下载完成，SHA-256 校验通过（" +
                                             std::to_string(installer_bytes.size()) +
                                             " 字节）\n"
                                             "已结束进程 tovana.exe（PID 13）\n"
                                             "已结束进程 Tovana.Exe（PID 16）\n"
                                             "已结束进程 kirrin.exe（PID 17）\n"
                                             "已结束进程 settings.exe（PID 11）\n"
                                             "已结束进程 SETTINGS.EXE（PID 14）\n"
                                             "正在启动安装向导，请按提示完成安装 ...\n"
                                             "升级程序退出，安装向导将继续完成后续安装。\n");
    EXPECT_EQ(fakes::upgrade_system.err, "");

    std::ifstream file(installer(), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), installer_bytes);

    EXPECT_EQ(effects(), (std::vector<std::string>{"snapshot", "stop 13 10000", "stop 16 10000", "stop 17 10000",
                                                   "stop 11 10000", "stop 14 10000", "pause 500",
                                                   "env KIRRIN_RESTART_PET=1", "env KIRRIN_UPDATE_FROM=1.0.0",
                                                   "env KIRRIN_UPDATE_TO=1.1.0", "env KIRRIN_UPDATE_NOTES=修复若干问题",
                                                   "start " + common::path_text(installer())}));
    ASSERT_EQ(fakes::processes.started.size(), 1u);
    EXPECT_EQ(fakes::processes.started[0].program, installer());
    EXPECT_EQ(fakes::processes.started[0].working_directory, program_dir());
    EXPECT_EQ(fakes::processes.started[0].console, common::ConsoleWindow::shown);
    const auto& calls = fakes::http.calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), download_request(42)), calls.end());
}

TEST_F(Upgrade, NothingRunningStillPausesBeforeTheInstaller) {
    publish_new(digest_lower, "");
    EXPECT_EQ(run(), 0);
    // No pet stopped, no notes: the variables are removed, so that none can come
    // from whoever started this program.
    EXPECT_EQ(effects(),
              (std::vector<std::string>{"snapshot", "pause 500", "env KIRRIN_RESTART_PET=",
                                        "env KIRRIN_UPDATE_FROM=1.0.0", "env KIRRIN_UPDATE_TO=1.1.0",
                                        "env KIRRIN_UPDATE_NOTES=", "start " + common::path_text(installer())}));
}

TEST_F(Upgrade, AnInstallerThatCannotStartGivesThePetBack) {
    publish_new(digest_lower);
    fakes::processes.running = {{17, "kirrin.exe"}, {11, "settings.exe"}};
    fakes::processes.start_error = 193;
    EXPECT_EQ(run(), 1);
    // The old version is still installed, so its pet starts again; the settings window does not.
    ASSERT_EQ(fakes::processes.started.size(), 2u);
    EXPECT_EQ(fakes::processes.started[0].program, installer());
    EXPECT_EQ(fakes::processes.started[1].program, program_dir() / "kirrin.exe");
    EXPECT_EQ(fakes::processes.started[1].working_directory, program_dir());

    // When the pet was not running, nothing else starts.
    SetUp();
    publish_new(digest_lower);
    fakes::processes.running = {{11, "settings.exe"}};
    fakes::processes.start_error = 193;
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(fakes::processes.started.size(), 1u);
}

TEST_F(Upgrade, TheInstallerIsStreamedToItsFileAndHashedAsItComes) {
    std::string big;
    for (int i = 0; big.size() < 300000; ++i) big += "piece " + std::to_string(i) + " ";
    fakes::upgrade_system.digests[big] = installer_digest;
    publish_new(digest_lower);
    // Pieces of every size, across the client's 8,192-byte reads.
    std::vector<fakes::HttpChunk> chunks;
    for (std::size_t at = 0, size = 1; at < big.size(); at += size, size = size * 3 + 1) {
        chunks.emplace_back(big.substr(at, size));
    }
    fakes::http.answers["/api/version/download/42"] = {200, chunks};
    EXPECT_EQ(run(), 0) << fakes::upgrade_system.err;
    EXPECT_NE(fakes::upgrade_system.out.find("SHA-256 校验通过（" + std::to_string(big.size()) + " 字节）"),
              std::string::npos);
    std::ifstream file(installer(), std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    EXPECT_EQ(content.str(), big);
    // Never more than one read at a time went through.
    EXPECT_LE(fakes::upgrade_system.largest_hashed_piece, 8192u);
}

TEST_F(Upgrade, ADownloadThatStallsFailsAndLeavesNothing) {
    publish_new(digest_lower);
    fakes::processes.running = {{17, "kirrin.exe"}};
    // A byte every five seconds: each read comes within the time-outs, and the download would never end.
    std::vector<fakes::HttpChunk> trickle;
    for (int i = 0; i < 100; ++i) trickle.emplace_back("M", std::nullopt, false, std::chrono::seconds(5));
    fakes::http.answers["/api/version/download/42"] = {200, trickle};
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(fakes::upgrade_system.err, "[错误] 升级失败：下载安装包失败：接收数据停滞（60 秒内不足 65536 字节）\n");
    EXPECT_FALSE(std::filesystem::exists(installer()));
    EXPECT_TRUE(effects().empty());
    EXPECT_EQ(fakes::http.open_handles, 0);
}

TEST_F(Upgrade, DigestsMatchIgnoringCaseAndNothingElse) {
    // The third case joins a small-letter half to a capital half. Blanks are not trimmed and a
    // digest one digit short does not match. The seventh case changes just the last digit, f to 0,
    // so the comparison must reach the end. An empty digest is a mismatch and not a reason to skip
    // the check.
    const struct {
        std::string sha256;
        bool matches;
    } cases[] = {
        {digest_lower, true},
        {digest_upper, true},
        {digest_lower.substr(0, 32) + digest_upper.substr(32), true},
        {digest_lower + " ", false},
        {" " + digest_lower, false},
        {digest_lower.substr(1), false},
        {digest_lower.substr(0, 63) + "0", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(upgrade::digests_match(c.sha256, digest_lower), c.matches) << '"' << c.sha256 << '"';
    }
}

TEST_F(Upgrade, AMismatchDeletesTheInstallerAndStopsNothing) {
    fakes::processes.running = {{11, "settings.exe"}};
    for (const std::string& sha256 : {digest_lower + " ", std::string(64, 'a')}) {
        SCOPED_TRACE(sha256);
        fakes::upgrade_system.out.clear();
        fakes::upgrade_system.err.clear();
        fakes::upgrade_system.events.clear();
        publish_new(sha256);
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(fakes::upgrade_system.err, "[错误] 升级失败：安装包校验失败：期望 " + sha256 + "，实际 " +
                                                 digest_lower + "（已删除临时文件，未启动安装）\n");
        EXPECT_FALSE(std::filesystem::exists(installer()));
        EXPECT_EQ(effects(), std::vector<std::string>{});
        EXPECT_EQ(fakes::upgrade_system.out.find("安装包下载完成"), std::string::npos);
    }
}

TEST_F(Upgrade, NotesLineOnlyForNotesWithText) {
    // Absent, null and empty notes print no line, but a single blank counts as text and is
    // printed. The escaped line break in the last case is decoded by the JSON parser and comes out
    // as a real one, without indentation.
    const struct {
        const char* notes;
        const char* line;
    } cases[] = {
        {"", ""},
        {",\"notes\":null", ""},
        {",\"notes\":\"\"", ""},
        {",\"notes\":\" \"", "更新说明： \n"},
        {",\"notes\":\"第一行\\n第二行\"", "更新说明：第一行\n第二行\n"},
    };
    for (const auto& c : cases) {
        fakes::upgrade_system.out.clear();
        publish_new(digest_lower, c.notes);
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(fakes::upgrade_system.out,
                  head() + "发现新版本：1.0.0 -> 1.1.0\n" + c.line + "下载安装包 kirrin-setup.exe ...\n" +
                      "安装包下载完成，SHA-256 校验通过（" + std::to_string(installer_bytes.size()) + " 字节）\n" +
                      "正在启动安装向导，请按提示完成安装 ...\n升级程序退出，安装向导将继续完成后续安装。\n")
            << c.notes;
    }
}

// Errors before anything is downloaded: the message, and no effect at all.
TEST_F(Upgrade, RefusesAnswersItCannotUse) {
    // Printed once the answer is parsed and the version differs, before the setup entry is
    // examined. Errors about the setup therefore follow this line, while HTTP and JSON errors come
    // with nothing after the head.
    const std::string found = "发现新版本：1.0.0 -> 2.0\n";
    // Columns count bytes from 1 up to where the parser stood: {"notes":"x"} has 13, so the
    // missing version is noticed at its closing brace, column 13. In the case with a quote and a
    // control character the slash makes the name illegal; the message shows the decoded name with
    // its quote, tab and U+0001 escaped again, so it stays on one line.
    const struct {
        const char* why;
        std::uint32_t status;
        std::string body;
        std::string error;
        std::string after_head;  // output after the first three lines
    } cases[] = {
        {"setup null", 200, latest_json("2.0", ",\"setup\":null"), "版本 2.0 尚未发布安装包", found},
        {"setup absent", 200, latest_json("2.0", ",\"notes\":\"n\""), "版本 2.0 尚未发布安装包",
         found + "更新说明：n\n"},
        {"empty name", 200, latest_json("2.0", setup_json("", digest_lower)), "响应中的文件名非法：\"\"", found},
        {"slash", 200, latest_json("2.0", setup_json("dir/setup.exe", digest_lower)),
         "响应中的文件名非法：\"dir/setup.exe\"", found},
        {"backslash", 200, latest_json("2.0", setup_json("..\\\\setup.exe", digest_lower)),
         "响应中的文件名非法：\"..\\\\setup.exe\"", found},
        {"drive", 200, latest_json("2.0", setup_json("C:setup.exe", digest_lower)),
         "响应中的文件名非法：\"C:setup.exe\"", found},
        {"stream", 200, latest_json("2.0", setup_json("setup.exe:payload", digest_lower)),
         "响应中的文件名非法：\"setup.exe:payload\"", found},
        {"dot dot", 200, latest_json("2.0", setup_json("..", digest_lower)), "响应中的文件名非法：\"..\"", found},
        {"dot", 200, latest_json("2.0", setup_json(".", digest_lower)), "响应中的文件名非法：\".\"", found},
        {"quote and control", 200, latest_json("2.0", setup_json("a\\\"b\\t/\\u0001", digest_lower)),
         "响应中的文件名非法：\"a\\\"b\\t/\\u{1}\"", found},
        {"404", 404, latest_json("2.0", ""), "服务器返回 HTTP 404", ""},
        {"500", 500, "Internal Server Error", "服务器返回 HTTP 500", ""},
        {"not JSON", 200, "<html></html>", "版本响应 JSON 解析失败：expected value at line 1 column 1", ""},
        {"version missing", 200, "{\"notes\":\"x\"}",
         "版本响应 JSON 解析失败：missing field `version` at line 1 column 13", ""},
        {"version a number", 200, "{\"version\":2}",
         "版本响应 JSON 解析失败：invalid type: integer `2`, expected a string at line 1 column 12", ""},
        {"setup lacks sha256", 200, "{\"version\":\"2.0\",\"setup\":{\"id\":1,\"name\":\"s.exe\"}}",
         "版本响应 JSON 解析失败：missing field `sha256` at line 1 column 48", ""},
        {"id a fraction", 200, "{\"version\":\"2.0\",\"setup\":{\"id\":1.5,\"name\":\"s.exe\",\"sha256\":\"\"}}",
         "版本响应 JSON 解析失败：invalid type: floating point `1.5`, expected i64 at line 1 column 34", ""},
        {"id a string", 200, "{\"version\":\"2.0\",\"setup\":{\"id\":\"1\",\"name\":\"s.exe\",\"sha256\":\"\"}}",
         "版本响应 JSON 解析失败：invalid type: string \"1\", expected i64 at line 1 column 34", ""},
        {"an array", 200, "[]",
         "版本响应 JSON 解析失败：invalid type: sequence, expected struct Latest at line 1 column 0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fakes::upgrade_system.out.clear();
        fakes::upgrade_system.err.clear();
        // Also empties the call log, so that downloaded() speaks for this case alone.
        fakes::reset_http();
        serve_latest(c.body, c.status);
        // An installer is ready each time, so a program that went on despite the error would be
        // seen downloading it.
        serve_installer();
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(fakes::upgrade_system.err, "[错误] 升级失败：" + c.error + "\n");
        EXPECT_EQ(fakes::upgrade_system.out, head() + c.after_head);
        EXPECT_FALSE(downloaded());
        EXPECT_EQ(effects(), std::vector<std::string>{});
    }
}

TEST_F(Upgrade, ExtraKeysAreIgnoredAndNegativeIdsNameTheirDownload) {
    serve_latest(R"({"version":"1.1","x":{"y":[1]},"setup":{"sha256":")" + digest_lower +
                 R"(","z":null,"name":"kirrin-setup.exe","id":-3}})");
    // The sign is kept in the path: the id -3 asks for /api/version/download/-3.
    serve_installer(installer_bytes, 200, -3);
    EXPECT_EQ(run(), 0) << fakes::upgrade_system.err;
    const auto& calls = fakes::http.calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), download_request(-3)), calls.end());
}

TEST_F(Upgrade, InstallsWhateverDiffersFromTheInstalledText) {
    // The program compares the two texts and not their numbers. So 1.2 is replaced by 1.2.0 and
    // 2.0.0 by the lower 1.9.0, although the pet's own check would start nothing for either. An
    // empty version file is shown as empty, but a missing one as 0.0.0.
    const struct {
        std::optional<std::string> file;  // none: no version file
        std::string shown;
        std::string server;
    } cases[] = {
        {std::nullopt, "0.0.0", "0.0.1"},
        {"1.2", "1.2", "1.2.0"},      // numerically equal, written differently
        {"2.0.0", "2.0.0", "1.9.0"},  // lower
        {"", "", "0.0.0"},
        {"\xEF\xBB\xBF"
         "1.0",
         "\xEF\xBB\xBF"
         "1.0",
         "1.0"},  // the byte-order mark stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        std::filesystem::remove(program_dir() / "version");
        if (c.file) installed(*c.file);
        fakes::upgrade_system.out.clear();
        serve_latest(latest_json(c.server, setup_json("kirrin-setup.exe", digest_lower)));
        serve_installer();
        EXPECT_EQ(run(), 0);
        // Cut off where the download line begins, since the rest does not depend on the versions.
        EXPECT_EQ(fakes::upgrade_system.out.substr(0, fakes::upgrade_system.out.find("下载安装包")),
                  "升级程序目录：" + dir_text() + "\n当前版本：" + c.shown + "\n正在查询最新版本 ...\n发现新版本：" +
                      c.shown + " -> " + c.server + "\n");
    }
    std::filesystem::remove(program_dir() / "version");
    fakes::upgrade_system.out.clear();
    // The counterpart: a missing file reads as 0.0.0, which equals the server's text. The answer
    // has no setup entry, yet the run succeeds, so equality is decided before the setup is looked
    // at.
    serve_latest(latest_json("0.0.0", ""));
    EXPECT_EQ(run(), 0);
    EXPECT_NE(fakes::upgrade_system.out.find("已是最新版本（0.0.0），无需升级。\n"), std::string::npos);
}

TEST_F(Upgrade, FailuresAfterTheQuery) {
    const std::string setup_path = common::path_text(installer());
    const struct {
        const char* why;
        std::function<void()> arrange;
        std::string error;
        bool installer_left;
    } cases[] = {
        {"download 404", [this] { serve_installer("gone", 404); }, "下载安装包失败：服务器返回 HTTP 404", false},
        {"download cut off",
         [] {
             fakes::http.answers["/api/version/download/42"].body.push_back({"", {}, true});
         },
         "下载安装包失败：读取响应数据失败：0x80072EFE", false},
        {"no temporary directory", [] { fakes::upgrade_system.temp.reset(); },
         "获取临时目录失败：The system cannot find the path specified. (os error 3)", false},
        {"temporary directory missing", [this] { std::filesystem::remove_all(temp()); },
         "写入临时文件 " + setup_path + " 失败：No such file or directory (os error 2)", false},
        // The download is hashed as it comes: a failed hash leaves nothing half-checked behind.
        {"BCrypt fails",
         [] {
             fakes::upgrade_system.hash_failure = {upgrade::system::HashStep::hash_data, 0xC000000D};
         },
         "计算安装包 SHA-256 失败：BCryptHashData 失败（0xc000000d）", false},
        {"BCrypt cannot start a hash",
         [] {
             fakes::upgrade_system.hash_failure = {upgrade::system::HashStep::create_hash, 0xC0000017};
         },
         "计算安装包 SHA-256 失败：BCryptCreateHash 失败（0xc0000017）", false},
        {"BCrypt cannot finish",
         [] {
             fakes::upgrade_system.hash_failure = {upgrade::system::HashStep::finish_hash, 0xC0000023};
         },
         "计算安装包 SHA-256 失败：BCryptFinishHash 失败（0xc0000023）", false},
        {"no snapshot", [] { fakes::processes.list_error = "Access is denied. (0x80070005)"; },
         "创建进程快照失败：Access is denied. (0x80070005)", true},
        {"installer does not start", [] { fakes::processes.start_error = 193; },
         "启动 " + setup_path + " 失败：0x800700C1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetUp();
        publish_new(digest_lower);
        c.arrange();
        EXPECT_EQ(run(), 1);
        EXPECT_EQ(fakes::upgrade_system.err, "[错误] 升级失败：" + c.error + "\n");
        EXPECT_EQ(std::filesystem::exists(installer()), c.installer_left);
    }
}

TEST_F(Upgrade, AnInstallerCutShortByAFullDiskIsDeleted) {
    const std::string big(8192, 'M');
    // With a digest registered that matches the published one, a program that missed the write
    // error could not be stopped by a mismatch instead.
    fakes::upgrade_system.digests[big] = installer_digest;
    publish_new(digest_lower);
    // Takes the place of the answer that publish_new() set for the same id.
    serve_installer(big);
    int status = 0;
    {
        // The 8192 bytes cannot fit below this limit of 1000. The block ends the limit right after
        // the run, before the test goes on with its own work.
        const fakes::FileSizeLimit limit(1000);
        // Without the limit the run would simply succeed and the checks below would mislead, so
        // the test stops here.
        ASSERT_TRUE(limit.applied());
        status = run();
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(fakes::upgrade_system.err, "[错误] 升级失败：写入临时文件 " + common::path_text(installer()) +
                                             " 失败：File too large (os error 27)\n");
    EXPECT_FALSE(std::filesystem::exists(installer()));
    EXPECT_TRUE(effects().empty());
}

TEST_F(Upgrade, ASnapshotFailureStopsBeforeAnyStopAndThePause) {
    publish_new(digest_lower);
    fakes::processes.running = {{11, "settings.exe"}};
    fakes::processes.list_error = "Access is denied. (0x80070005)";
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(effects(), std::vector<std::string>{"snapshot"});
}

TEST_F(Upgrade, ProcessesThatCannotBeStoppedAreWarningsOnly) {
    publish_new(digest_lower);
    fakes::processes.running = {
        {21, "settings.exe", StopFailure{StopStep::open, 5}},
        {22, "settings.exe", StopFailure{StopStep::terminate, 5}},
        {.pid = 24, .exe_name = "kirrin.exe", .lingers = true},
        {.pid = 25, .exe_name = "tovana.exe", .image_error = "Access is denied. (0x80070005)"},
        {23, "settings.exe"},
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(fakes::upgrade_system.err,
              "[警告] 读取 tovana.exe（PID 25）的程序路径失败：Access is denied. (0x80070005)\n"
              "[警告] 等待 kirrin.exe（PID 24）退出超时\n"
              "[警告] 打开 settings.exe（PID 21）失败：0x80070005\n"
              "[警告] 结束 settings.exe（PID 22）失败（错误码 5）\n");
    EXPECT_NE(fakes::upgrade_system.out.find("已结束进程 settings.exe（PID 23）\n正在启动安装向导"), std::string::npos);
    // The pet was not stopped, so the installer is not told to start it again.
    EXPECT_EQ(std::count(fakes::upgrade_system.events.begin(), fakes::upgrade_system.events.end(),
                         "env KIRRIN_RESTART_PET=1"),
              0);
    EXPECT_EQ(fakes::processes.started.size(), 1u);
}

TEST_F(Upgrade, ItsOwnPathMustHaveADirectory) {
    // Without a path of its own the program fails before its first line, so the normal output
    // stays empty.
    fakes::upgrade_system.executable.reset();
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(fakes::upgrade_system.err, "[错误] 升级失败：获取自身路径失败：Access is denied. (os error 5)\n");
    EXPECT_EQ(fakes::upgrade_system.out, "");

    fakes::upgrade_system.err.clear();
    // A bare file name has an empty parent path, which must be refused rather than taken as the
    // current directory.
    fakes::upgrade_system.executable = std::filesystem::path("upgrade.exe");
    EXPECT_EQ(run(), 1);
    EXPECT_EQ(fakes::upgrade_system.err, "[错误] 升级失败：自身路径无父目录\n");
    // The log was not reset between the two runs, so this covers both: neither reached the server.
    EXPECT_TRUE(fakes::http.calls.empty());
}

TEST(WizardNotes, HaveWindowsLineBreaksAndFitTheSetupProgram) {
    const std::size_t limit = upgrade::wizard_notes_limit;
    const std::string emoji = "\xF0\x9F\x90\xB1";  // U+1F431: two UTF-16 units
    std::string chinese;
    for (std::size_t i = 0; i < limit; ++i) chinese += "说";
    const struct {
        const char* why;
        std::string notes;
        std::string shown;
    } cases[] = {
        {"none", "", ""},
        {"line breaks of every kind", "a\nb\r\nc\rd\n", "a\r\nb\r\nc\r\nd\r\n"},
        {"exactly the limit", std::string(limit, 'x'), std::string(limit, 'x')},
        {"one over", std::string(limit + 1, 'x'), std::string(limit - 1, 'x') + "…"},
        {"Chinese, counted in characters", chinese, chinese},
        {"never half a surrogate pair", std::string(limit - 2, 'x') + emoji + "y", std::string(limit - 2, 'x') + "…"},
    };
    for (const auto& c : cases) EXPECT_EQ(upgrade::wizard_notes(c.notes), c.shown) << c.why;
}

TEST(Sha256File, WordsEachFailure) {
    // This test does not use the fixture, so it clears what earlier tests left in the shared fake.
    fakes::upgrade_system = {};
    const auto missing = std::filesystem::path(::testing::TempDir()) / "kirrin-no-such-installer.exe";
    EXPECT_EQ(upgrade::sha256_file(missing).error(),
              "读取 " + common::path_text(missing) + " 失败：No such file or directory (os error 2)");

    const auto file = std::filesystem::path(::testing::TempDir()) / "kirrin-sha256-input";
    std::ofstream(file) << "abc";
    // One case for each step of the hash, in the order of the steps. The status is printed in hex
    // without padding, so 0x103 stays three digits long.
    const struct {
        upgrade::system::HashStep step;
        std::uint32_t status;
        const char* text;
    } cases[] = {
        {upgrade::system::HashStep::open_provider, 0xC0000225, "BCryptOpenAlgorithmProvider 失败（0xc0000225）"},
        {upgrade::system::HashStep::create_hash, 0xC0000017, "BCryptCreateHash 失败（0xc0000017）"},
        {upgrade::system::HashStep::hash_data, 0x103, "BCryptHashData 失败（0x103）"},
        {upgrade::system::HashStep::finish_hash, 0xC0000023, "BCryptFinishHash 失败（0xc0000023）"},
    };
    for (const auto& c : cases) {
        fakes::upgrade_system.hash_failure = {c.step, c.status};
        EXPECT_EQ(upgrade::sha256_file(file).error(), c.text);
    }
    // The fault stays set until it is removed, and the successful hash below needs it gone.
    fakes::upgrade_system.hash_failure.reset();
    fakes::upgrade_system.digests["abc"] = installer_digest;
    EXPECT_EQ(upgrade::sha256_file(file).value(), digest_lower);
    std::filesystem::remove(file);
}

}  // namespace
