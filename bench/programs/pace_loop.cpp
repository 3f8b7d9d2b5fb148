// The references the pet's CPU is measured against: a clip decoded picture by
// picture at its rate, waiting on a high-resolution timer in between, and
// looped; with "present", every picture is also composed (the pet's own
// compose_frame: under Wine a layered window's cost depends on its alpha, so the
// picture must be the pet's) and put on a 210 x 210 layered window with
// UpdateLayeredWindow: the least that any pet on this system pays. With "idle",
// nothing but waiting for messages: what a program that does nothing costs
// this Wine session, its server's share above all. With "answer", "present"
// and a thread that answers every request on the control API's port at once
// with the same short reply, through the pet's own socket calls and reply
// writer: the least a request to a pet costs under this Wine.
//
//   pace_loop.exe <clip.h265> decode|present|answer|idle [fps]
#include <windows.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "common/gdi_win32.h"
#include "common/handle_win32.h"
#include "common/owner.h"
#include "common/text.h"
#include "common/wide_win32.h"
#include "kirrin/api.h"
#include "kirrin/compose.h"
#include "kirrin/video.h"

namespace {

struct Surface {
    HWND window = nullptr;
    common::Bitmap bitmap;
    common::MemoryDc dc;
    std::uint8_t* bits = nullptr;
};

bool make_surface(Surface& s) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KirrinPaceLoop";
    RegisterClassW(&wc);
    s.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE, wc.lpszClassName,
                               L"pace_loop", WS_POPUP | WS_VISIBLE, 40, 40, kirrin::WINDOW_SIZE, kirrin::WINDOW_SIZE,
                               nullptr, nullptr, wc.hInstance, nullptr);
    if (s.window == nullptr) return false;
    s.dc.reset(CreateCompatibleDC(nullptr));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kirrin::WINDOW_SIZE;
    info.bmiHeader.biHeight = -static_cast<LONG>(kirrin::WINDOW_SIZE);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    s.bitmap.reset(CreateDIBSection(s.dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!s.bitmap || bits == nullptr) return false;
    SelectObject(s.dc.get(), s.bitmap.get());
    s.bits = static_cast<std::uint8_t*>(bits);
    return true;
}

void present(Surface& s, const kirrin::DecodedFrame& f) {
    kirrin::compose_frame(f.pixels, f.width, f.height,
                          std::span<std::uint8_t, kirrin::IMAGE_BYTES>(s.bits, kirrin::IMAGE_BYTES));
    SIZE size{kirrin::WINDOW_SIZE, kirrin::WINDOW_SIZE};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(s.window, nullptr, nullptr, &size, s.dc.get(), &source, 0, &blend, ULW_ALPHA);
}

// One connection at a time: read the request, write the reply, close.
[[noreturn]] void answer_forever(kirrin::api::Socket listener) {
    std::array<char, kirrin::api::MAX_REQUEST_BYTES> buffer{};
    for (;;) {
        std::optional<kirrin::api::Socket> conn = kirrin::api::accept_connection(listener);
        if (!conn) continue;
        if (kirrin::api::read_once(*conn, buffer, kirrin::api::READ_TIMEOUT)) {
            kirrin::api::respond(*conn, 200, R"({"ok":true})");
        }
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: pace_loop <clip.h265> decode|present|answer|idle [fps]\n");
        return 2;
    }
    if (std::wstring(argv[2]) == L"idle") {
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
            MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }
    const std::u16string clip(common::utf16_units(argv[1]));
    const bool answering = std::wstring(argv[2]) == L"answer";
    const bool presenting = answering || std::wstring(argv[2]) == L"present";
    if (answering) {
        common::Result<kirrin::api::Socket> listener = kirrin::api::listen_loopback(kirrin::api::API_PORT);
        if (!listener) {
            std::fprintf(stderr, "%s\n", listener.error().c_str());
            return 1;
        }
        std::thread(answer_forever, std::move(listener).value()).detach();
    }
    const double fps = argc > 3 ? std::wcstod(argv[3], nullptr) : 24.0;
    const LONGLONG interval = static_cast<LONGLONG>(10'000'000 / (fps > 0 ? fps : 24.0));  // 100 ns

    Surface surface;
    if (presenting && !make_surface(surface)) return 1;
    constexpr DWORD HIGH_RESOLUTION_TIMER = 0x00000002;
    common::Handle timer(CreateWaitableTimerExW(nullptr, nullptr, HIGH_RESOLUTION_TIMER, TIMER_ALL_ACCESS));
    if (!timer) timer.reset(CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS));
    if (!timer) return 1;

    common::Result<kirrin::Decoder> decoder = kirrin::open_reader(clip);
    if (!decoder) {
        std::fprintf(stderr, "%s\n", decoder.error().c_str());
        return 1;
    }
    LARGE_INTEGER due{};
    GetSystemTimeAsFileTime(reinterpret_cast<FILETIME*>(&due));  // absolute due times: no drift
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        std::optional<kirrin::DecodedFrame> frame = kirrin::next_picture(*decoder, 1);
        if (!frame) {
            decoder = kirrin::open_reader(clip);
            if (!decoder) return 1;
            continue;
        }
        if (presenting) present(surface, *frame);
        due.QuadPart += interval;
        SetWaitableTimer(timer.get(), &due, 0, nullptr, nullptr, FALSE);
        HANDLE waited = timer.get();
        MsgWaitForMultipleObjectsEx(1, &waited, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
}
