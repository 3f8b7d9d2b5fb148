// The pet program: start-up, the layered window and the main loop.
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/autostart.h"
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
#include "kirrin/fatal.h"
#include "kirrin/instance.h"
#include "kirrin/loop.h"
#include "kirrin/place.h"
#include "kirrin/state.h"
#include "kirrin/touch.h"
#include "kirrin/tray.h"
#include "kirrin/tray_update.h"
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
// What the person does to the pet with the pointer; fed here, read by the loop.
Touch TOUCH;

struct ArgumentsTraits {
    using Native = LPWSTR*;
    static Native none() { return nullptr; }
    static bool close(Native args) { return LocalFree(args) == nullptr; }
};

// Where the pet is: shown or hidden and paused or not (what the notification-area
// menu changes), and its remembered place; with the state the menu acts on and
// the message that brings the icon back. The window's user data points to it
// while the loop runs.
struct Whereabouts {
    PetState* state = nullptr;
    Presence presence;
    PlaceMemory place;
    std::uint32_t taskbar_created = 0;
    std::uint32_t bring_back = 0;  // a second start of the pet
    bool checking_update = false;  // the menu's update check is running
};

Whereabouts* whereabouts_of(HWND hwnd) {
    return reinterpret_cast<Whereabouts*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

void show_error(const std::string& text) {
    MessageBoxW(nullptr, common::wide_ptr(common::wide(text)), common::wide_ptr(common::wide("Kirrin")),
                MB_ICONERROR | MB_OK);
}

void open_settings() {
    const std::filesystem::path program = common::exe_dir() / "settings.exe";
    if (const common::SystemStatus started = common::start_detached(program, program.parent_path(),
                                                                    common::ConsoleWindow::shown);
        !started) {
        show_error("无法启动设置程序 " + common::path_text(program) + "：\n" +
                   common::win32_error_text(started.error()));
    }
}

// The check mark says whether the pet starts at log-on: a click turns it the other way.
void toggle_autostart() {
    if (const common::Result<std::string> done = common::set_autostart(!common::get_autostart()); !done) {
        show_error(done.error());
    }
}

void run_tray_command(Whereabouts& whereabouts, TrayCommand command) {
    switch (command) {
        case TrayCommand::open_settings: open_settings(); break;
        case TrayCommand::autostart: toggle_autostart(); break;
        case TrayCommand::check_update:
            if (!whereabouts.checking_update) {
                whereabouts.checking_update = start_tray_update_check(whereabouts.state->hwnd);
                if (!whereabouts.checking_update) show_error("检查更新失败：无法启动检查线程");
            }
            break;
        case TrayCommand::show_hide:
            toggle_hidden(whereabouts.presence, *whereabouts.state, now());
            show_window(whereabouts.state->hwnd, !whereabouts.presence.hidden);
            break;
        case TrayCommand::pause_resume: toggle_paused(whereabouts.presence, *whereabouts.state, now()); break;
        case TrayCommand::quit: PostQuitMessage(0); break;
        case TrayCommand::update: (void)start_upgrade(); break;
    }
}

// The tray icon's messages; false for every other message.
bool tray_message(Whereabouts& whereabouts, HWND hwnd, UINT message, LPARAM lparam) {
    if (message == TRAY_CALLBACK) {
        const UINT mouse = LOWORD(lparam);
        if (mouse == WM_RBUTTONUP || mouse == WM_LBUTTONUP) {
            const TrayFacts facts{common::get_autostart(), whereabouts.checking_update, waiting_update()};
            if (const auto command = show_tray_menu(hwnd, tray_menu(whereabouts.presence, facts))) {
                run_tray_command(whereabouts, *command);
            }
        }
        return true;
    }
    if (message == UPDATE_CHECK_DONE) {
        whereabouts.checking_update = false;
        return true;
    }
    if (whereabouts.taskbar_created != 0 && message == whereabouts.taskbar_created) {
        add_tray_icon(hwnd);  // Explorer restarted: the icon it had is gone
        return true;
    }
    return false;
}

// Where the pointer was when the message being handled was sent, in screen pixels.
Point message_point() {
    const DWORD at = GetMessagePos();
    return {static_cast<std::int16_t>(LOWORD(at)), static_cast<std::int16_t>(HIWORD(at))};
}

// The pointer moved over the body without a button: stroking, when an event
// watches for it, and then the window asks to be told when the pointer leaves.
void hovered(HWND hwnd, LPARAM lparam) {
    if (!TOUCH.watches_strokes) return;
    touch_hover(TOUCH, {static_cast<std::int16_t>(LOWORD(lparam)), static_cast<std::int16_t>(HIWORD(lparam))}, now());
    if (TOUCH.leave_asked) return;
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = hwnd;
    TOUCH.leave_asked = TrackMouseEvent(&track) != FALSE;
}

GestureMetrics gesture_metrics() {
    GestureMetrics m;
    m.drag_x = GetSystemMetrics(SM_CXDRAG);
    m.drag_y = GetSystemMetrics(SM_CYDRAG);
    m.double_click = std::chrono::milliseconds(GetDoubleClickTime());
    m.double_x = GetSystemMetrics(SM_CXDOUBLECLK);
    m.double_y = GetSystemMetrics(SM_CYDOUBLECLK);
    return m;
}

// A second start of the pet asks this one back; the answer tells it a pet heard.
std::optional<LRESULT> instance_message(Whereabouts& whereabouts, HWND hwnd, UINT message) {
    if (whereabouts.bring_back == 0 || message != whereabouts.bring_back) return std::nullopt;
    bring_back(whereabouts.presence, *whereabouts.state, now());
    show_window(hwnd, true);
    return BROUGHT_BACK;
}

LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (Whereabouts* whereabouts = whereabouts_of(hwnd)) {
        if (tray_message(*whereabouts, hwnd, message, lparam)) return 0;
        if (const std::optional<LRESULT> answer = instance_message(*whereabouts, hwnd, message)) return *answer;
    }
    switch (message) {
        case WM_KEYDOWN:
            if (LOWORD(wparam) == VK_ESCAPE) PostQuitMessage(0);
            return 0;
        case WM_RBUTTONUP:
        case WM_DESTROY: PostQuitMessage(0); return 0;
        case WM_LBUTTONDOWN:
            DRAG = {true, static_cast<std::int16_t>(LOWORD(lparam)), static_cast<std::int16_t>(HIWORD(lparam))};
            touch_press(TOUCH, message_point(), now());
            return 0;
        case WM_LBUTTONUP: touch_release(TOUCH, message_point(), now()); break;
        case WM_MOUSEMOVE:
            if ((wparam & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON)) == 0) hovered(hwnd, lparam);
            break;
        case WM_MOUSELEAVE: touch_leave(TOUCH); break;
        default: break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A pet that cannot start gives up its slot first: a start meanwhile runs as
// the session's pet rather than waiting for one that is going.
int startup_failure(Instance& instance, const std::string& text) {
    instance.reset();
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

void follow_drag(const PetState& state, Whereabouts& whereabouts) {
    if (!DRAG.active) return;
    POINT cursor{0, 0};
    if (GetAsyncKeyState(VK_LBUTTON) & 0x8000) {
        GetCursorPos(&cursor);
        SetWindowPos(static_cast<HWND>(state.hwnd), HWND_TOPMOST, cursor.x - DRAG.dx, cursor.y - DRAG.dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        touch_drag(TOUCH, {cursor.x, cursor.y}, now());
    } else {
        DRAG.active = false;
        remember_place(whereabouts.place, state.hwnd);
        // Released away from the body, where the window saw no WM_LBUTTONUP.
        GetCursorPos(&cursor);
        touch_release(TOUCH, {cursor.x, cursor.y}, now());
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

// Every pass does what is due and then waits for the next thing that can
// happen: what the pass says is next by itself (timer), a control request
// (wake-up), or a window message. A drag follows the cursor at the display's pace.
void run_loop(PetState& state, Whereabouts& whereabouts, std::optional<api::ApiHandle>& control, Waiter& waiter) {
    std::vector<std::uint8_t> buffer(IMAGE_BYTES, 0);
    const std::span<std::uint8_t, IMAGE_BYTES> image(buffer.data(), IMAGE_BYTES);
    const std::chrono::nanoseconds drag_period = display_period();
    const std::function<void()> show = [&state] { present(state); };
    Loop loop;
    WakeReason woke = WakeReason::message;
    for (;;) {
        // A wait that ended for the timer or a wake-up leaves any message that
        // came at the same time to the next wait, which then returns at once.
        if (woke == WakeReason::message && !dispatch_messages()) return;
        follow_drag(state, whereabouts);
        const PassInput input{standing_still(whereabouts.presence), DRAG.active, drag_period, &TOUCH};
        const Instant deadline = loop_pass(state, loop, input, control ? &*control : nullptr, image, show);
        woke = wait_until(waiter, deadline);
    }
}

int run() {
    const std::vector<std::string> args = arguments();
    // With a clip argument the pet runs beside the session's pet, as an artist's look at a clip.
    Instance instance;
    if (args.empty()) {
        instance = claim_instance();
        if (!instance) return 0;  // the running pet came back
    }
    common::Result<Mappings> loaded = load_mappings();
    if (!loaded) {
        return startup_failure(instance, "加载 mappings.json 失败：\n" + loaded.error() +
                                             "\n\n请确认 mappings.json 位于 kirrin.exe 同级目录或当前工作目录。");
    }
    Mappings mappings = std::move(loaded).value();
    const auto root = mappings.actions.find(mappings.root_action);
    if (root == mappings.actions.end()) {
        return startup_failure(instance, "mappings.json 的 actions 中缺少 root 动作「" + mappings.root_action + "」。");
    }
    start_update_check();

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
            instance,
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
    touch_setup(TOUCH, state.mappings, gesture_metrics());
    const std::shared_ptr<Waiter> waiter = make_waiter();
    if (!waiter) fatal_exit();
    std::optional<api::ApiHandle> control = api::start(state.current, [waiter] { raise_wakeup(*waiter); });

    Whereabouts whereabouts;
    whereabouts.state = &state;
    whereabouts.taskbar_created = taskbar_created_message();
    whereabouts.bring_back = bring_back_message();
    // Where it starts counts as stored: a pet never moved stores nothing, so one
    // that has no remembered place keeps following the default place.
    if (const std::optional<Rect> start = window_rect(state.hwnd)) {
        whereabouts.place.written = Point{start->left, start->top};
    }
    SetWindowLongPtrW(window.hwnd.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&whereabouts));
    add_tray_icon(window.hwnd.get());  // without a notification area, TaskbarCreated brings it later
    if (instance) publish_window(*instance, window.hwnd.get());

    run_loop(state, whereabouts, control, *waiter);
    remember_place(whereabouts.place, window.hwnd.get());
    remove_tray_icon(window.hwnd.get());
    SetWindowLongPtrW(window.hwnd.get(), GWLP_USERDATA, 0);
    if (control) api::release(*control);
    return 0;
}

}  // namespace
}  // namespace kirrin

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return kirrin::run(); }
