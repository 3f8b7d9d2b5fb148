#include <windows.h>

#include "settings/process.h"

namespace settings {

static_assert(sizeof(STARTUPINFOW) == 104);

std::uint32_t create_process(const common::WideText& command_line, const common::WideText& working_directory,
                             bool no_console) {
    // CreateProcessW may write into the command line, so it gets a copy.
    common::WideText line = command_line;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, FALSE,
                        no_console ? CREATE_NO_WINDOW : 0, nullptr,
                        reinterpret_cast<const wchar_t*>(working_directory.c_str()), &startup, &process)) {
        return GetLastError();
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}

}  // namespace settings
