// A Windows program whose windows, message boxes, output and exit are set by
// its arguments, so the end-to-end harness and the probe can be tested against
// known facts.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "common/wide_win32.h"

namespace {

// Turns the argument list into one Options value and then acts on it in a fixed order: output,
// child process, sleep, crash, window, then message box or message loop. parse walks the arguments
// and passes options with a single value to set_value, which checks numbers through parse_uint and
// parse_rect. A rejected argument makes wmain print the usage text and return before run has had
// an effect. The window is created before the message box, so both can be on screen together.
// Without a message box, the loop runs until wnd_proc posts the quit message on the window's
// destruction.
constexpr const char* usage_text =
    "usage: testapp [options] [crash]\n"
    "  --pid              first prints \"pid <its Windows process id>\"\n"
    "  --print TEXT       TEXT and a line break on standard output (C runtime, text mode)\n"
    "  --eprint TEXT      the same on standard error\n"
    "  --spawn ARGS...    starts another testapp with the remaining arguments\n"
    "                     (CREATE_NO_WINDOW, not waited for) and prints \"child <pid>\"\n"
    "  --sleep MS         waits before showing anything\n"
    "  --rect L,T,R,B     shows a top-level window with that screen rectangle\n"
    "  --class NAME       its class (default KirrinTestWnd)\n"
    "  --title TEXT       its title (default empty)\n"
    "  --style HEX        its style (default WS_POPUP|WS_VISIBLE)\n"
    "  --exstyle HEX      its extended style (default 0); with WS_EX_LAYERED the\n"
    "                     colour is presented with UpdateLayeredWindow\n"
    "  --color RRGGBB     the colour it is filled with (default 20C060)\n"
    "  --alpha N          alpha of a layered window's pixels (default 255)\n"
    "  --message CAPTION TEXT   then a message box without owner\n"
    "  --buttons ok|okcancel|yesno|yesnocancel   its buttons (default ok)\n"
    "  --icon none|error  its icon (default none)\n"
    "  --exit N           exit status (default: 10 + id of the pressed button after\n"
    "                     a message box, else 0)\n"
    "  crash              raises an access violation that nobody handles\n"
    "Without a message box, a window stays until it is closed.\n";

constexpr int usage_status = 2;
// Keeps button results apart from the statuses 0, 1 and 2 used elsewhere: IDOK is 1 and gives 11,
// IDNO is 7 and gives 17.
constexpr int button_status_base = 10;

std::string utf8(std::wstring_view units) {
    return common::utf16_to_utf8(common::utf16_units(units.data(), units.size()));
}

struct Options {
    std::vector<std::string> print, eprint;
    // Present but empty when --spawn is the last argument; the child is then started without
    // arguments.
    std::optional<std::vector<std::wstring>> spawn;
    DWORD sleep_ms = 0;
    // Without a rectangle no window is created, and the class, title, style and colour options
    // have no effect.
    std::optional<RECT> rect;
    std::wstring cls = L"KirrinTestWnd";
    std::wstring title;
    DWORD style = WS_POPUP | WS_VISIBLE;
    DWORD exstyle = 0;
    COLORREF color = RGB(0x20, 0xC0, 0x60);
    BYTE alpha = 255;
    std::optional<std::pair<std::wstring, std::wstring>> message;
    UINT buttons = MB_OK;
    UINT icon = 0;
    // Optional rather than 0 by default, so that an explicit --exit 0 can override a message box's
    // status.
    std::optional<int> exit_status;
    bool crash = false;
    bool pid = false;
};

// Accepts plain digits of the given base, without sign or blanks. A lone "0x" keeps its x and
// fails as a non-digit.
std::optional<std::uint32_t> parse_uint(std::string_view text, int base) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    // Ten characters are enough for 4294967295 and keep the 64-bit sum from overflowing even in
    // base 16, so the range check after the loop sees the true value.
    if (text.empty() || text.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (digit < 0) return std::nullopt;
        value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// Reads L,T,R,B, where the last number takes all the remaining text; a fifth number therefore
// fails in parse_uint on its comma. The sign is removed here because parse_uint takes digits only:
// "-50,0,150,100" gives a window 200 wide and 100 high, starting left of the screen origin.
std::optional<RECT> parse_rect(std::string_view text) {
    long parts[4] = {};
    for (int i = 0; i < 4; ++i) {
        const std::size_t comma = i < 3 ? text.find(',') : text.size();
        if (comma == std::string_view::npos) return std::nullopt;
        std::string_view part = text.substr(0, comma);
        const bool negative = !part.empty() && part[0] == '-';
        if (negative) part.remove_prefix(1);
        const auto value = parse_uint(part, 10);
        if (!value || *value > 100000) return std::nullopt;
        parts[i] = negative ? -static_cast<long>(*value) : static_cast<long>(*value);
        text.remove_prefix(i < 3 ? comma + 1 : comma);
    }
    // Right and bottom must lie strictly beyond left and top, so that the width and height
    // computed later are positive.
    if (parts[2] <= parts[0] || parts[3] <= parts[1]) return std::nullopt;
    return RECT{parts[0], parts[1], parts[2], parts[3]};
}

// Returns false for an unknown option as well as for a bad value, and parse treats both alike.
// Repeated --print and --eprint add lines in order, while for the other options the last value
// wins.
bool set_value(Options& o, std::wstring_view option, const std::wstring& value) {
    const std::string text = utf8(value);
    if (option == L"--print") {
        o.print.push_back(text);
    } else if (option == L"--eprint") {
        o.eprint.push_back(text);
    } else if (option == L"--sleep") {
        const auto ms = parse_uint(text, 10);
        if (!ms) return false;
        o.sleep_ms = *ms;
    } else if (option == L"--rect") {
        o.rect = parse_rect(text);
        return o.rect.has_value();
    } else if (option == L"--class") {
        o.cls = value;
    } else if (option == L"--title") {
        o.title = value;
    } else if (option == L"--style" || option == L"--exstyle") {
        // The value replaces the default bits entirely. A --style without WS_VISIBLE therefore
        // creates a window that stays hidden.
        const auto bits = parse_uint(text, 16);
        if (!bits) return false;
        (option == L"--style" ? o.style : o.exstyle) = *bits;
    } else if (option == L"--color") {
        const auto rgb = parse_uint(text, 16);
        // The length test refuses short forms: FFF would otherwise be read as 0000FFF's value, a
        // blue-green.
        if (!rgb || text.size() != 6) return false;
        // The text has red in its highest byte but a COLORREF has it in its lowest, hence the
        // split: 20C060 becomes red 0x20, green 0xC0, blue 0x60.
        o.color = RGB((*rgb >> 16) & 0xFF, (*rgb >> 8) & 0xFF, *rgb & 0xFF);
    } else if (option == L"--alpha") {
        const auto alpha = parse_uint(text, 10);
        if (!alpha || *alpha > 255) return false;
        o.alpha = static_cast<BYTE>(*alpha);
    } else if (option == L"--buttons") {
        if (text == "ok") o.buttons = MB_OK;
        else if (text == "okcancel") o.buttons = MB_OKCANCEL;
        else if (text == "yesno") o.buttons = MB_YESNO;
        else if (text == "yesnocancel") o.buttons = MB_YESNOCANCEL;
        else return false;
    } else if (option == L"--icon") {
        if (text == "none") o.icon = 0;
        else if (text == "error") o.icon = MB_ICONERROR;
        else return false;
    } else if (option == L"--exit") {
        const auto status = parse_uint(text, 10);
        if (!status) return false;
        o.exit_status = static_cast<int>(*status);
    } else {
        return false;
    }
    return true;
}

// Starts from the defaults and gives nullopt at the first argument it can't use, including an
// option whose value is missing. An empty list is valid.
std::optional<Options> parse(const std::vector<std::wstring>& args) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::wstring& option = args[i];
        const std::size_t left = args.size() - i - 1;
        if (option == L"crash") {
            o.crash = true;
        } else if (option == L"--pid") {
            o.pid = true;
        } else if (option == L"--spawn") {
            // Everything after --spawn belongs to the child, so the parent's own options must come
            // before it. With "--pid --spawn --sleep 500" the parent prints its id and only the
            // child sleeps.
            o.spawn = std::vector<std::wstring>(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
            break;
        } else if (option == L"--message" && left >= 2) {
            // Both texts are taken as they stand, even if they look like options. With fewer than
            // two arguments left, --message falls through to the rejection below.
            o.message = {args[i + 1], args[i + 2]};
            i += 2;
        } else if (left >= 1 && set_value(o, option, args[i + 1])) {
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// Quoting that CommandLineToArgvW and the C runtime undo exactly.
std::wstring quoted(const std::wstring& arg) {
    // An empty argument needs quotes or it would vanish from the command line. Backslashes alone
    // need none, since they are literal unless a quote follows.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    // Counts a run of backslashes not yet written, because the number to write depends on the
    // character after it.
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the run is doubled and one more backslash escapes the quote itself, so
        // one backslash and a quote become three backslashes and a quote. Before other characters
        // the run is unchanged.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows this run, so it is doubled; a single trailing backslash would
    // escape that quote and swallow the next argument.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

// Owns a kernel handle and closes it at the end of the scope. Copying is disabled so that it can't
// be closed twice.
struct Handle {
    HANDLE h = nullptr;
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() {
        if (h) CloseHandle(h);
    }
};

// Starts this same executable again. The quoted path leads the command line because the child's
// wmain skips its first argument as the program name.
bool spawn_child(const std::vector<std::wstring>& args) {
    std::wstring self(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    // A length equal to the buffer size means that the path was cut off.
    if (length == 0 || length >= self.size()) return false;
    self.resize(length);
    std::wstring command = quoted(self);
    for (const std::wstring& arg : args) {
        command += L' ';
        command += quoted(arg);
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
    if (!CreateProcessW(self.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info)) {
        return false;
    }
    // Closing these handles doesn't end the child, which runs on independently.
    const Handle process(info.hProcess), thread(info.hThread);
    std::printf("child %lu\n", static_cast<unsigned long>(info.dwProcessId));
    // Output to a pipe is buffered; without the flush a reader would wait for the child's id while
    // this process sleeps or shows its window.
    std::fflush(stdout);
    return true;
}

struct Brush {
    HBRUSH h;
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
    explicit Brush(COLORREF color) : h(CreateSolidBrush(color)) {}
    ~Brush() {
        if (h) DeleteObject(h);
    }
};

// Closing the window reaches DefWindowProcW, which destroys it; the resulting WM_DESTROY posts the
// quit message that ends the loop in run.
LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// A memory device context with a 32-bit pixel buffer selected into it. previous is set only when
// both were created and the selection worked, so callers test it along with bits. The pixels
// belong to the bitmap and are gone once this object is destroyed.
struct MemoryBitmap {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
    void* bits = nullptr;
    MemoryBitmap(const MemoryBitmap&) = delete;
    MemoryBitmap& operator=(const MemoryBitmap&) = delete;
    MemoryBitmap(int width, int height) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height makes the rows run from top to bottom.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (dc && bitmap) previous = SelectObject(dc, bitmap);
    }
    ~MemoryBitmap() {
        // A bitmap can't be deleted while selected into a device context, so the former one goes
        // back first.
        if (previous) SelectObject(dc, previous);
        if (bitmap) DeleteObject(bitmap);
        if (dc) DeleteDC(dc);
    }
};

// The pet's way of presenting: premultiplied BGRA through UpdateLayeredWindow.
bool present_layered(HWND hwnd, const RECT& rect, COLORREF color, BYTE alpha) {
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    const MemoryBitmap image(width, height);
    if (!image.bits || !image.previous) return false;
    // Adding 127 rounds to the nearest value. The default colour at alpha 128 gives red 16, green
    // 96 and blue 48, so the pixel is 0x80106030; at alpha 255 the channels stay unchanged.
    const auto premultiply = [alpha](BYTE c) { return static_cast<std::uint32_t>((c * alpha + 127) / 255); };
    const std::uint32_t pixel = premultiply(GetBValue(color)) | premultiply(GetGValue(color)) << 8 |
                                premultiply(GetRValue(color)) << 16 | std::uint32_t{alpha} << 24;
    auto* pixels = static_cast<std::uint32_t*>(image.bits);
    for (int i = 0; i < width * height; ++i) pixels[i] = pixel;
    SIZE size = {width, height};
    POINT source = {0, 0};
    // The constant alpha of 255 leaves the transparency to the pixels' own alpha.
    BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    return UpdateLayeredWindow(hwnd, nullptr, nullptr, &size, image.dc, &source, 0, &blend, ULW_ALPHA) != FALSE;
}

int run(const Options& o) {
    if (o.pid) std::printf("pid %lu\n", static_cast<unsigned long>(GetCurrentProcessId()));
    for (const std::string& line : o.print) std::printf("%s\n", line.c_str());
    for (const std::string& line : o.eprint) std::fprintf(stderr, "%s\n", line.c_str());
    // Flushed before the later steps, since a crash would lose text still in the buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    if (o.spawn && !spawn_child(*o.spawn)) {
        std::fprintf(stderr, "testapp: cannot start the child, error %lu\n", GetLastError());
        return 1;
    }
    if (o.sleep_ms) Sleep(o.sleep_ms);
    // Comes after the sleep and before the window, so a crashing run shows neither window nor
    // message box.
    if (o.crash) RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);

    // Declared outside the window block because the window class fills its background with this
    // brush while the message box or loop below runs.
    const Brush brush(o.color);
    HWND hwnd = nullptr;
    if (o.rect) {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW cls = {};
        cls.lpfnWndProc = wnd_proc;
        cls.hInstance = instance;
        cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        cls.hbrBackground = brush.h;
        cls.lpszClassName = o.cls.c_str();
        if (!RegisterClassW(&cls)) {
            std::fprintf(stderr, "testapp: RegisterClassW failed, error %lu\n", GetLastError());
            return 1;
        }
        const RECT& r = *o.rect;
        hwnd = CreateWindowExW(o.exstyle, o.cls.c_str(), o.title.c_str(), o.style, r.left, r.top, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, instance, nullptr);
        if (!hwnd) {
            std::fprintf(stderr, "testapp: CreateWindowExW failed, error %lu\n", GetLastError());
            return 1;
        }
        // A layered window stays invisible until its content is supplied, so this call is what
        // makes it appear.
        if ((o.exstyle & WS_EX_LAYERED) && !present_layered(hwnd, r, o.color, o.alpha)) {
            std::fprintf(stderr, "testapp: UpdateLayeredWindow failed, error %lu\n", GetLastError());
            return 1;
        }
        UpdateWindow(hwnd);
    }

    int status = 0;
    if (o.message) {
        // The box runs its own message loop, which also serves the window above. Once it is
        // dismissed, run returns without waiting for that window to be closed.
        const int pressed = MessageBoxW(nullptr, o.message->second.c_str(), o.message->first.c_str(),
                                        o.buttons | o.icon);
        status = button_status_base + pressed;
    } else if (hwnd) {
        MSG msg;
        // Ends on 0, the quit message, and also on -1, an error.
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return o.exit_status.value_or(status);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    const auto options = parse(args);
    if (!options) {
        std::fputs(usage_text, stderr);
        return usage_status;
    }
    return run(*options);
}
