// The settings window on Linux, for development and tests: the same shell over
// the Linux build of the web-view library (GTK 4, WebKitGTK 6.0), with the
// backend's system calls answered by the test doubles of the host build.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "common/autostart.h"
#include "common/owner.h"
#include "common/text.h"
#include "settings/autostart.h"
#include "settings/webview_library.h"
#include "settings/webview_shell.h"
#include "tests/fakes/common_fakes.h"
#include "tests/fakes/registry_fakes.h"

extern char** environ;

namespace {

struct FdTraits {
    using Native = int;
    static Native none() { return -1; }
    static bool is_none(Native fd) { return fd < 0; }
    static bool close(Native fd) { return ::close(fd) == 0; }
};
using Fd = common::Owner<FdTraits>;

// Runs bubblewrap the way WebKit's web process needs it (a new mount namespace
// over /) and returns what it said when that fails, or nothing when it works.
// It fails where / is not a mount point of its own, as in a plain chroot.
std::optional<std::string> sandbox_failure() {
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0) return std::nullopt;
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, read_end.get());
    std::array<char*, 6> argv{const_cast<char*>("bwrap"), const_cast<char*>("--ro-bind"), const_cast<char*>("/"),
                              const_cast<char*>("/"),     const_cast<char*>("true"),      nullptr};
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, "bwrap", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    write_end.close();
    if (spawned != 0) return "bwrap: " + std::error_code(spawned, std::generic_category()).message();

    std::string said;
    std::array<char, 512> chunk{};
    for (ssize_t n; (n = read(read_end.get(), chunk.data(), chunk.size())) > 0;) {
        said.append(chunk.data(), static_cast<std::size_t>(n));
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return std::nullopt;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return std::nullopt;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    return said.empty() ? "bwrap ended with status " + std::to_string(status) : said;
}

// WebKitGTK cannot start its web process without the sandbox unless told to do
// without it; only then, and saying so.
void do_without_sandbox_where_it_cannot_start() {
    if (std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS") != nullptr) return;
    const std::optional<std::string> failure = sandbox_failure();
    if (!failure) return;
    std::cerr << "settings_shell: the web view's sandbox cannot start here (" << *failure
              << "); running the web view without it\n";
    setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 1);
}

}  // namespace

int main() {
    do_without_sandbox_where_it_cannot_start();
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::cerr << "运行设置程序失败：找不到程序自己的路径：" << ec.message() << '\n';
        return 1;
    }
    // The backend then finds its files (version, mappings.json) beside the shell,
    // and the switch has a Run key to write to.
    fakes::executable_path = executable;
    fakes::registry.keys[common::wide(common::RUN_SUBKEY)] = {};

    const std::filesystem::path library_path = executable.parent_path() / "libwebview-x64.so";
    common::Result<settings::webview::Library> library = settings::webview::load_library(library_path);
    if (!library) {
        std::cerr << library.error() << '\n';
        return 1;
    }
    if (common::Result<void> ran = settings::shell::run(library->api()); !ran) {
        std::cerr << "运行设置程序失败：" << ran.error() << '\n';
        return 1;
    }
    return 0;
}
