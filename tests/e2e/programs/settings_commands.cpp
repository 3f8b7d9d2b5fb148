// The settings backend as a console program, for the end-to-end tests: runs one
// command of the command surface through the real dispatch and platform files.
//
//   settings_commands COMMAND [ARGUMENTS-JSON]   the answer on standard output;
//                                                exit 0, or 3 when rejected
//   settings_commands --run-value                the value "Tovana" under the Run
//                                                key as the registry holds it:
//                                                {"type": n, "data": "<hex>"} or {"status": n}
//   settings_commands --launch PATH 0|1          common::start_detached with a console window (0) or
//                                                without one (1)
//
// The update server is the one named by KIRRIN_TEST_UPDATE_URL.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/exe_dir.h"
#include "common/json_value.h"
#include "common/json_writer.h"
#include "common/process.h"
#include "common/syserr.h"
#include "common/text.h"
#include "common/update_server.h"
#include "common/wide_win32.h"
#include "settings/commands.h"
#include "settings/update.h"

namespace common {

// In place of the built-in server: the test's own.
std::string_view update_base_url() {
    static const std::string url = [] {
        wchar_t buffer[2048] = {};
        const DWORD length = GetEnvironmentVariableW(L"KIRRIN_TEST_UPDATE_URL", buffer, 2048);
        return length > 0 && length < 2048 ? utf16_to_utf8(common::utf16_units(buffer))
                                           : std::string("http://127.0.0.1:1");
    }();
    return url;
}

}  // namespace common

namespace {

std::string utf8(const wchar_t* units) { return common::utf16_to_utf8(common::utf16_units(units)); }

// Binary: the bytes exactly, without the C runtime's line-break conversion.
void out(const std::string& bytes) {
    DWORD wrote = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), bytes.data(), static_cast<DWORD>(bytes.size()), &wrote, nullptr);
}

int usage() {
    std::fputs("usage: settings_commands COMMAND [ARGUMENTS-JSON] | --run-value | --launch PATH 0|1\n", stderr);
    return 2;
}

int run_value() {
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Run", 0,
                                   KEY_QUERY_VALUE, &key);
    DWORD type = 0;
    DWORD size = 0;
    std::vector<unsigned char> data;
    if (status == ERROR_SUCCESS) {
        status = RegQueryValueExW(key, L"Tovana", nullptr, &type, nullptr, &size);
        if (status == ERROR_SUCCESS) {
            data.resize(size);
            status = RegQueryValueExW(key, L"Tovana", nullptr, &type, data.data(), &size);
            data.resize(size);
        }
        RegCloseKey(key);
    }
    common::json::Writer w;
    w.begin_object();
    if (status != ERROR_SUCCESS) {
        w.key("status");
        w.unsigned_integer(static_cast<std::uint32_t>(status));
    } else {
        static constexpr char hex[] = "0123456789abcdef";
        std::string text;
        for (const unsigned char byte : data) {
            text += hex[byte >> 4];
            text += hex[byte & 0xF];
        }
        w.key("type");
        w.unsigned_integer(type);
        w.key("data");
        w.string(text);
    }
    w.end_object();
    out(w.take());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return usage();
    const std::wstring first = argv[1];
    if (first == L"--run-value") return argc == 2 ? run_value() : usage();
    if (first == L"--launch") {
        if (argc != 4) return usage();
        const common::ConsoleWindow console = std::wstring(argv[3]) == L"1" ? common::ConsoleWindow::hidden
                                                                            : common::ConsoleWindow::shown;
        const auto launched = common::start_detached(std::filesystem::path(argv[2]), common::exe_dir(), console);
        out(launched ? std::string("started") : common::win32_error_text(launched.error()));
        return launched ? 0 : 3;
    }
    if (argc > 3) return usage();
    const std::string arguments_text = argc == 3 ? utf8(argv[2]) : std::string("{}");
    const auto arguments = common::json::parse(arguments_text);
    if (!arguments) {
        std::fputs(("settings_commands: arguments: " + arguments.error() + "\n").c_str(), stderr);
        return 2;
    }
    const common::Result<std::string> answer = settings::dispatch(utf8(argv[1]), *arguments);
    out(answer ? *answer : answer.error());
    return answer ? 0 : 3;
}
