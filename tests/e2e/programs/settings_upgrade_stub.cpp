// Stands in for upgrade.exe in the settings end-to-end tests: records how it was
// started in upgrade_report.json beside itself, then exits.

#include <windows.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "common/exe_dir.h"
#include "common/file_io.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "common/wide_win32.h"

namespace {

std::string utf8(const wchar_t* units) { return common::utf16_to_utf8(common::utf16_units(units)); }

}  // namespace

int wmain() {
    wchar_t cwd[32768] = {};
    GetCurrentDirectoryW(32768, cwd);
    // A process started with CREATE_NO_WINDOW has no console at all.
    DWORD console_processes[4] = {};
    const DWORD attached = GetConsoleProcessList(console_processes, 4);

    common::json::Writer w;
    w.begin_object();
    w.key("cwd");
    w.string(utf8(cwd));
    w.key("command_line");
    w.string(utf8(GetCommandLineW()));
    w.key("console_processes");
    w.unsigned_integer(attached);
    w.key("console_window");
    w.boolean(GetConsoleWindow() != nullptr);
    w.end_object();
    // Whole or not at all: the test reads it as soon as it appears.
    const std::filesystem::path report = common::exe_dir() / "upgrade_report.json";
    std::filesystem::path partial = report;
    partial += ".part";
    if (!common::write_file(partial, w.text())) return 1;
    std::error_code renamed;
    std::filesystem::rename(partial, report, renamed);
    return renamed ? 1 : 0;
}
