/*
 * Replaces the running pet by a fresh one: find its processes, stop each, then launch. The program
 * file is looked for first, so a missing one does not cost the user the pet that is running.
 */
#include "settings/restart.h"

#include "common/file_io.h"
#include "common/path_text.h"
#include "common/syserr.h"
#include "common/text.h"
#include "settings/mappings_io.h"
#include "settings/process.h"
#include "settings/update.h"

namespace settings {

common::Result<bool> restart_pet() {
    const std::filesystem::path pet = exe_dir() / "kirrin.exe";
    const std::string shown = common::path_text(pet);
    if (!common::entry_exists(pet)) return common::err("未找到桌宠程序：" + shown);
    const common::WideText image = common::wide(shown);
    const common::Result<std::vector<std::uint32_t>> running = processes_of_image(image);
    if (!running) return common::err("查找桌宠进程失败：" + running.error());
    for (const std::uint32_t pid : *running) {
        if (const common::SystemStatus stopped = stop_process(pid, image); !stopped) {
            return common::err("结束桌宠进程失败：" + common::win32_error_text(stopped.error()));
        }
    }
    KIRRIN_TRY(launch_exe(pet, true));
    // The list dates from before the stops, so it still tells whether a pet was running.
    return !running->empty();
}

}  // namespace settings
