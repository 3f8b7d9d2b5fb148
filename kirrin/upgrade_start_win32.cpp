/*
 * Launches the upgrade program with its path in quotes, so that spaces do not split it, and
 * reduces the outcome to a bool, dropping the error code.
 */
#include <windows.h>

#include "common/path_text.h"
#include "common/process_win32.h"
#include "common/text.h"
#include "kirrin/upgrade_start.h"

namespace kirrin {

bool start_upgrade(const std::filesystem::path& program, const std::filesystem::path& working_directory) {
    std::string quoted = "\"";
    quoted += common::path_text(program);
    quoted += '"';
    const common::WideText directory = common::wide(common::path_text(working_directory));
    return common::start_process(common::wide(quoted), common::wide_ptr(directory), CREATE_NO_WINDOW).ok();
}

}  // namespace kirrin
