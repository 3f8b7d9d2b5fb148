// The settings window's shell over a plain Win32 window and message loop in
// place of the web view (which Wine lacks), for tests/e2e/settings_loop.test.py.
// At the loop's start the page's call ["run_update",{}] is made; every answer is
// written to standard output as "returned <id> <result>", and the answer to it
// ends the loop. The shell's own run_update starts upgrade.exe beside this
// program: a copy of this program, which then plays the upgrade program.
//
// As upgrade.exe: writes upgrade_started beside itself, waits until
// upgrade_go appears there, then writes an error line and ends with status 1.

#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "common/exe_dir.h"
#include "common/text.h"
#include "common/wide_win32.h"
#include "settings/webview_api.h"
#include "settings/webview_shell.h"

namespace {

namespace webview = settings::webview;

constexpr UINT START_MESSAGE = WM_APP + 1;
constexpr UINT DISPATCH_MESSAGE = WM_APP + 2;
constexpr wchar_t CLASS_NAME[] = L"KirrinSettingsLoopTest";
const std::string RUN_UPDATE_ID = "1";
constexpr char REFUSAL_LINE[] = "[错误] 升级失败：测试中的拒绝\n";

void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// ---- as upgrade.exe ---------------------------------------------------------

int play_upgrade(const std::filesystem::path& dir) {
    std::error_code ignored;
    std::FILE* started = _wfopen((dir / "upgrade_started").c_str(), L"wb");
    if (started == nullptr) return 2;
    std::fclose(started);
    // The test's word to end; bounded, so that a test that stops early leaves nothing behind.
    for (int i = 0; i < 6000 && !std::filesystem::exists(dir / "upgrade_go", ignored); ++i) Sleep(20);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), REFUSAL_LINE, sizeof REFUSAL_LINE - 1, &written, nullptr);
    return 1;
}

// ---- the stand-in for the web-view library -----------------------------------

struct Loop {
    HWND window = nullptr;
    std::map<std::string, std::pair<webview::BindCallback, void*>> bound;
};

Loop LOOP;

struct Dispatched {
    webview::DispatchCallback fn;
    void* arg;
};

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case START_MESSAGE: {
            const auto [fn, arg] = LOOP.bound.at("__kirrin_invoke");
            fn(RUN_UPDATE_ID.c_str(), R"(["run_update",{}])", arg);
            say("invoked\n");
            return 0;
        }
        case DISPATCH_MESSAGE: {
            const auto* dispatched = reinterpret_cast<Dispatched*>(lparam);
            dispatched->fn(&LOOP, dispatched->arg);
            delete dispatched;
            return 0;
        }
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

webview::Api win32_api() {
    webview::Api api;
    api.create = [](int, void*) -> webview::Instance {
        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = window_proc;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = CLASS_NAME;
        if (RegisterClassExW(&window_class) == 0) return nullptr;
        LOOP.window = CreateWindowExW(0, CLASS_NAME, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 320, 200,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (LOOP.window == nullptr) return nullptr;
        ShowWindow(LOOP.window, SW_SHOWNORMAL);
        return &LOOP;
    };
    api.destroy = [](webview::Instance) {
        if (IsWindow(LOOP.window)) DestroyWindow(LOOP.window);
        return webview::OK;
    };
    api.run = [](webview::Instance) {
        PostMessageW(LOOP.window, START_MESSAGE, 0, 0);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return webview::OK;
    };
    api.terminate = [](webview::Instance) {
        PostMessageW(LOOP.window, WM_CLOSE, 0, 0);
        return webview::OK;
    };
    // As the library does: from any thread, run on the window's.
    api.dispatch = [](webview::Instance, webview::DispatchCallback fn, void* arg) {
        auto* dispatched = new Dispatched{fn, arg};
        if (PostMessageW(LOOP.window, DISPATCH_MESSAGE, 0, reinterpret_cast<LPARAM>(dispatched))) return webview::OK;
        delete dispatched;
        return webview::Status{-1};
    };
    api.get_window = [](webview::Instance) -> void* { return LOOP.window; };
    api.set_title = [](webview::Instance, const char* title) {
        const common::WideText wide = common::wide(title);
        SetWindowTextW(LOOP.window, common::wide_ptr(wide));
        return webview::OK;
    };
    api.set_size = [](webview::Instance, int, int, webview::Hint) { return webview::OK; };
    api.set_html = [](webview::Instance, const char*) { return webview::OK; };
    api.init = [](webview::Instance, const char*) { return webview::OK; };
    api.bind = [](webview::Instance, const char* name, webview::BindCallback fn, void* arg) {
        LOOP.bound[name] = {fn, arg};
        return webview::OK;
    };
    api.return_result = [](webview::Instance, const char* id, int, const char* result) {
        say(std::string("returned ") + id + " " + result + "\n");
        if (id == RUN_UPDATE_ID) DestroyWindow(LOOP.window);
        return webview::OK;
    };
    return api;
}

}  // namespace

int wmain() {
    const std::filesystem::path dir = common::exe_dir();
    wchar_t own[32768] = {};
    GetModuleFileNameW(nullptr, own, 32768);
    if (_wcsicmp(std::filesystem::path(own).filename().c_str(), L"upgrade.exe") == 0) return play_upgrade(dir);

    const common::Result<void> ran = settings::shell::run(win32_api());
    if (!ran) {
        say("failed " + ran.error() + "\n");
        return 1;
    }
    say("closed\n");
    return 0;
}
