// The settings window on Linux, for development and tests: the same shell over
// the Linux build of the web-view library (GTK 4, WebKitGTK 6.0), with the
// backend's system calls answered by the test doubles of the host build.
#include <filesystem>
#include <iostream>
#include <system_error>

#include "common/text.h"
#include "settings/autostart.h"
#include "settings/webview_library.h"
#include "settings/webview_shell.h"
#include "tests/fakes/common_fakes.h"
#include "tests/fakes/settings_fakes.h"

int main() {
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) {
        std::cerr << "运行设置程序失败：找不到程序自己的路径：" << ec.message() << '\n';
        return 1;
    }
    // The backend then finds its files (version, mappings.json) beside the shell,
    // and the switch has a Run key to write to.
    fakes::executable_path = executable;
    fakes::registry.keys[common::wide(settings::RUN_SUBKEY)] = {};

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
