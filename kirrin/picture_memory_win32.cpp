#include <windows.h>

#include "kirrin/picture_memory.h"

namespace kirrin {
namespace {

// Made with the first picture and kept for the process; the process heap when
// a heap of its own cannot be made.
HANDLE picture_heap() {
    static const HANDLE heap = [] {
        const HANDLE made = HeapCreate(0, 0, 0);
        return made != nullptr ? made : GetProcessHeap();
    }();
    return heap;
}

}  // namespace

void* allocate_picture_bytes(std::size_t n) { return HeapAlloc(picture_heap(), 0, n == 0 ? 1 : n); }

void free_picture_bytes(void* bytes) noexcept {
    if (bytes != nullptr) HeapFree(picture_heap(), 0, bytes);
}

}  // namespace kirrin
