#pragma once
// Owners of the window-system handles a layered window is drawn with. Windows-only
// header, for the platform files.

#include <windows.h>

#include "common/owner.h"

namespace common {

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

using Window = Owner<WindowTraits>;
using MemoryDc = Owner<MemoryDcTraits>;
using Bitmap = Owner<BitmapTraits>;

}  // namespace common
