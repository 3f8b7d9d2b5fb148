/*
 * Carries out the helper's two commands: stopping the programs of one folder, and comparing two
 * files. run_helper picks the command by its name and argument count and turns the outcome into an
 * exit status. For a stop, processes are matched by name, then by the folder of their executable,
 * and each match is ended and waited for before the next is looked at.
 */
#include "installer/setup_helper.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/file_io.h"
#include "common/path_text.h"
#include "common/syserr.h"
#include "upgrade/system.h"
#include "upgrade/upgrade.h"

namespace installer {
namespace {

namespace system = upgrade::system;

constexpr std::string_view pet_program = "kirrin.exe";
constexpr std::string_view stopped_programs[] = {pet_program, "settings.exe"};
// A terminated process ends at once; a long wait only means its files stay in use.
constexpr std::chrono::milliseconds exit_timeout{10000};

// Stops one process and waits for it to end: what failed, if anything.
std::optional<std::string> stop_and_wait(const std::string& who, std::uint32_t pid) {
    const auto stop = system::stop_process(pid);
    // A failure to open the process is reported with the system's own text, any other with the
    // bare code. Either way the wait is skipped, since the process was not stopped.
    if (!stop && stop.error().step == system::StopStep::open) {
        return "打开 " + who + "失败：" + common::win32_error_text(stop.error().error);
    }
    if (!stop) return "结束 " + who + "失败（错误码 " + std::to_string(stop.error().error) + "）";
    if (!system::wait_for_exit(pid, exit_timeout)) return "等待 " + who + "退出超时";
    return std::nullopt;
}

}  // namespace

common::Result<bool> stop_installation(const std::filesystem::path& directory) {
    const std::string directory_text = common::path_text(directory);
    bool pet_running = false;
    std::vector<std::string> failures;
    for (const std::string_view name : stopped_programs) {
        // Each name gets a new snapshot, so the pass for settings.exe sees the processes as they
        // are after the kirrin.exe pass and its waits.
        const auto processes = system::list_processes();
        if (!processes) return common::err("创建进程快照失败：" + processes.error());
        for (const auto& process : *processes) {
            // Filtering by name first matters: an unreadable path counts as a failure below, and
            // unrelated processes must not cause one.
            if (!system::same_name_ignoring_case(process.exe_name, name)) continue;
            const auto image = system::image_path(process.pid);
            // One that cannot be read may be ours: its files could be in use.
            if (!image) {
                failures.push_back("读取 " + process.exe_name + "（PID " + std::to_string(process.pid) +
                                   "）的程序路径失败：" + image.error());
                continue;
            }
            if (!upgrade::lies_in_directory(*image, directory_text)) continue;
            const std::string who = process.exe_name + "（PID " + std::to_string(process.pid) + "）";
            if (auto failure = stop_and_wait(who, process.pid)) {
                // The loop goes on after a failure, so the other processes are still stopped and
                // one message can name every problem.
                failures.push_back(std::move(*failure));
                continue;
            }
            system::write_out("已结束进程 " + who + "\n");
            // Reached only once the process has ended.
            if (name == pet_program) pet_running = true;
        }
    }
    // A single failure turns the whole result into an error, even if a kirrin.exe was stopped.
    if (failures.empty()) return pet_running;
    std::string text = failures.front();
    for (std::size_t i = 1; i < failures.size(); ++i) text += "；" + failures[i];
    return common::err(text);
}

Comparison compare_files(const std::filesystem::path& a, const std::filesystem::path& b) {
    const auto first = common::read_file(a);
    const auto second = common::read_file(b);
    // Checked before the contents, so two unreadable files do not count as the same.
    if (!first || !second) return Comparison::unreadable;
    return *first == *second ? Comparison::same : Comparison::different;
}

int run_helper(std::span<const std::string> args) {
    if (args.size() == 2 && args[0] == "stop") {
        const auto stopped = stop_installation(common::path_from_utf8(args[1]));
        if (!stopped) {
            system::write_err("[错误] 无法结束正在运行的程序：" + stopped.error() + "\n");
            return failed;
        }
        // Tells the caller by exit status whether a kirrin.exe was stopped: 10 if so, 0 if not.
        return *stopped ? pet_was_running : pet_was_not_running;
    }
    if (args.size() == 3 && args[0] == "same") {
        switch (compare_files(common::path_from_utf8(args[1]), common::path_from_utf8(args[2]))) {
            case Comparison::same: return 0;
            case Comparison::different: return 1;
            case Comparison::unreadable: return 2;
        }
    }
    // An unknown command or a wrong number of arguments ends here.
    system::write_err("用法：setup_helper stop <目录> | setup_helper same <文件> <文件>\n");
    return failed;
}

}  // namespace installer
