// Host build: the same contract over POSIX, worded as the Windows build words it.
#include <cstdio>

#include "common/file_io.h"
#include "settings/atomic_write.h"

namespace settings {

common::Result<void> move_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return common::last_file_error();
    return {};
}

}  // namespace settings
