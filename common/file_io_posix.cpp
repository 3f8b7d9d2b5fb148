// Host build: the same contract over POSIX, worded as the Windows programs word
// it, so that tests of callers see realistic texts.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "common/file_io.h"
#include "common/owner.h"
#include "common/syserr.h"

namespace common {
namespace {

// unique_ptr skips its deleter for null, so a failed fopen never reaches fclose.
struct CloseFile {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Tells Owner how to treat a descriptor: any negative value means none, and close reports failure
// so that callers can pass it on.
struct DescriptorTraits {
    using Native = int;
    static Native none() { return -1; }
    static bool is_none(Native fd) { return fd < 0; }
    static bool close(Native fd) { return ::close(fd) == 0; }
};
using Descriptor = Owner<DescriptorTraits>;

Err errno_error(int code) { return err(format_os_error(std::strerror(code), static_cast<std::uint32_t>(code))); }

// write may take fewer bytes than offered, so the loop resumes after them: if 60 of 100 are taken,
// the next call offers 40 from offset 60. Empty input makes no call.
Result<void> write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            // A signal arrived before anything was written; the same range is tried again.
            if (errno == EINTR) continue;
            return errno_error(errno);
        }
        done += static_cast<std::size_t>(wrote);
    }
    return {};
}

}  // namespace

struct OpenOutput {
    Descriptor file;
};

void CloseOutput::operator()(OpenOutput* file) const { delete file; }

// Call it straight after the failure, before another call can change errno.
Err last_file_error() { return errno_error(errno); }

Result<OutputFile> create_output(const std::filesystem::path& path) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) return last_file_error();
    return OutputFile(new OpenOutput{std::move(file)});
}

Result<void> append_output(OpenOutput& file, std::string_view bytes) { return write_all(file.file.get(), bytes); }

Result<void> finish_output(OutputFile file) {
    // Closed explicitly because some write errors surface only at close, and the deleter has no
    // way to return them.
    if (!file->file.close()) return last_file_error();
    return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
    // Cleared so that a read error which sets no errno can be recognised below and reported as
    // EIO.
    errno = 0;
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) return last_file_error();
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        bytes.append(buffer, got);
        // A short count means end of file or an error, and ferror tells them apart. A file of
        // exactly 65536 bytes takes a second read, which returns 0.
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) return errno_error(errno != 0 ? errno : EIO);
            break;
        }
    }
    return bytes;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, Sync sync) {
    Descriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.valid()) return last_file_error();
    KIRRIN_TRY(write_all(file.get(), bytes));
    // Must come before the close, while the descriptor is still open.
    if (sync == Sync::to_disk && ::fsync(file.get()) != 0) return last_file_error();
    if (!file.close()) return last_file_error();
    return {};
}

}  // namespace common
