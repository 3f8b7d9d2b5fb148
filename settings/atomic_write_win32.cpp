/*
 * Moves by MoveFileExW, which with write-through returns only after the move is on disk; without
 * MOVEFILE_COPY_ALLOWED, a move across volumes fails.
 */
#include <windows.h>

#include "common/file_io.h"
#include "settings/atomic_write.h"

namespace settings {

common::Result<void> move_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return common::last_file_error();
    }
    return {};
}

}  // namespace settings
