// The pet program: start-up, the layered window and the main loop.
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/handle_win32.h"
#include "common/owner.h"
#include "common/path_text.h"
#include "common/text.h"
#include "kirrin/api.h"
#include "kirrin/compose.h"
#include "kirrin/detect.h"
#include "kirrin/fatal.h"
#include "kirrin/state.h"
#include "kirrin/update.h"
#include "kirrin/video.h"

namespace kirrin {
namespace {

struct Drag {
    bool active = false;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};

std::optional<PetState> PET;
Drag DRAG;

struct WindowTraits {
    using Native = HWND;
    static Native none() { return nullptr; }
    static bool close(Native window) { return DestroyWindow(window) != 0; }
};

struct MemoryDcTraits {
    using Native = HDC;
    static Native none() { return nullptr; }
    static bool close(Native dc) { return DeleteDC(dc) != 0; }
};

struct BitmapTraits {
    using Native = HBITMAP;
    static Native none() { return nullptr; }
    static bool close(Native bitmap) { return DeleteObject(bitmap) != 0; }
};

struct ArgumentsTraits {
    using Native = LPWSTR*;
    static Native none() { return nullptr; }
    static bool close(Native args) { return LocalFree(args) == nullptr; }
};

const wchar_t* w(const common::WideText& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_KEYDOWN:
            if (LOWORD(wparam) == VK_ESCAPE) PostQuitMessage(0);
            return 0;
        case WM_RBUTTONUP:
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_LBUTTONDOWN:
            DRAG = {true, static_cast<std::int16_t>(LOWORD(lparam)), static_cast<std::int16_t>(HIWORD(lparam))};
            return 0;
        default:
            return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

int startup_failure(const std::string& text) {
    MessageBoxW(nullptr, w(common::wide(text)), w(common::wide("Kirrin 启动失败")), MB_ICONERROR | MB_OK);
    return 0;
}

// The program's arguments after its name, as the C runtime would split them.
std::vector<std::string> arguments() {
    int count = 0;
    const common::Owner<ArgumentsTraits> args(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> out;
    if (!args) return out;
    for (int i = 1; i < count; ++i) {
        out.push_back(common::utf16_to_utf8(reinterpret_cast<const char16_t*>(args.get()[i])));
    }
    return out;
}

// Sleeps of a few milliseconds that do not round up to the 15.6 ms system tick
// (a high-resolution timer, Windows 10 1803 and later; plain Sleep elsewhere).
constexpr DWORD HIGH_RESOLUTION_TIMER = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

class Sleeper {
public:
    Sleeper() : timer_(CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION_TIMER, TIMER_ALL_ACCESS)) {}

    void sleep_ms(int ms) {
        LARGE_INTEGER due{};
        due.QuadPart = -static_cast<LONGLONG>(ms) * 10'000;  // relative, in 100 ns
        if (timer_ && SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) {
            WaitForSingleObject(timer_.get(), INFINITE);
        } else {
            Sleep(static_cast<DWORD>(ms));
        }
    }

private:
    common::Handle timer_;
};

// Member order matters: the memory DC goes before the bitmap selected into it.
struct Window {
    common::Owner<WindowTraits> hwnd;
    common::Owner<BitmapTraits> bitmap;
    common::Owner<MemoryDcTraits> mem_dc;
    std::uint8_t* bits = nullptr;
};

Window create_window() {
    const HINSTANCE module = GetModuleHandleW(nullptr);
    if (module == nullptr) fatal_exit();
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    if (arrow == nullptr) fatal_exit();
    const common::WideText class_name = common::wide("KirrinWnd");
    WNDCLASSW wc{};
    wc.lpfnWndProc = wnd_proc;
    wc.hInstance = module;
    wc.hCursor = arrow;
    wc.lpszClassName = w(class_name);
    RegisterClassW(&wc);  // a failure shows as the window failing below

    const int screen_w = GetSystemMetrics(SM_CXSCREEN);
    const int screen_h = GetSystemMetrics(SM_CYSCREEN);
    Window window;
    window.hwnd.reset(CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE,
                                      w(class_name), w(common::wide("Kirrin")), WS_POPUP | WS_VISIBLE,
                                      screen_w - 270, screen_h - 290, WINDOW_SIZE, WINDOW_SIZE, nullptr,
                                      nullptr, module, nullptr));
    if (!window.hwnd) fatal_exit();

    window.mem_dc.reset(CreateCompatibleDC(nullptr));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = WINDOW_SIZE;
    info.bmiHeader.biHeight = -static_cast<LONG>(WINDOW_SIZE);  // rows run top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    window.bitmap.reset(CreateDIBSection(window.mem_dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!window.bitmap || bits == nullptr) fatal_exit();
    SelectObject(window.mem_dc.get(), window.bitmap.get());
    window.bits = static_cast<std::uint8_t*>(bits);
    return window;
}

void present(const PetState& state) {
    SIZE size{WINDOW_SIZE, WINDOW_SIZE};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(static_cast<HWND>(state.hwnd), nullptr, nullptr, &size,
                        static_cast<HDC>(state.mem_dc), &source, 0, &blend, ULW_ALPHA);
}

void follow_drag(const PetState& state) {
    if (!DRAG.active) return;
    if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) {
        POINT cursor{0, 0};
        GetCursorPos(&cursor);
        SetWindowPos(static_cast<HWND>(state.hwnd), HWND_TOPMOST, cursor.x - DRAG.dx, cursor.y - DRAG.dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        DRAG.active = false;
    }
}

bool frame_due(const PetState& state) {
    if (state.base_pts < 0) return true;
    const auto elapsed = now() - state.clip_clock;
    const double seconds = std::chrono::duration<double>(elapsed).count();
    return seconds * static_cast<double>(TICKS_PER_SECOND) >= static_cast<double>(state.next_pts - state.base_pts);
}

void run_loop(PetState& state, std::optional<api::ApiHandle>& control) {
    std::vector<std::uint8_t> buffer(IMAGE_BYTES, 0);
    const std::span<std::uint8_t, IMAGE_BYTES> image(buffer.data(), IMAGE_BYTES);
    Sleeper sleeper;
    for (;;) {
        MSG message;
        if (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) return;
            TranslateMessage(&message);
            DispatchMessageW(&message);
            continue;
        }
        follow_drag(state);
        sensor_poll_step(state, DRAG.active);
        if (control) {
            api::serve_requests(*control, state);
            api::publish_status(*control, state);
        }

        if (!frame_due(state)) {
            sleeper.sleep_ms(2);
            continue;
        }
        std::optional<DecodedFrame> frame = read_frame(state);
        if (!frame) {
            sleeper.sleep_ms(5);
            continue;
        }
        if (state.base_pts < 0) {
            state.base_pts = frame->pts;
            state.clip_clock = now();
        }
        compose_frame(frame->pixels, frame->width, frame->height, image);
        std::memcpy(state.dib_bits, buffer.data(), IMAGE_BYTES);
        present(state);
        state.next_pts = frame->pts + state.frame_interval;
        apply_walk_motion(state, frame->pts);
    }
}

int run() {
    common::Result<Mappings> loaded = load_mappings();
    if (!loaded) {
        return startup_failure("加载 mappings.json 失败：\n" + loaded.error() +
                               "\n\n请确认 mappings.json 位于 kirrin.exe 同级目录或当前工作目录。");
    }
    Mappings mappings = std::move(loaded).value();
    const auto root = mappings.actions.find(mappings.root_action);
    if (root == mappings.actions.end()) {
        return startup_failure("mappings.json 的 actions 中缺少 root 动作「" + mappings.root_action + "」。");
    }
    start_update_check();

    const std::vector<std::string> args = arguments();
    std::unordered_map<std::string, common::WideText> clip_paths;
    for (const auto& [name, action] : mappings.actions) {
        clip_paths[name] = common::wide(common::path_text(action_video_path(action.file)));
    }
    std::string root_display = common::path_text(action_video_path(root->second.file));
    if (!args.empty()) {
        clip_paths[mappings.root_action] = common::wide(args[0]);
        root_display = args[0];
    }

    const Window window = create_window();
    common::Result<Decoder> decoder = open_reader(clip_paths[mappings.root_action]);
    if (!decoder) {
        return startup_failure(
            "无法打开基准视频文件：\n" + root_display +
            "\n\n默认读取 assets/ 目录下各动作的拼帧裸流（exe 同级或工作目录，可用 scripts/ 下转换脚本生成），"
            "\n也可命令行指定 root 动作视频路径：kirrin.exe <视频.h265>"
            "\n\nHEVC 解码由 exe 同级的 libde265.dll 提供，请确认其存在。\n\n错误详情：" +
            decoder.error());
    }
    const std::int64_t interval = frame_interval_for(fps_for(mappings, mappings.root_action));

    PET.emplace();
    PetState& state = *PET;
    state.last_poll = now();
    state.clip_clock = now();
    state.current = mappings.root_action;
    state.mappings = std::move(mappings);
    state.decoder = std::move(decoder).value();
    state.clip_paths = std::move(clip_paths);
    state.hwnd = window.hwnd.get();
    state.mem_dc = window.mem_dc.get();
    state.dib_bits = window.bits;
    state.frame_interval = interval;
    std::optional<api::ApiHandle> control = api::start(state.current);

    run_loop(state, control);
    if (control) api::release(*control);
    return 0;
}

}  // namespace
}  // namespace kirrin

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return kirrin::run(); }
