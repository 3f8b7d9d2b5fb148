#pragma once
// Owner of a kernel handle (file, process, thread, snapshot, event, timer).
// Windows-only header, for the platform files.

#include <windows.h>

#include "common/owner.h"

namespace common {

struct KernelHandleTraits {
    using Native = HANDLE;
    static Native none() { return nullptr; }
    // Creation calls report failure as null or as INVALID_HANDLE_VALUE, by call.
    static bool is_none(Native handle) { return handle == nullptr || handle == INVALID_HANDLE_VALUE; }
    static bool close(Native handle) { return CloseHandle(handle) != 0; }
};

using Handle = Owner<KernelHandleTraits>;

}  // namespace common
