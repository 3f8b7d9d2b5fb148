// The pet program: start-up, the layered window and the main loop.
#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/exe_dir.h"
#include "common/gdi_win32.h"
#include "common/handle_win32.h"
#include "common/owner.h"
#include "common/path_text.h"
#include "common/process.h"
#include "common/syserr.h"
#include "common/text.h"
#include "common/wide_win32.h"
#include "kirrin/api.h"
#include "kirrin/compose.h"
#include "kirrin/detect.h"
#include "kirrin/fatal.h"
#include "kirrin/place.h"
#include "kirrin/schedule.h"
#include "kirrin/stall.h"
#include "kirrin/state.h"
#include "kirrin/tray.h"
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

struct ArgumentsTraits {
    using Native = LPWSTR*;
    static Native none() { return nullptr; }
    static bool close(Native args) { return LocalFree(args) == nullptr; }
};

// What the notification-area menu and the remembered place need; the window's
// user data points to it while the loop runs.
struct Shell {
    PetState* state = nullptr;
    Presence presence;
    PlaceMemory place;
    std::uint32_t taskbar_created = 0;
};

Shell* shell_of(HWND hwnd) { return reinterpret_cast<Shell*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA)); }

void open_settings() {
    const std::filesystem::path program = common::exe_dir() / "settings.exe";
    if (const common::SystemStatus started = common::start_detached(program, program.parent_path(),
                                                                    common::ConsoleWindow::shown);
        !started) {
        const std::string text = "无法启动设置程序 " + common::path_text(program) + "：\n" +
                                 common::win32_error_text(started.error());
        MessageBoxW(nullptr, common::wide_ptr(common::wide(text)), common::wide_ptr(common::wide("Kirrin")),
                    MB_ICONERROR | MB_OK);
    }
}

void run_tray_command(Shell& shell, TrayCommand command) {
    switch (command) {
        case TrayCommand::open_settings: open_settings(); break;
        case TrayCommand::show_hide:
            toggle_hidden(shell.presence, *shell.state, now());
            show_window(shell.state->hwnd, !shell.presence.hidden);
            break;
        case TrayCommand::pause_resume: toggle_paused(shell.presence, *shell.state, now()); break;
        case TrayCommand::quit: PostQuitMessage(0); break;
        case TrayCommand::update: (void)start_upgrade(); break;
    }
}

// The tray icon's messages; false for every other message.
bool tray_message(Shell& shell, HWND hwnd, UINT message, LPARAM lparam) {
    if (message == TRAY_CALLBACK) {
        const UINT mouse = LOWORD(lparam);
        if (mouse == WM_RBUTTONUP || mouse == WM_LBUTTONUP) {
            if (const auto command = show_tray_menu(hwnd, tray_menu(shell.presence, waiting_update()))) {
                run_tray_command(shell, *command);
            }
        }
        return true;
    }
    if (shell.taskbar_created != 0 && message == shell.taskbar_created) {
        add_tray_icon(hwnd);  // Explorer restarted: the icon it had is gone
        return true;
    }
    return false;
}

LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (Shell* shell = shell_of(hwnd); shell != nullptr && tray_message(*shell, hwnd, message, lparam)) return 0;
    switch (message) {
        case WM_KEYDOWN:
            if (LOWORD(wparam) == VK_ESCAPE) PostQuitMessage(0);
            return 0;
        case WM_RBUTTONUP:
        case WM_DESTROY: PostQuitMessage(0); return 0;
        case WM_LBUTTONDOWN:
            DRAG = {true, static_cast<std::int16_t>(LOWORD(lparam)), static_cast<std::int16_t>(HIWORD(lparam))};
            return 0;
        default: return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

int startup_failure(const std::string& text) {
    MessageBoxW(nullptr, common::wide_ptr(common::wide(text)), common::wide_ptr(common::wide("Kirrin 启动失败")),
                MB_ICONERROR | MB_OK);
    return 0;
}

// The program's arguments after its name, as the C runtime would split them.
std::vector<std::string> arguments() {
    int count = 0;
    const common::Owner<ArgumentsTraits> args(CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> out;
    if (!args) return out;
    for (int i = 1; i < count; ++i) {
        out.push_back(common::utf16_to_utf8(common::utf16_units(args.get()[i])));
    }
    return out;
}

// Member order matters: the memory DC goes before the bitmap selected into it.
struct Window {
    common::Window hwnd;
    common::Bitmap bitmap;
    common::MemoryDc mem_dc;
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
    wc.lpszClassName = common::wide_ptr(class_name);
    RegisterClassW(&wc);  // a failure shows as the window failing below

    const Point place = start_position(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    Window window;
    window.hwnd.reset(CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE,
                                      common::wide_ptr(class_name), common::wide_ptr(common::wide("Kirrin")),
                                      WS_POPUP | WS_VISIBLE, place.x, place.y, WINDOW_SIZE, WINDOW_SIZE, nullptr,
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
    UpdateLayeredWindow(static_cast<HWND>(state.hwnd), nullptr, nullptr, &size, static_cast<HDC>(state.mem_dc), &source,
                        0, &blend, ULW_ALPHA);
}

void follow_drag(const PetState& state, Shell& shell) {
    if (!DRAG.active) return;
    if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) {
        POINT cursor{0, 0};
        GetCursorPos(&cursor);
        SetWindowPos(static_cast<HWND>(state.hwnd), HWND_TOPMOST, cursor.x - DRAG.dx, cursor.y - DRAG.dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    } else {
        DRAG.active = false;
        remember_place(shell.place, state.hwnd);
    }
}

// How often a drag moves the window: once per refresh of the display.
std::chrono::nanoseconds display_period() {
    int hz = 0;
    if (const HDC screen = GetDC(nullptr)) {
        hz = GetDeviceCaps(screen, VREFRESH);
        ReleaseDC(nullptr, screen);
    }
    if (hz <= 1) hz = 60;  // 0 and 1 mean "the hardware's default"
    return std::chrono::nanoseconds(1'000'000'000 / hz);
}

// False when the program is to end.
bool dispatch_messages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) return false;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

// What is on screen: the decoded picture it was composed from, and whether the
// window has been given a picture at all.
struct Shown {
    Picture source;
    bool on_screen = false;
};

// Shows the next frame when it is due. A picture equal to the last one is not
// composed again, and the window is updated only when the composed image
// differs from the one on screen. False when no clip gave a picture.
bool frame_step(PetState& state, Stall& stall, std::span<std::uint8_t, IMAGE_BYTES> image, Shown& shown) {
    if (!frame_due(state, now())) return true;
    Picture frame = next_frame(state, stall, now());
    if (!frame) return false;
    const std::int64_t pts = frame->pts;
    frame_shown(state, pts, now());
    const DecodedFrame* last = shown.on_screen ? shown.source.get() : nullptr;
    const bool same_picture = last &&
                              (last == frame.get() || (frame->width == last->width && frame->height == last->height &&
                                                       frame->pixels == last->pixels));
    if (!same_picture) {
        compose_frame(frame->pixels, frame->width, frame->height, image);
        if (!shown.on_screen || std::memcmp(state.dib_bits, image.data(), IMAGE_BYTES) != 0) {
            std::memcpy(state.dib_bits, image.data(), IMAGE_BYTES);
            present(state);
            shown.on_screen = true;
        }
        shown.source = std::move(frame);
    }
    apply_walk_motion(state, pts);
    return true;
}

// Every pass does what is due and then waits for the next thing that can
// happen: the next frame or sensor poll (timer), a control request (wake-up),
// or a window message. A drag follows the cursor at the display's pace. A pet
// that stands still (hidden, paused) or has no picture to show (stalled) waits
// for messages and requests, and for its next look at the root clip.
void run_loop(PetState& state, Shell& shell, std::optional<api::ApiHandle>& control, Waiter& waiter) {
    std::vector<std::uint8_t> buffer(IMAGE_BYTES, 0);
    const std::span<std::uint8_t, IMAGE_BYTES> image(buffer.data(), IMAGE_BYTES);
    const std::chrono::nanoseconds drag_period = display_period();
    Shown shown;
    Stall stall;
    bool primed = false;
    WakeReason woke = WakeReason::message;
    for (;;) {
        // A wait that ended for the timer or a wake-up leaves any message that
        // came at the same time to the next wait, which then returns at once.
        if (woke == WakeReason::message && !dispatch_messages()) return;
        follow_drag(state, shell);
        const bool still = standing_still(shell.presence);
        sensor_poll_step(state, DRAG.active || still);
        if (control) {
            api::serve_requests(*control, state);
            api::publish_status(*control, state);
        }
        const bool waiting = still || stalled(stall, state, now());
        const bool pictured = waiting || frame_step(state, stall, image, shown);
        // A clip that ended inside the frame step started the next action.
        if (control) api::publish_status(*control, state);
        // With the picture on screen there is time: the next one is decoded now,
        // and once, after the first, every action's first picture.
        // Not when no clip gave a picture: a stalled pet decodes nothing until
        // its next look.
        if (!waiting && pictured) {
            if (!primed && shown.on_screen) {
                prime_clips(state);
                primed = true;
            }
            decode_ahead(state);
        }

        Instant deadline = next_wake(state, DRAG.active || still);
        if (still) deadline = now() + std::chrono::seconds(1);
        if (waiting && !still && stall.retry_at) deadline = *stall.retry_at;
        if (!pictured) deadline = std::min(deadline, now() + std::chrono::milliseconds(5));
        if (DRAG.active) deadline = std::min(deadline, now() + drag_period);
        woke = wait_until(waiter, deadline);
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
    const std::shared_ptr<Waiter> waiter = make_waiter();
    if (!waiter) fatal_exit();
    std::optional<api::ApiHandle> control = api::start(state.current, [waiter] { raise_wakeup(*waiter); });

    Shell shell;
    shell.state = &state;
    shell.taskbar_created = taskbar_created_message();
    // Where it starts counts as stored: a pet never moved stores nothing, so one
    // that has no remembered place keeps following the default place.
    if (const std::optional<Rect> start = window_rect(state.hwnd)) {
        shell.place.written = Point{start->left, start->top};
    }
    SetWindowLongPtrW(window.hwnd.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&shell));
    add_tray_icon(window.hwnd.get());  // without a notification area, TaskbarCreated brings it later

    run_loop(state, shell, control, *waiter);
    remember_place(shell.place, window.hwnd.get());
    remove_tray_icon(window.hwnd.get());
    SetWindowLongPtrW(window.hwnd.get(), GWLP_USERDATA, 0);
    if (control) api::release(*control);
    return 0;
}

}  // namespace
}  // namespace kirrin

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return kirrin::run(); }
