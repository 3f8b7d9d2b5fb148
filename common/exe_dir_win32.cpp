/*
 * Asks Windows for the executable's path with a growing buffer until the whole path fits.
 */
#include <windows.h>

#include <string>

#include "common/exe_dir.h"

namespace common {

Result<std::filesystem::path, std::uint32_t> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        SetLastError(0);
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return fail(static_cast<std::uint32_t>(GetLastError()));
        // A cut-off path returns the full buffer size, so only a smaller length proves it
        // complete. The buffer goes from 260 to 520, 1,040 and on.
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        // Longer than the longest path Windows allows.
        if (buffer.size() >= 32768) return fail(static_cast<std::uint32_t>(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace common
