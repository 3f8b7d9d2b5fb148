// The reference of the pet's start-up: the least a program that shows a
// picture on a layered window of the pet's size pays under this system. It
// creates the window at the place given, puts one picture on it (an opaque
// square the size of the pet's picture box) and waits for messages.
//
//   trivial_window.exe <x> <y>
#include <windows.h>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr int SIDE = 210;  // the pet window's side
constexpr int BOX = 189;   // its picture box
constexpr std::uint32_t GREY = 0xFF808080;

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    const int x = __argc > 2 ? std::atoi(__argv[1]) : 0;
    const int y = __argc > 2 ? std::atoi(__argv[2]) : 0;
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = L"KirrinTrivialWindow";
    RegisterClassW(&wc);
    const HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_NOACTIVATE,
                                        wc.lpszClassName, L"trivial_window", WS_POPUP | WS_VISIBLE, x, y, SIDE, SIDE,
                                        nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return 1;
    const HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = SIDE;
    info.bmiHeader.biHeight = -SIDE;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap == nullptr || bits == nullptr) return 1;
    SelectObject(dc, bitmap);
    auto* pixels = static_cast<std::uint32_t*>(bits);
    constexpr int margin = (SIDE - BOX) / 2;
    for (int row = margin; row < margin + BOX; ++row) {
        for (int column = margin; column < margin + BOX; ++column) pixels[row * SIDE + column] = GREY;
    }
    SIZE size{SIDE, SIDE};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(window, nullptr, nullptr, &size, dc, &source, 0, &blend, ULW_ALPHA);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}
