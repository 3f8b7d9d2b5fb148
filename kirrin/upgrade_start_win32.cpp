#include <windows.h>

#include "common/handle_win32.h"
#include "common/path_text.h"
#include "common/text.h"
#include "kirrin/upgrade_start.h"

namespace kirrin {

bool start_upgrade(const std::filesystem::path& program, const std::filesystem::path& working_directory) {
    std::string quoted = "\"";
    quoted += common::path_text(program);
    quoted += '"';
    common::WideText command = common::wide(quoted);
    const common::WideText directory = common::wide(common::path_text(working_directory));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(command.data()), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW, nullptr, reinterpret_cast<const wchar_t*>(directory.c_str()), &startup,
                        &info)) {
        return false;
    }
    // Not waited for: both handles close here.
    const common::Handle thread(info.hThread);
    const common::Handle process(info.hProcess);
    return true;
}

}  // namespace kirrin
