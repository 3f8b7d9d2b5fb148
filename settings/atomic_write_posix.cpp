// Host build: the same contract over POSIX, worded as the Windows build words it.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/syserr.h"
#include "settings/atomic_write.h"

namespace settings {
namespace {

common::Err errno_error(int code) {
    return common::err(common::format_os_error(std::strerror(code), static_cast<std::uint32_t>(code)));
}

}  // namespace

common::Result<void> move_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return errno_error(errno);
    return {};
}

}  // namespace settings
