// Host build: the same contract over POSIX, worded as the Windows build words it.
#include <fcntl.h>
#include <unistd.h>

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

struct Descriptor {
    int fd;
    explicit Descriptor(int d) : fd(d) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

common::Result<void> write_file_through(const std::filesystem::path& path, std::string_view bytes) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (file.fd < 0) return errno_error(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::fsync(file.fd) != 0) return errno_error(errno);
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) return errno_error(errno);
    return {};
}

common::Result<void> move_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return errno_error(errno);
    return {};
}

}  // namespace settings
