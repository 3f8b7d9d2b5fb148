// Host build: the same contract over POSIX, worded as the Windows programs word
// it, so that tests of callers see realistic texts.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/file_io.h"
#include "common/syserr.h"

namespace common {
namespace {

struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

struct Descriptor {
    int fd;
    explicit Descriptor(int d) : fd(d) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

Err errno_error(int code) {
    return err(format_os_error(std::strerror(code), static_cast<std::uint32_t>(code)));
}

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path) {
    errno = 0;
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) return errno_error(errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, got);
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) return errno_error(errno != 0 ? errno : EIO);
            break;
        }
    }
    return bytes;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, Sync sync) {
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
    if (sync == Sync::to_disk && ::fsync(file.fd) != 0) return errno_error(errno);
    const int fd = file.fd;
    file.fd = -1;
    if (::close(fd) != 0) return errno_error(errno);
    return {};
}

}  // namespace common
