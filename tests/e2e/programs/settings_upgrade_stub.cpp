// Stands in for upgrade.exe in the settings end-to-end tests: records how it was
// started in upgrade_report.json beside itself, then exits.

#include <windows.h>

#include <string>

#include "common/exe_dir.h"
#include "common/file_io.h"
#include "common/json_writer.h"
#include "common/text.h"

namespace {

std::string utf8(const wchar_t* units) {
    return common::utf16_to_utf8(reinterpret_cast<const char16_t*>(units));
}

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
    const auto written = common::write_file(common::exe_dir(".") / "upgrade_report.json", w.text());
    return written ? 0 : 1;
}
