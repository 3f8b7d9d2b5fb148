// Shows one plain window, brings it to the foreground and says on standard output
// whenever it gains or loses the foreground ("foreground" / "background"), so a test
// knows what GetForegroundWindow gives the pet's sensors.
//
// usage: foreground --rect L,T,R,B [--color RRGGBB] [--class NAME]

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>

namespace {

// The timer's id and its period: the foreground is polled 20 times a second, so a change that
// comes and goes between two checks is not reported.
constexpr UINT_PTR CHECK_TIMER = 1;
constexpr UINT CHECK_MS = 50;

struct Options {
    RECT rect{};
    COLORREF color = RGB(0x30, 0x30, 0x30);
    std::wstring cls = L"KirrinForegroundWnd";
};

std::optional<RECT> parse_rect(const wchar_t* text) {
    long v[4] = {};
    wchar_t tail = 0;
    // The trailing %lc catches leftovers: "0,0,300,200" fills four fields and passes,
    // "0,0,300,200x" fills five and is refused. An empty or inverted rectangle is refused as well.
    if (std::swscanf(text, L"%ld,%ld,%ld,%ld%lc", &v[0], &v[1], &v[2], &v[3], &tail) != 4) return std::nullopt;
    if (v[2] <= v[0] || v[3] <= v[1]) return std::nullopt;
    return RECT{v[0], v[1], v[2], v[3]};
}

std::optional<Options> parse(int argc, wchar_t** argv) {
    Options o;
    bool have_rect = false;
    // Options come in pairs, so i steps over name and value together; when an option is repeated,
    // the last value wins.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::wstring option = argv[i];
        const wchar_t* value = argv[i + 1];
        if (option == L"--rect") {
            const auto rect = parse_rect(value);
            if (!rect) return std::nullopt;
            o.rect = *rect;
            have_rect = true;
        } else if (option == L"--color") {
            unsigned rgb = 0;
            wchar_t tail = 0;
            // With exactly six characters required, FF8000 reads as 0xFF8000 and splits into red
            // FF, green 80, blue 00. RGB() then reorders them, because a COLORREF keeps red in its
            // lowest byte.
            if (std::wcslen(value) != 6 || std::swscanf(value, L"%x%lc", &rgb, &tail) != 1) return std::nullopt;
            o.color = RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        } else if (option == L"--class") {
            o.cls = value;
        } else {
            return std::nullopt;
        }
    }
    // argc counts the program name, so complete pairs make it odd; an even argc means a name
    // without its value, which the loop never looked at.
    if (argc % 2 == 0 || !have_rect) return std::nullopt;
    return o;
}

struct Brush {
    HBRUSH h;
    explicit Brush(COLORREF color) : h(CreateSolidBrush(color)) {}
    ~Brush() {
        if (h) DeleteObject(h);
    }
    Brush(const Brush&) = delete;
    Brush& operator=(const Brush&) = delete;
};

void say(const char* line) {
    std::printf("%s\n", line);
    // Output to a pipe is buffered in blocks; without the flush a waiting test would not see the
    // line until the program ends.
    std::fflush(stdout);
}

// Whether the window had the foreground at the last check is kept in its user data.
LRESULT CALLBACK wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_TIMER: {
            const bool now = GetForegroundWindow() == hwnd;
            // User data starts at zero, so the first line printed is "foreground", and nothing is
            // printed while the window has never had it.
            if (now != (GetWindowLongPtrW(hwnd, GWLP_USERDATA) != 0)) {
                SetWindowLongPtrW(hwnd, GWLP_USERDATA, now ? 1 : 0);
                say(now ? "foreground" : "background");
            }
            return 0;
        }
        case WM_DESTROY: PostQuitMessage(0); return 0;
        default: return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        std::fputs("usage: foreground --rect L,T,R,B [--color RRGGBB] [--class NAME]\n", stderr);
        return 2;
    }
    // The window class paints its background with this brush, so it has to live until the message
    // loop is over.
    const Brush brush(options->color);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW cls{};
    cls.lpfnWndProc = wnd_proc;
    cls.hInstance = instance;
    cls.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    cls.hbrBackground = brush.h;
    cls.lpszClassName = options->cls.c_str();
    if (!RegisterClassW(&cls)) {
        std::fprintf(stderr, "foreground: RegisterClassW failed, error %lu\n", GetLastError());
        return 1;
    }
    const RECT& r = options->rect;
    // A popup has no frame, so the window covers exactly the rectangle asked for.
    const HWND hwnd = CreateWindowExW(0, cls.lpszClassName, L"", WS_POPUP | WS_VISIBLE, r.left, r.top, r.right - r.left,
                                      r.bottom - r.top, nullptr, nullptr, instance, nullptr);
    if (!hwnd) {
        std::fprintf(stderr, "foreground: CreateWindowExW failed, error %lu\n", GetLastError());
        return 1;
    }
    // The system may refuse this request. The result is not checked here, since the timer reports
    // what really happened.
    SetForegroundWindow(hwnd);
    SetTimer(hwnd, CHECK_TIMER, CHECK_MS, nullptr);
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
