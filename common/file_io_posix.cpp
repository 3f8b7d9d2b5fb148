// Host build: the same contract over POSIX, worded as the Windows programs word
// it, so that tests of callers see realistic texts.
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

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
    errno = 0;
    const File file(std::fopen(path.c_str(), "wb"));
    if (!file) return errno_error(errno);
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size() ||
        std::fflush(file.get()) != 0) {
        return errno_error(errno != 0 ? errno : EIO);
    }
    return {};
}

}  // namespace common
