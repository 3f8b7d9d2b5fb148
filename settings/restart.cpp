#include "settings/restart.h"

#include "common/exe_dir.h"
#include "common/file_io.h"
#include "common/path_text.h"
#include "common/process.h"
#include "common/syserr.h"

namespace settings {

namespace {

// Long enough for a terminated pet to let go of its port and files.
constexpr std::chrono::milliseconds stop_wait{5000};
constexpr std::string_view pet_program[] = {"kirrin.exe"};

}  // namespace

common::Result<bool> restart_pet() {
    const std::filesystem::path dir = common::exe_dir();
    const std::filesystem::path pet = dir / "kirrin.exe";
    const std::string shown = common::path_text(pet);
    if (!common::entry_exists(pet)) return common::err("未找到桌宠程序：" + shown);
    const auto running = common::programs_in_folder(pet_program, dir);
    if (!running) return common::err("查找桌宠进程失败：" + running.error());
    bool was_running = false;
    for (const common::FolderProgram& program : *running) {
        // One whose path cannot be read is not known to be this installation's.
        if (!program.image) continue;
        const auto stopped = common::stop_process(program.pid, *program.image, stop_wait);
        if (!stopped) return common::err("结束桌宠进程失败：" + common::win32_error_text(stopped.error().error));
        was_running = true;
    }
    if (const common::SystemStatus started = common::start_detached(pet, dir, common::ConsoleWindow::hidden);
        !started) {
        return common::err("启动 " + shown + " 失败：" + common::win32_error_text(started.error()));
    }
    return was_running;
}

}  // namespace settings
