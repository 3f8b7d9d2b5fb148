// The pet program: start-up, the layered window and the main loop.
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/autostart.h"
#include "common/exe_dir.h"
#include "common/file_io.h"
#include "common/gdi_win32.h"
#include "common/handle_win32.h"
#include "common/owner.h"
#include "common/path_text.h"
#include "common/process.h"
#include "common/syserr.h"
#include "common/text.h"
#include "common/wide_win32.h"
#include "kirrin/api.h"
#include "kirrin/character.h"
#include "kirrin/choice.h"
#include "kirrin/command_line.h"
#include "kirrin/compose.h"
#include "kirrin/fatal.h"
#include "kirrin/instance.h"
#include "kirrin/library.h"
#include "kirrin/loop.h"
#include "kirrin/place.h"
#include "kirrin/state.h"
#include "kirrin/switching.h"
#include "kirrin/touch.h"
#include "kirrin/tray.h"
#include "kirrin/tray_update.h"
#include "kirrin/update.h"
#include "kirrin/update_helper.h"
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

struct Window;

// Which character the pet plays and at what size, as the user chose them (the
// tray menu, or the settings program through the registry).
struct Wardrobe {
    std::string character = std::string(DEFAULT_CHARACTER);
    std::size_t mappings_digest = 0;
    std::optional<std::string> root_clip;  // the command line's, for every character
    std::uint32_t size = DEFAULT_SIZE;
    std::vector<InstalledCharacter> listed;  // as the tray menu last listed them
    std::shared_ptr<ChoiceWatch> watch;
    bool changed = false;  // the loop's record of the old character is to go
    bool resized = false;  // the window has a new size: the picture is to be composed anew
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
    Wardrobe wardrobe;
    Window* window = nullptr;
    RunningUpdateHelper update_helper;  // the start's update check, while it runs
};

void apply_size(Whereabouts& whereabouts, std::uint32_t percent);

void wore(Wardrobe& wardrobe, const OpenedCharacter& opened) {
    wardrobe.character = opened.id;
    wardrobe.mappings_digest = opened.mappings_digest;
}

// Plays the character of that id, at once and where the pet stands. One that
// will not open gives the default instead, with no box: the settings window
// says why. When the default will not open either, what plays stays.
void wear(Whereabouts& whereabouts, std::string_view id) {
    Wardrobe& wardrobe = whereabouts.wardrobe;
    common::Result<OpenedCharacter, OpenFailure> opened = open_character(id, wardrobe.root_clip);
    if (!opened && id != DEFAULT_CHARACTER) opened = open_character(DEFAULT_CHARACTER, wardrobe.root_clip);
    if (!opened) return;
    wore(wardrobe, *opened);
    take_character(*whereabouts.state, std::move(opened).value());
    touch_rewatch(TOUCH, whereabouts.state->mappings);
    wardrobe.changed = true;
}

std::string chosen_character() { return read_character_choice().value_or(std::string(DEFAULT_CHARACTER)); }

// The key changed: another character chosen, or the chosen one installed anew.
void follow_choices(Whereabouts& whereabouts) {
    const std::string wanted = chosen_character();
    const Wardrobe& wardrobe = whereabouts.wardrobe;
    apply_size(whereabouts, usable_size(read_size_choice()));
    if (wanted == wardrobe.character && mappings_digest(wanted) == wardrobe.mappings_digest) return;
    wear(whereabouts, wanted);
}

TrayChoices current_choices(Wardrobe& wardrobe) {
    wardrobe.listed = installed_characters();
    std::vector<std::string> names;
    std::size_t current = 0;
    for (std::size_t i = 0; i < wardrobe.listed.size(); ++i) {
        names.push_back(wardrobe.listed[i].info.name);
        if (wardrobe.listed[i].info.id == wardrobe.character) current = i;
    }
    return tray_choices(names, current, wardrobe.size);
}

void run_tray_pick(Whereabouts& whereabouts, const TrayPick& pick);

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

void run_tray_pick(Whereabouts& whereabouts, const TrayPick& pick) {
    Wardrobe& wardrobe = whereabouts.wardrobe;
    if (pick.command) run_tray_command(whereabouts, *pick.command);
    if (pick.character && *pick.character < wardrobe.listed.size()) {
        const std::string id = wardrobe.listed[*pick.character].info.id;
        write_character_choice(id);  // remembered; its watch then finds it worn already
        wear(whereabouts, id);
    }
    if (pick.size && *pick.size < SIZES.size()) {
        write_size_choice(SIZES[*pick.size]);
        apply_size(whereabouts, SIZES[*pick.size]);
    }
}

// The tray icon's messages; false for every other message.
bool tray_message(Whereabouts& whereabouts, HWND hwnd, UINT message, LPARAM lparam) {
    if (message == TRAY_CALLBACK) {
        const UINT mouse = LOWORD(lparam);
        if (mouse == WM_RBUTTONUP || mouse == WM_LBUTTONUP) {
            const TrayFacts facts{common::get_autostart(), whereabouts.checking_update, waiting_update()};
            const TrayChoices choices = current_choices(whereabouts.wardrobe);
            if (const auto pick = show_tray_menu(hwnd, tray_menu(whereabouts.presence, facts), choices)) {
                run_tray_pick(whereabouts, *pick);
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
// Without any, the shell (which splits them) is not loaded before the first picture.
std::vector<std::string> arguments() {
    const wchar_t* line = GetCommandLineW();
    if (!names_arguments(common::utf16_units(line))) return {};
    int count = 0;
    const common::Owner<ArgumentsTraits> args(CommandLineToArgvW(line, &count));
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

// A top-down 32-bit DIB section of side x side for the window's memory DC, in
// place of the one it had; false when the system gives none (the old one stays).
bool give_bitmap(Window& window, std::uint32_t side) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = static_cast<LONG>(side);
    info.bmiHeader.biHeight = -static_cast<LONG>(side);  // rows run top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(window.mem_dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) {
        if (bitmap != nullptr) DeleteObject(bitmap);
        return false;
    }
    SelectObject(window.mem_dc.get(), bitmap);  // the old one is out of the DC before it goes
    window.bitmap.reset(bitmap);
    window.bits = static_cast<std::uint8_t*>(bits);
    return true;
}

// The window becomes round(210 x percent) square, its feet where they were; its
// picture is composed again at the new size by the loop.
void apply_size(Whereabouts& whereabouts, std::uint32_t percent) {
    Wardrobe& wardrobe = whereabouts.wardrobe;
    PetState& state = *whereabouts.state;
    percent = usable_size(percent);
    if (percent == wardrobe.size || whereabouts.window == nullptr) return;
    const std::uint32_t side = window_side(percent);
    if (!give_bitmap(*whereabouts.window, side)) return;
    const Rect rect = window_rect(state.hwnd).value_or(Rect{});
    const Point at = resized_position({rect.left, rect.top}, state.side, side);
    const auto extent = static_cast<int>(side);
    SetWindowPos(static_cast<HWND>(state.hwnd), HWND_TOPMOST, at.x, at.y, extent, extent,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    state.side = side;
    state.size_percent = percent;
    state.dib_bits = whereabouts.window->bits;
    wardrobe.size = percent;
    wardrobe.resized = true;
    remember_place(whereabouts.place, state.hwnd);
}

Window create_window(std::uint32_t side) {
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

    const Point place = start_position(GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), side);
    Window window;
    const auto extent = static_cast<int>(side);
    window.hwnd.reset(CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE,
                                      common::wide_ptr(class_name), common::wide_ptr(common::wide("Kirrin")),
                                      WS_POPUP | WS_VISIBLE, place.x, place.y, extent, extent, nullptr, nullptr, module,
                                      nullptr));
    if (!window.hwnd) fatal_exit();

    window.mem_dc.reset(CreateCompatibleDC(nullptr));
    if (!give_bitmap(window, side)) fatal_exit();
    return window;
}

void present(const PetState& state) {
    SIZE size{static_cast<LONG>(state.side), static_cast<LONG>(state.side)};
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

// The update check's answer, once its process has ended.
void follow_update_helper(RunningUpdateHelper& helper, Waiter& waiter) {
    const std::optional<std::string> output = update_helper_output(*helper);
    if (!output) return;
    stop_waking_for(waiter, update_helper_signal(*helper));
    helper.reset();
    if (const std::optional<std::string> latest = latest_from_helper(*output)) take_latest_version(*latest);
}

// Every pass does what is due and then waits for the next thing that can
// happen: what the pass says is next by itself (timer), a control request
// (wake-up), a change of the user's choices or the update check's end (the
// watched events), or a window message.
// A drag follows the cursor at the display's pace.
// after_first: what starts once the first pass has put the first picture on screen.
void run_loop(PetState& state, Whereabouts& whereabouts, std::optional<api::ApiHandle>& control, Waiter& waiter,
              std::function<void()> after_first) {
    std::vector<std::uint8_t> buffer(std::size_t{state.side} * state.side * 4, 0);
    const std::chrono::nanoseconds drag_period = display_period();
    const std::function<void()> show = [&state] { present(state); };
    Loop loop;
    loop.outlines.kept = running_under_wine();
    WakeReason woke = WakeReason::message;
    for (;;) {
        // A wait that ended for the timer or a wake-up leaves any message that
        // came at the same time to the next wait, which then returns at once.
        if (woke == WakeReason::message && !dispatch_messages()) return;
        follow_drag(state, whereabouts);
        const PassInput input{standing_still(whereabouts.presence), DRAG.active, drag_period, &TOUCH};
        Wardrobe& wardrobe = whereabouts.wardrobe;
        // What the wait watches is looked at only when it ended the wait: each look
        // is a round trip to the wine server, which every frame would pay.
        if (woke == WakeReason::watched) {
            if (wardrobe.watch && choices_changed(*wardrobe.watch)) follow_choices(whereabouts);
            if (whereabouts.update_helper) follow_update_helper(whereabouts.update_helper, waiter);
        }
        const bool switched = std::exchange(wardrobe.changed, false);
        if (switched) {
            loop.stall = {};
            loop.primed = false;  // the new character's first pictures, after its first one
        }
        if (std::exchange(wardrobe.resized, false)) {
            // The picture on screen at the new size, at once: a still clip has no frame due for a while.
            buffer.assign(std::size_t{state.side} * state.side * 4, 0);
            if (const Picture& shown = loop.shown.source) {
                compose_frame_sized(shown->pixels, shown->width, shown->height, state.side, buffer, loop.scratch);
                std::memcpy(state.dib_bits, buffer.data(), buffer.size());
                loop.shown.on_screen = true;
            }
            present(state);
        }
        if (switched && input.still) show_first_picture(state, loop, buffer, show);
        const Instant deadline = loop_pass(state, loop, input, control ? &*control : nullptr, buffer, show);
        if (after_first) std::exchange(after_first, nullptr)();
        woke = wait_until(waiter, deadline);
    }
}

int startup_failure(Instance& instance, const OpenFailure& failure) {
    switch (failure.step) {
        case OpenFailure::Step::mappings:
            return startup_failure(instance, "加载 mappings.json 失败：\n" + failure.text +
                                                 "\n\n请确认 mappings.json 位于 kirrin.exe 同级目录或当前工作目录。");
        case OpenFailure::Step::root_action:
            return startup_failure(instance, "mappings.json 的 actions 中缺少 root 动作「" + failure.text + "」。");
        case OpenFailure::Step::root_clip: break;
    }
    return startup_failure(
        instance,
        "无法打开基准视频文件：\n" + failure.root_display +
            "\n\n默认读取 assets/ 目录下各动作的拼帧裸流（exe 同级或工作目录，可用 scripts/ 下转换脚本生成），"
            "\n也可命令行指定 root 动作视频路径：kirrin.exe <视频.h265>"
            "\n\nHEVC 解码由 exe 同级的 libde265.dll 提供，请确认其存在。\n\n错误详情：" +
            failure.text);
}

// What the pet offers beside its picture, started once the first picture is
// on screen: the control API (reporting the action the pet started with, so
// that the first pass's changes reach it as changes; its listener is the
// loop's, woken by the same event), the notification-area icon (which waits
// for the shell), the window named to later starts, and the update check, in
// a process of its own (update_helper.h); when that cannot start, on the API's
// connection thread, which then waits for connections.
void start_services(std::optional<api::ApiHandle>& control, const std::string& started_with,
                    const std::shared_ptr<Waiter>& waiter, WindowHandle hwnd, Instance& instance,
                    RunningUpdateHelper& update_helper) {
    control = api::start(
        started_with, [waiter] { raise_wakeup(*waiter); }, wakeup_signal(*waiter));
    add_tray_icon(hwnd);  // without a notification area, TaskbarCreated brings it later
    if (instance) publish_window(*instance, hwnd);
    update_helper = start_update_helper();
    if (update_helper && also_wake_for(*waiter, update_helper_signal(*update_helper))) return;
    update_helper.reset();
    if (!control || !api::run_in_background(*control, auto_check_update)) start_update_check();
}

int run() {
    Wardrobe wardrobe;
    const std::vector<std::string> args = arguments();
    if (args.size() == 1 && args[0] == UPDATE_HELPER_ARGUMENT) return run_update_helper();
    if (!args.empty()) wardrobe.root_clip = args[0];
    // With a clip argument the pet runs beside the session's pet, as an artist's look at a clip.
    Instance instance;
    if (args.empty()) {
        instance = claim_instance();
        if (!instance) return 0;  // the running pet came back
    }
    // The chosen character when it opens; otherwise, and when none is chosen,
    // the default, whose failures alone are shown.
    std::optional<OpenedCharacter> opened;
    if (const std::string chosen = chosen_character(); chosen != DEFAULT_CHARACTER) {
        if (auto tried = open_character(chosen, wardrobe.root_clip)) opened = std::move(tried).value();
    }
    if (!opened) {
        auto tried = open_character(DEFAULT_CHARACTER, wardrobe.root_clip);
        if (!tried) return startup_failure(instance, tried.error());
        opened = std::move(tried).value();
    }
    wore(wardrobe, *opened);

    Mappings mappings = std::move(opened->mappings);
    std::unordered_map<std::string, common::WideText> clip_paths = std::move(opened->clip_paths);
    Decoder decoder = std::move(opened->root);
    opened.reset();
    wardrobe.size = usable_size(read_size_choice());
    Window window = create_window(window_side(wardrobe.size));
    const std::int64_t interval = frame_interval_for(fps_for(mappings, mappings.root_action));

    PET.emplace();
    PetState& state = *PET;
    state.last_poll = now();
    state.clip_clock = now();
    state.current = mappings.root_action;
    state.mappings = std::move(mappings);
    state.decoder = std::move(decoder);
    state.clip_paths = std::move(clip_paths);
    state.hwnd = window.hwnd.get();
    state.mem_dc = window.mem_dc.get();
    state.dib_bits = window.bits;
    state.frame_interval = interval;
    state.size_percent = wardrobe.size;
    state.side = window_side(wardrobe.size);
    touch_setup(TOUCH, state.mappings, gesture_metrics());
    const std::shared_ptr<Waiter> waiter = make_waiter();
    if (!waiter) fatal_exit();
    std::optional<api::ApiHandle> control;

    Whereabouts whereabouts;
    whereabouts.state = &state;
    whereabouts.wardrobe = std::move(wardrobe);
    whereabouts.window = &window;
    whereabouts.wardrobe.watch = watch_choices();
    if (whereabouts.wardrobe.watch) (void)also_wake_for(*waiter, watch_event(*whereabouts.wardrobe.watch));
    whereabouts.taskbar_created = taskbar_created_message();
    whereabouts.bring_back = bring_back_message();
    // Where it starts counts as stored: a pet never moved stores nothing, so one
    // that has no remembered place keeps following the default place.
    if (const std::optional<Rect> start = window_rect(state.hwnd)) {
        whereabouts.place.written = Point{start->left, start->top};
    }
    SetWindowLongPtrW(window.hwnd.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&whereabouts));

    run_loop(state, whereabouts, control, *waiter,
             [&control, started_with = state.current, waiter, hwnd = state.hwnd, &instance, &whereabouts] {
                 // The zip download has no setup program to put the shipped characters
                 // into the library: its first start does, once the pet is on screen (the
                 // library's folder is the shell's to name, and the shell loads late).
                 if (!library_folder().empty() && !common::entry_exists(library_folder())) {
                     install_shipped_characters();
                 }
                 start_services(control, started_with, waiter, hwnd, instance, whereabouts.update_helper);
             });
    remember_place(whereabouts.place, window.hwnd.get());
    remove_tray_icon(window.hwnd.get());
    SetWindowLongPtrW(window.hwnd.get(), GWLP_USERDATA, 0);
    if (control) api::release(*control);
    return 0;
}

}  // namespace
}  // namespace kirrin

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return kirrin::run(); }
