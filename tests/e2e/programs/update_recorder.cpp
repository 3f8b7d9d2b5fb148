// Stands in for upgrade.exe (started by the pet) and for an installer (started
// by the upgrade program): appends one JSON line to the file named by
// KIRRIN_TEST_RECORD with how it was started, then exits with status 0.
//
//   {"exe": its path, "command_line": …, "cwd": …, "console_window": bool}

#include <windows.h>

#include <cstdio>
#include <string>

#include "common/json_writer.h"
#include "common/text.h"
#include "common/wide_win32.h"

namespace {

std::string utf8(const wchar_t* text) { return common::utf16_to_utf8(common::utf16_units(text)); }

}  // namespace

int wmain() {
    wchar_t record[2048];
    const DWORD record_length = GetEnvironmentVariableW(L"KIRRIN_TEST_RECORD", record, 2048);
    if (record_length == 0 || record_length >= 2048) return 3;

    wchar_t exe[4096];
    const DWORD exe_length = GetModuleFileNameW(nullptr, exe, 4096);
    wchar_t cwd[4096];
    const DWORD cwd_length = GetCurrentDirectoryW(4096, cwd);
    if (exe_length == 0 || exe_length >= 4096 || cwd_length == 0 || cwd_length >= 4096) return 4;

    common::json::Writer line;
    line.begin_object();
    line.key("exe");
    line.string(utf8(exe));
    line.key("command_line");
    line.string(utf8(GetCommandLineW()));
    line.key("cwd");
    line.string(utf8(cwd));
    line.key("console_window");
    line.boolean(GetConsoleWindow() != nullptr);
    line.end_object();
    const std::string text = line.take() + "\n";

    // Appends whole lines, so two recorders never mix their output.
    const HANDLE file = CreateFileW(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 5;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == text.size() ? 0 : 6;
}
