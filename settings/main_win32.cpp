// settings.exe: the settings window. What stops it from opening is told to the
// user in a message box, and the program then ends with status 1.
//   settings.exe                    the window
//   settings.exe PACKAGE.kirrin     the window on its 角色 page, installing the package
//                                   (the file association's command)
//   settings.exe --install-shipped  no window: the installation folder's
//                                   characters\*.kirrin into the user's library (the
//                                   setup program's step); status 1 when one failed
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "common/exe_dir.h"
#include "common/file_io.h"
#include "common/path_text.h"
#include "kirrin/library.h"
#include "settings/characters.h"
#include "settings/webview_library.h"
#include "settings/webview_runtime.h"
#include "settings/webview_shell.h"

namespace {

constexpr char CAPTION[] = "Kirrin 桌宠设置";
constexpr char LIBRARY_NAME[] = "libwebview.dll";
constexpr wchar_t APP_ID[] = L"com.tovana.settings";

constexpr char VC_RUNTIME_ADDRESS[] = "https://aka.ms/vs/17/release/vc_redist.x64.exe";
constexpr char WEBVIEW2_ADDRESS[] = "https://developer.microsoft.com/microsoft-edge/webview2/";

// Hands back the exit status, so a caller can show the message and leave in one statement.
int fail(const std::string& text) {
    settings::runtime::show_error(CAPTION, text);
    return 1;
}

// The separator goes in front of a name once out holds something: {a, b} gives "a、b", a single
// name stands alone, and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) {
        if (!out.empty()) out += "、";
        out += name;
    }
    return out;
}

// The program's arguments after its name.
std::vector<std::wstring> arguments() {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::wstring> out;
    if (args == nullptr) return out;
    for (int i = 1; i < count; ++i) out.emplace_back(args[i]);
    LocalFree(args);
    return out;
}

int run() {
    const std::vector<std::wstring> args = arguments();
    if (!args.empty() && args[0] == L"--install-shipped") return kirrin::install_shipped_characters().empty() ? 0 : 1;
    if (!args.empty()) settings::set_opened_package(std::filesystem::path(args[0]));
    // The taskbar groups the window under the application's own identity.
    SetCurrentProcessExplicitAppUserModelID(APP_ID);

    std::error_code ec;
    const std::filesystem::path dir = std::filesystem::absolute(common::exe_dir(), ec);
    const std::filesystem::path library_path = dir / LIBRARY_NAME;

    if (!common::entry_exists(library_path)) {
        return fail("找不到网页视图组件 libwebview.dll：\n" + common::path_text(library_path) +
                    "\n\n设置窗口需要它才能打开。请重新安装 Kirrin 桌宠，或把 libwebview.dll 放回安装目录。");
    }
    common::Result<settings::webview::Library> library = settings::webview::load_library(library_path);
    if (!library) {
        const std::vector<std::string> missing = settings::runtime::missing_vc_runtime(dir);
        if (!missing.empty()) {
            return fail("无法加载网页视图组件 libwebview.dll：缺少 Microsoft Visual C++ 2015-2022 运行库（x64）的 " +
                        joined(missing) + "。\n\n请从微软官网下载并安装 Visual C++ 可再发行程序包（x64）：\n" +
                        VC_RUNTIME_ADDRESS + "\n安装后重新打开设置程序。");
        }
        return fail(library.error() + "\n\n请重新安装 Kirrin 桌宠。");
    }
    const std::optional<std::string> webview2 = settings::runtime::webview2_version();
    if (!webview2) {
        return fail(std::string("未找到 Microsoft Edge WebView2 运行时，设置窗口无法显示。\n\n"
                                "请从微软官网下载并安装 WebView2 运行时（常青版 Evergreen）：\n") +
                    WEBVIEW2_ADDRESS + "\n安装后重新打开设置程序。");
    }
    if (common::Result<void> ran = settings::shell::run(library->api()); !ran) {
        return fail("运行设置程序失败：" + ran.error() + "\n\n已找到的 WebView2 运行时版本：" + *webview2 +
                    "。如果问题一再出现，请重新安装 WebView2 运行时：\n" + WEBVIEW2_ADDRESS);
    }
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { return run(); }
