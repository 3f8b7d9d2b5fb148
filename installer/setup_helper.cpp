#include "installer/setup_helper.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "common/path_text.h"
#include "common/process.h"
#include "common/syserr.h"
#include "upgrade/system.h"
#include "upgrade/upgrade.h"

namespace installer {
namespace {

namespace system = upgrade::system;

constexpr std::string_view pet_program = "kirrin.exe";
constexpr std::string_view stopped_programs[] = {pet_program, "settings.exe"};

}  // namespace

common::Result<bool> stop_installation(const std::filesystem::path& directory) {
    const auto programs = common::programs_in_folder(stopped_programs, directory);
    if (!programs) return common::err("创建进程快照失败：" + programs.error());
    bool pet_running = false;
    std::vector<std::string> failures;
    for (const common::FolderProgram& program : *programs) {
        const std::string who = upgrade::program_label(program);
        // One that cannot be read may be ours: its files could be in use.
        if (!program.image) {
            failures.push_back("读取 " + who + "的程序路径失败：" + program.image.error());
            continue;
        }
        const auto stopped = common::stop_process(program.pid, *program.image, upgrade::stop_wait);
        if (!stopped) {
            failures.push_back(upgrade::stop_failure_text(who, stopped.error()));
            continue;
        }
        if (*stopped != common::Stopped::ended) continue;
        system::write_out("已结束进程 " + who + "\n");
        if (common::same_file_name(program.exe_name, pet_program)) pet_running = true;
    }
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
