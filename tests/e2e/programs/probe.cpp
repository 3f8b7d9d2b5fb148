// Looks at the desktop from inside Wine for the end-to-end tests: top-level
// windows, dialog texts and buttons, processes. Every answer is one JSON value
// on standard output (UTF-8, written as bytes so no carriage returns appear);
// failures go to standard error with exit status 1, usage errors with 2.

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_value.h"
#include "common/json_writer.h"
#include "common/text.h"
#include "common/wide_win32.h"

namespace {

std::string utf8(std::wstring_view units) {
    return common::utf16_to_utf8(common::utf16_units(units.data(), units.size()));
}

// Callers hand the result's c_str() to Win32 calls, which need a null-terminated UTF-16 string
// that outlives the conversion; the std::wstring copy owns one.
std::wstring to_wide(std::string_view text) {
    const common::WideText units = common::wide(text);
    return std::wstring(units.begin(), units.end());
}

// Sole owner of one kernel handle, closed at scope end. Copying is deleted because two owners
// would close the same handle twice.
struct Handle {
    HANDLE h = nullptr;
    // Win32 has two failure values: OpenProcess returns null, CreateToolhelp32Snapshot
    // INVALID_HANDLE_VALUE. Folding both into null lets callers test either with operator bool.
    explicit Handle(HANDLE handle) : h(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h) CloseHandle(h);
    }
    explicit operator bool() const { return h != nullptr; }
};

// ---- JSON output -------------------------------------------------------------

std::string json_string(std::string_view text) { return common::json::write_compact(common::json::Value(text)); }

// Members are appended in order; values are already JSON.
class Object {
public:
    // The value is inserted unescaped, so it must already be valid JSON; plain text goes through
    // text(). An empty text_ marks the first member, which brings the opening brace: adding a=1
    // and then b=2 leaves {"a":1,"b":2 without its end. Keys are not checked for duplicates.
    Object& add(std::string_view key, const std::string& json) {
        text_ += text_.empty() ? "{" : ",";
        text_ += json_string(key) + ":" + json;
        return *this;
    }
    Object& text(std::string_view key, std::string_view value) { return add(key, json_string(value)); }
    Object& number(std::string_view key, std::uint64_t value) { return add(key, std::to_string(value)); }
    Object& signed_number(std::string_view key, std::int64_t value) { return add(key, std::to_string(value)); }
    Object& boolean(std::string_view key, bool value) { return add(key, value ? "true" : "false"); }
    // Adds the closing brace to a copy, so text_ stays open for more members. The result is a
    // string of its own, which is why a chain on a temporary Object can end here.
    std::string json() const { return text_.empty() ? "{}" : text_ + "}"; }

private:
    std::string text_;
};

std::string json_array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += items[i];
    }
    return out + "]";
}

// WriteFile sends the bytes as they are, without the newline translation of a text-mode stream. It
// may accept only part of them, hence the loop: if 100 of 250 bytes are taken, the next round
// starts at offset 100. A write that makes no progress ends the loop, which would otherwise spin
// forever.
void write_handle(DWORD which, const std::string& bytes) {
    const HANDLE out = GetStdHandle(which);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD written = 0;
        const auto chunk = static_cast<DWORD>(bytes.size() - done);
        if (!WriteFile(out, bytes.data() + done, chunk, &written, nullptr) || written == 0) return;
        done += written;
    }
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
}

// Returns the success status, so a command can finish with "return answer(...)"; fail() and
// usage() serve the same pattern with 1 and 2.
int answer(const std::string& json) {
    write_handle(STD_OUTPUT_HANDLE, json + "\n");
    return 0;
}

int fail(std::string_view message) {
    write_handle(STD_ERROR_HANDLE, "probe: " + std::string(message) + "\n");
    return 1;
}

constexpr int usage_status = 2;

int usage() {
    write_handle(STD_ERROR_HANDLE,
                 "usage: probe windows\n"
                 "       probe dialog <caption>\n"
                 "       probe press <caption> [<button text>]\n"
                 "       probe close <hwnd>\n"
                 "       probe children <hwnd>\n"
                 "       probe post <hwnd> <registered message name>\n"
                 "       probe drop-tray-icon <hwnd> <id>\n"
                 "       probe processes [<exe name>]\n"
                 "       probe pids <exe name>\n"
                 "       probe kill [--tree] <pid>...\n"
                 "       probe screen\n"
                 "       probe cursor\n");
    return usage_status;
}

// ---- windows -----------------------------------------------------------------

std::string window_class(HWND hwnd) {
    // Window class names have at most 256 characters; the extra element holds the terminating
    // null.
    wchar_t name[257] = {};
    const int length = GetClassNameW(hwnd, name, 257);
    return length > 0 ? utf8({name, static_cast<std::size_t>(length)}) : std::string();
}

// The text the system keeps for the window; never waits on its owner.
std::string window_title(HWND hwnd) {
    std::wstring buffer(32768, L'\0');
    const int length = GetWindowTextW(hwnd, buffer.data(), static_cast<int>(buffer.size()));
    return utf8({buffer.data(), static_cast<std::size_t>(length > 0 ? length : 0)});
}

// What the control itself answers to WM_GETTEXT (marshalled across processes),
// bounded so that a hung dialog cannot hang the probe.
std::string control_text(HWND hwnd) {
    // Two bounded round trips, first the length and then the text, each waiting up to 2000 ms. If
    // either fails, the text the system keeps for the window stands in, which needs no answer from
    // the control.
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) {
        return window_title(hwnd);
    }
    // WM_GETTEXT counts the terminating null in the buffer size it is given: 5 characters need 6
    // elements.
    std::wstring buffer(length + 1, L'\0');
    DWORD_PTR copied = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, buffer.size(), reinterpret_cast<LPARAM>(buffer.data()), SMTO_ABORTIFHUNG,
                             2000, &copied)) {
        return window_title(hwnd);
    }
    // The text may change between the two messages. The count reported by the second is capped at
    // the length measured by the first, so the view never extends beyond the buffer.
    return utf8({buffer.data(), std::min<std::size_t>(copied, length)});
}

// Gives the full path, or an empty string when the process has ended, may not be opened or does
// not reveal its path. The limited query right is enough for this call and is granted for more
// processes than full query access.
std::string process_image(DWORD pid) {
    const Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process) return {};
    std::wstring buffer(32768, L'\0');
    // In and out: the buffer's capacity in characters before the call, the path's length without
    // the null after it.
    DWORD size = static_cast<DWORD>(buffer.size());
    if (!QueryFullProcessImageNameW(process.h, 0, buffer.data(), &size)) return {};
    return utf8({buffer.data(), size});
}

// The handle as a plain number, printed in decimal; parse_number reads it back when a later run
// gets it as an argument.
std::uint64_t hwnd_number(HWND hwnd) { return reinterpret_cast<std::uintptr_t>(hwnd); }

// EnumWindows calls the lambda before it returns, so the pointer to the local vector stays valid
// throughout; returning TRUE keeps the enumeration going. The handles are a snapshot, and a window
// may be gone by the time a caller looks at it.
std::vector<HWND> top_level_windows() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND hwnd, LPARAM into) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(into)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Order is left, top, right, bottom, so the last two are edges and not a size: a 100 by 50 window
// at (10, 20) gives [10,20,110,70].
std::string rect_json(const RECT& r) {
    std::string out = "[";
    for (const LONG v : {r.left, r.top, r.right, r.bottom}) {
        if (out.size() > 1) out += ',';
        out += std::to_string(v);
    }
    return out + "]";
}

std::string window_json(HWND hwnd) {
    // The rectangle and the process number start at zero, so a window that closes after being
    // enumerated still yields a complete object, with zeros and empty texts.
    RECT rect = {};
    GetWindowRect(hwnd, &rect);
    DWORD pid = 0;
    const DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
    // Styles are 32-bit masks read through a pointer-sized signed type. The cast to DWORD keeps a
    // set top bit from spreading into the upper half: WS_POPUP alone prints as 2147483648.
    return Object()
        .number("hwnd", hwnd_number(hwnd))
        .text("class", window_class(hwnd))
        .text("title", window_title(hwnd))
        .add("rect", rect_json(rect))
        .number("style", static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)))
        .number("exstyle", static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)))
        .boolean("visible", IsWindowVisible(hwnd) != FALSE)
        .number("pid", pid)
        .number("tid", tid)
        .text("exe", process_image(pid))
        .json();
}

int list_windows() {
    std::vector<std::string> items;
    for (const HWND hwnd : top_level_windows()) items.push_back(window_json(hwnd));
    return answer(json_array(items));
}

// Declared ahead of its definition because list_children, placed among the window commands,
// already needs it.
std::optional<std::uint64_t> parse_number(std::string_view text);

// The child windows of one window (such as the icons of Wine's system tray).
int list_children(std::string_view hwnd_text) {
    const auto number = parse_number(hwnd_text);
    if (!number) return usage();
    const auto parent = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*number));
    // This also stops the number 0: EnumChildWindows takes a null parent to mean the desktop and
    // would list top-level windows instead.
    if (!IsWindow(parent)) return fail("no window " + std::string(hwnd_text));
    std::vector<HWND> children;
    // The enumeration descends into children of children as well, so the answer is a flat list of
    // all descendants.
    EnumChildWindows(
        parent,
        [](HWND hwnd, LPARAM into) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(into)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    std::vector<std::string> items;
    for (const HWND hwnd : children) items.push_back(window_json(hwnd));
    return answer(json_array(items));
}

// ---- dialogs -----------------------------------------------------------------

std::optional<HWND> find_dialog(std::string_view caption) {
    // "#32770" is the class the system gives its dialog boxes. The caption must match exactly,
    // including case, and the first match wins. Titles are read without asking the owners, so a
    // hung program elsewhere on the desktop does not hold up the search.
    for (const HWND hwnd : top_level_windows()) {
        if (window_class(hwnd) == "#32770" && window_title(hwnd) == caption) return hwnd;
    }
    return std::nullopt;
}

struct Control {
    HWND hwnd;
    int id;
    std::string cls;
    std::string text;
    bool visible;
    // The low bits mean different things for each control class, so they can be interpreted only
    // together with cls.
    LONG_PTR style;
};

std::vector<Control> dialog_controls(HWND dialog) {
    std::vector<HWND> children;
    EnumChildWindows(
        dialog,
        [](HWND hwnd, LPARAM into) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(into)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&children));
    std::vector<Control> controls;
    for (const HWND child : children) {
        controls.push_back({child, GetDlgCtrlID(child), window_class(child), control_text(child),
                            IsWindowVisible(child) != FALSE, GetWindowLongPtrW(child, GWL_STYLE)});
    }
    return controls;
}

bool is_class(const Control& control, const wchar_t* name) {
    // Class names are compared without regard to case, so "BUTTON" matches "Button".
    // CompareStringOrdinal returns CSTR_EQUAL for a match and 0 for failure, unlike strcmp.
    return CompareStringOrdinal(to_wide(control.cls).c_str(), -1, name, -1, TRUE) == CSTR_EQUAL;
}

// The class test is essential: BS_PUSHBUTTON is 0, so a control of another class can have the same
// low bits. Hidden buttons are left out because a user could not press them.
bool is_push_button(const Control& control) {
    const auto kind = control.style & BS_TYPEMASK;
    return is_class(control, L"Button") && control.visible && (kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON);
}

// Unlike push buttons, hidden check boxes count; show_dialog reports their visibility instead.
bool is_check_box(const Control& control) {
    const auto kind = control.style & BS_TYPEMASK;
    return is_class(control, L"Button") && (kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX);
}

int show_dialog(std::string_view caption) {
    const auto dialog = find_dialog(caption);
    if (!dialog) return fail("no dialog captioned " + quoted(caption));
    std::vector<std::string> statics, buttons, checks, edits;
    std::string joined;
    // Each control lands in at most one list. Empty statics, such as those that show only an icon,
    // and buttons of other kinds, such as radio buttons and group boxes, appear in none.
    for (const Control& control : dialog_controls(*dialog)) {
        if (is_class(control, L"Static") && !control.text.empty()) {
            // Tested before the push below, so the line break goes only between texts: "A" and "B"
            // become "A\nB".
            if (!statics.empty()) joined += '\n';
            joined += control.text;
            statics.push_back(json_string(control.text));
        } else if (is_push_button(control)) {
            // Control ids are signed. Going through 32 bits makes an id of -1 print as 4294967295
            // rather than as a 64-bit value.
            buttons.push_back(
                Object().number("id", static_cast<std::uint32_t>(control.id)).text("text", control.text).json());
        } else if (is_check_box(control)) {
            // Zero is the unchecked state, so a box that does not answer within the time limit is
            // reported as unchecked. The indeterminate state also counts as not checked.
            DWORD_PTR state = 0;
            SendMessageTimeoutW(control.hwnd, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &state);
            checks.push_back(Object()
                                 .text("text", control.text)
                                 .boolean("checked", state == BST_CHECKED)
                                 .boolean("visible", control.visible)
                                 .json());
        } else if (is_class(control, L"Edit")) {
            edits.push_back(Object().text("text", control.text).boolean("visible", control.visible).json());
        }
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(*dialog, &pid);
    return answer(Object()
                      .number("hwnd", hwnd_number(*dialog))
                      .number("pid", pid)
                      .text("caption", caption)
                      .text("text", joined)
                      .add("statics", json_array(statics))
                      .add("buttons", json_array(buttons))
                      .add("checks", json_array(checks))
                      .add("edits", json_array(edits))
                      .json());
}

// "&Yes" and "yes" name the same button.
std::wstring button_key(std::string_view text) {
    // Every ampersand is dropped, since in a button's text it marks the access key. Case is kept
    // here; same_button ignores it when comparing.
    std::wstring key;
    for (const wchar_t c : to_wide(text)) {
        if (c != L'&') key += c;
    }
    return key;
}

bool same_button(std::string_view a, std::string_view b) {
    return CompareStringOrdinal(button_key(a).c_str(), -1, button_key(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

std::optional<Control> default_button(HWND dialog, const std::vector<Control>& buttons) {
    // The reply packs two values: the high word holds DC_HASDEFID if there is a default button,
    // the low word its id. For id 1 the reply is 0x534B0001. Without a usable reply, or if that id
    // is not among the given buttons, the first button is taken.
    DWORD_PTR def = 0;
    if (SendMessageTimeoutW(dialog, DM_GETDEFID, 0, 0, SMTO_ABORTIFHUNG, 2000, &def) && HIWORD(def) == DC_HASDEFID) {
        for (const Control& b : buttons) {
            if (b.id == LOWORD(def)) return b;
        }
    }
    if (buttons.empty()) return std::nullopt;
    return buttons.front();
}

// Finds the dialog, collects its visible push buttons, picks one by label or by default, posts its
// command and then watches whether the dialog goes away.
int press_button(std::string_view caption, std::optional<std::string_view> wanted) {
    const auto dialog = find_dialog(caption);
    if (!dialog) return fail("no dialog captioned " + quoted(caption));
    std::vector<Control> buttons;
    for (const Control& control : dialog_controls(*dialog)) {
        if (is_push_button(control)) buttons.push_back(control);
    }
    std::optional<Control> target;
    if (wanted) {
        for (const Control& b : buttons) {
            if (same_button(b.text, *wanted)) {
                target = b;
                break;
            }
        }
    } else {
        target = default_button(*dialog, buttons);
    }
    if (!target) {
        // The error lists the labels that do exist, so a failed test shows what the dialog really
        // offered.
        std::string message = "dialog " + quoted(caption) + " has no button ";
        message += wanted ? quoted(*wanted) : std::string("at all");
        message += "; it has:";
        for (const Control& b : buttons) {
            message += ' ';
            message += quoted(b.text);
        }
        return fail(message);
    }
    // The dialog procedure reacts to the command exactly as to a click.
    if (!PostMessageW(*dialog, WM_COMMAND, MAKEWPARAM(target->id, BN_CLICKED),
                      reinterpret_cast<LPARAM>(target->hwnd))) {
        return fail("cannot post the button's command, error " + std::to_string(GetLastError()));
    }
    // The command was only posted, so the dialog handles it later. Its window is polled every 20
    // ms for about 5 seconds. A dialog that stays open is no error, since a button need not close
    // it; "closed" is then false and the exit status still 0.
    bool closed = false;
    for (int waited = 0; waited < 5000 && !closed; waited += 20) {
        closed = !IsWindow(*dialog);
        if (!closed) Sleep(20);
    }
    return answer(Object()
                      .number("id", static_cast<std::uint32_t>(target->id))
                      .text("button", target->text)
                      .boolean("closed", closed)
                      .json());
}

std::optional<std::uint64_t> parse_number(std::string_view text) {
    // The largest decimal number of 19 digits, 9999999999999999999, still fits in 64 bits; one of
    // 20 digits might not.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    int base = 10;
    // More than two characters are required, so a bare "0x" is read as decimal and rejected at the
    // x. "0x1F" becomes 1 * 16 + 15 = 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        // Signs, spaces and trailing text are all refused, so "-1" and "12 " give no number.
        if (digit < 0) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    return value;
}

int close_window(std::string_view hwnd_text) {
    const auto number = parse_number(hwnd_text);
    if (!number) return usage();
    const auto hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*number));
    if (!IsWindow(hwnd)) return fail("no window " + std::string(hwnd_text));
    // WM_CLOSE is a request: success means that it was queued, not that the window has closed. The
    // program may ask its user first or ignore it.
    if (!PostMessageW(hwnd, WM_CLOSE, 0, 0)) {
        return fail("cannot post WM_CLOSE, error " + std::to_string(GetLastError()));
    }
    return answer(Object().number("hwnd", *number).json());
}

// A message that programs register by name (such as "TaskbarCreated"), as the
// shell broadcasts it.
int post_registered(std::string_view hwnd_text, std::string_view name) {
    const auto number = parse_number(hwnd_text);
    if (!number) return usage();
    const auto hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*number));
    if (!IsWindow(hwnd)) return fail("no window " + std::string(hwnd_text));
    // The system gives the same number to each program that registers the same name, which is how
    // the receiving window recognises the message. Zero means that registration failed.
    const UINT message = RegisterWindowMessageW(to_wide(name).c_str());
    if (message == 0 || !PostMessageW(hwnd, message, 0, 0)) {
        return fail("cannot post " + std::string(name) + ", error " + std::to_string(GetLastError()));
    }
    return answer(Object().number("hwnd", *number).number("message", message).json());
}

// Takes a window's notification-area icon away, as an Explorer that ends does.
int drop_tray_icon(std::string_view hwnd_text, std::string_view id_text) {
    const auto number = parse_number(hwnd_text);
    const auto id = parse_number(id_text);
    if (!number || !id) return usage();
    // The window and the icon's id together identify the icon to the shell; NIM_DELETE needs no
    // other field.
    NOTIFYICONDATAW data = {};
    data.cbSize = sizeof data;
    data.hWnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*number));
    data.uID = static_cast<UINT>(*id);
    if (!Shell_NotifyIconW(NIM_DELETE, &data)) return fail("Shell_NotifyIconW(NIM_DELETE) failed");
    return answer(Object().number("hwnd", *number).number("id", *id).json());
}

// ---- processes ---------------------------------------------------------------

struct Process {
    DWORD pid;
    // Recorded when the process was created and not updated when the parent ends, so it may name a
    // process that no longer runs.
    DWORD ppid;
    // The file name without its directory; list_processes gets the full path from process_image.
    std::string exe;
};

std::vector<Process> processes() {
    std::vector<Process> found;
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return found;
    PROCESSENTRY32W entry = {};
    // Process32FirstW fails unless the structure's size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.h, &entry); more; more = Process32NextW(snapshot.h, &entry)) {
        found.push_back({entry.th32ProcessID, entry.th32ParentProcessID, utf8(entry.szExeFile)});
    }
    return found;
}

bool same_exe(std::string_view a, std::string_view b) {
    // The whole file name must match apart from case: "probe.exe" finds "PROBE.EXE", but "probe"
    // does not.
    return CompareStringOrdinal(to_wide(a).c_str(), -1, to_wide(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

int list_processes(std::optional<std::string_view> name) {
    std::vector<std::string> items;
    for (const Process& p : processes()) {
        if (name && !same_exe(p.exe, *name)) continue;
        items.push_back(Object()
                            .number("pid", p.pid)
                            .number("ppid", p.ppid)
                            .text("exe", p.exe)
                            .text("path", process_image(p.pid))
                            .json());
    }
    return answer(json_array(items));
}

int list_pids(std::string_view name) {
    std::vector<std::string> items;
    for (const Process& p : processes()) {
        if (same_exe(p.exe, name)) items.push_back(std::to_string(p.pid));
    }
    return answer(json_array(items));
}

// Descendants first, so that no parent is left to start new children.
void add_with_descendants(DWORD pid, const std::vector<Process>& all, std::vector<DWORD>& order) {
    // A process already placed, for instance because the command line names both it and its
    // parent, is not added again.
    for (const DWORD seen : order) {
        if (seen == pid) return;
    }
    for (const Process& p : all) {
        // An entry that names itself as its parent would otherwise recurse without end. With 10
        // the parent of 11 and 12, and 11 the parent of 13, the order becomes 13, 11, 12, 10.
        if (p.ppid == pid && p.pid != pid) add_with_descendants(p.pid, all, order);
    }
    order.push_back(pid);
}

// All arguments are parsed before any process is touched, so one bad number means that nothing is
// killed. "--tree" may stand anywhere and applies to every pid given.
int kill_processes(const std::vector<std::string_view>& args) {
    bool tree = false;
    std::vector<DWORD> wanted;
    for (const std::string_view arg : args) {
        if (arg == "--tree") {
            tree = true;
            continue;
        }
        const auto pid = parse_number(arg);
        // Without the upper limit the cast below would cut the number down to some other process's
        // pid: 4294967297 would become 1.
        if (!pid || *pid == 0 || *pid > 0xFFFFFFFFu) return usage();
        wanted.push_back(static_cast<DWORD>(*pid));
    }
    if (wanted.empty()) return usage();
    std::vector<DWORD> order;
    if (tree) {
        // One snapshot serves all the wanted pids; processes started after it are not in the list.
        const std::vector<Process> all = processes();
        for (const DWORD pid : wanted) add_with_descendants(pid, all, order);
    } else {
        order = wanted;
    }
    std::vector<std::string> killed, failed;
    for (const DWORD pid : order) {
        // The probe may itself descend from the tree. Ending itself here would leave the rest
        // running and the answer unwritten, so it is passed over and appears in neither list.
        if (pid == GetCurrentProcessId()) continue;
        const Handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
        if (process && TerminateProcess(process.h, 1)) {
            // TerminateProcess returns before the process is gone. The wait, which needs the
            // SYNCHRONIZE right requested above, normally means that the process has ended by the
            // time the answer appears; it is limited to 5 seconds.
            WaitForSingleObject(process.h, 5000);
            killed.push_back(std::to_string(pid));
        } else {
            failed.push_back(Object().number("pid", pid).number("error", GetLastError()).json());
        }
    }
    // The answer is printed in either case, so its status is ignored; the exit status is 1 as soon
    // as one process could not be ended.
    answer(Object().add("killed", json_array(killed)).add("failed", json_array(failed)).json());
    return failed.empty() ? 0 : 1;
}

int show_screen() {
    RECT work = {};
    // The work area is the primary monitor without the taskbar and docked bars, so it can be
    // smaller than the width and height reported beside it.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return answer(Object()
                      .signed_number("width", GetSystemMetrics(SM_CXSCREEN))
                      .signed_number("height", GetSystemMetrics(SM_CYSCREEN))
                      .add("work", rect_json(work))
                      .json());
}

int show_cursor() {
    POINT at = {};
    if (!GetCursorPos(&at)) return fail("GetCursorPos failed, error " + std::to_string(GetLastError()));
    // Signed because positions left of or above the primary monitor are negative; as an unsigned
    // number, -5 would print as 18446744073709551611.
    return answer(Object().signed_number("x", at.x).signed_number("y", at.y).json());
}

int run(const std::vector<std::string>& args) {
    if (args.empty()) return usage();
    const std::string_view command = args[0];
    // Commands match only with the right number of arguments; any other combination falls through
    // to usage() at the end. "kill" is matched without a count because kill_processes checks its
    // own arguments.
    const std::size_t extra = args.size() - 1;
    if (command == "windows" && extra == 0) return list_windows();
    if (command == "dialog" && extra == 1) return show_dialog(args[1]);
    if (command == "press" && (extra == 1 || extra == 2)) {
        return press_button(args[1], extra == 2 ? std::optional<std::string_view>(args[2]) : std::nullopt);
    }
    if (command == "close" && extra == 1) return close_window(args[1]);
    if (command == "children" && extra == 1) return list_children(args[1]);
    if (command == "post" && extra == 2) return post_registered(args[1], args[2]);
    if (command == "drop-tray-icon" && extra == 2) return drop_tray_icon(args[1], args[2]);
    if (command == "processes" && extra <= 1) {
        return list_processes(extra == 1 ? std::optional<std::string_view>(args[1]) : std::nullopt);
    }
    if (command == "pids" && extra == 1) return list_pids(args[1]);
    if (command == "kill") return kill_processes({args.begin() + 1, args.end()});
    if (command == "screen" && extra == 0) return show_screen();
    if (command == "cursor" && extra == 0) return show_cursor();
    return usage();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // Output is written as UTF-8 bytes, so an attached console has to decode it as UTF-8.
    SetConsoleOutputCP(CP_UTF8);
    // Owns the argument texts. The commands receive views into these strings, so the vector has to
    // live until run() returns.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    return run(args);
}
