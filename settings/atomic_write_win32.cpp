#include <windows.h>

#include "common/syserr.h"
#include "settings/atomic_write.h"

namespace settings {
namespace {

common::Err last_error() { return common::err(common::os_error_text(GetLastError())); }

}  // namespace

common::Result<void> move_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return last_error();
    }
    return {};
}

}  // namespace settings
