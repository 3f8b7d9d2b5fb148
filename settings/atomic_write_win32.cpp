#include <windows.h>

#include <algorithm>

#include "common/handle_win32.h"
#include "common/syserr.h"
#include "settings/atomic_write.h"

namespace settings {
namespace {

common::Err last_error() { return common::err(common::os_error_text(GetLastError())); }

}  // namespace

common::Result<void> write_file_through(const std::filesystem::path& path, std::string_view bytes) {
    common::Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_error();
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &wrote, nullptr)) return last_error();
        if (wrote == 0) return common::err(common::os_error_text(ERROR_WRITE_FAULT));
        done += wrote;
    }
    // The move below is written through; the data it points at must be on disk first.
    if (!FlushFileBuffers(file.get())) return last_error();
    if (!file.close()) return last_error();
    return {};
}

common::Result<void> move_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_error();
    }
    return {};
}

}  // namespace settings
