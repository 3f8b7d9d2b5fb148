#pragma once
// Starting a program that is not waited for. Windows-only header, for the platform files.

#include <windows.h>

#include "common/handle_win32.h"
#include "common/syserr.h"
#include "common/wide_win32.h"

namespace common {

// CreateProcessW of command_line (a copy: the call may write into it) with
// flags, in working_directory (null: the caller's), the caller's environment,
// no inherited handles; the process and thread handles close at once. The
// error is the thread's last error.
inline SystemStatus start_process(WideText command_line, const wchar_t* working_directory, DWORD flags) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, wide_ptr(command_line), nullptr, nullptr, FALSE, flags, nullptr, working_directory,
                        &startup, &info)) {
        return fail(static_cast<std::uint32_t>(GetLastError()));
    }
    const Handle thread(info.hThread);
    const Handle process(info.hProcess);
    return {};
}

}  // namespace common
