/*
 * Reads and writes whole files, or writes them piece by piece, through Win32 handles. Both ways of
 * writing share write_all, and failures of system calls become text through last_file_error, which
 * must run before another call replaces the thread's last error. For piecewise output,
 * create_output hands out the owner, append_output adds to it, and finish_output consumes it and
 * reports the result of closing.
 */
#include <windows.h>

#include <algorithm>
#include <limits>

#include "common/file_io.h"
#include "common/handle_win32.h"
#include "common/syserr.h"

namespace common {
namespace {

Result<void> write_all(HANDLE file, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD wrote = 0;
        // WriteFile counts in a 32-bit DWORD, so large data goes in pieces of at most 1 GiB: 2.5
        // GiB takes at least three calls.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!WriteFile(file, bytes.data() + done, chunk, &wrote, nullptr)) return last_file_error();
        // A successful call that wrote nothing would otherwise repeat forever.
        if (wrote == 0) return err(os_error_text(ERROR_WRITE_FAULT));
        done += wrote;
    }
    return {};
}

}  // namespace

struct OpenOutput {
    Handle file;
};

void CloseOutput::operator()(OpenOutput* file) const { delete file; }

Err last_file_error() { return err(os_error_text(GetLastError())); }

Result<OutputFile> create_output(const std::filesystem::path& path) {
    // Share mode 0 keeps others from opening the file until this handle is closed.
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_file_error();
    return OutputFile(new OpenOutput{std::move(file)});
}

Result<void> append_output(OpenOutput& file, std::string_view bytes) { return write_all(file.file.get(), bytes); }

Result<void> finish_output(OutputFile file) {
    if (!file->file.close()) return last_file_error();
    return {};
}

Result<std::string> read_file(const std::filesystem::path& path) {
    // Sharing delete too, so that a file replaced while we read it (the settings
    // program saving mappings.json) is replaced rather than the save refused.
    const Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_file_error();
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return last_file_error();
    // Refuses a size that could not be held in memory; this matters where size_t is 32 bits, with
    // a limit just under 2 GiB.
    if (static_cast<unsigned long long>(size.QuadPart) > std::numeric_limits<std::size_t>::max() / 2) {
        return err(os_error_text(ERROR_FILE_TOO_LARGE));
    }
    // The size is taken once, so bytes added to the file after this point are not read.
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD got = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
        if (!ReadFile(file.get(), bytes.data() + done, chunk, &got, nullptr)) {
            return last_file_error();
        }
        if (got == 0) break;  // the file shrank while we read it
        done += got;
    }
    // Cuts off the unread zero bytes: if 100 were expected and 70 arrived, 70 remain.
    bytes.resize(done);
    return bytes;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, Sync sync) {
    Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return last_file_error();
    KIRRIN_TRY(write_all(file.get(), bytes));
    // Flushing needs the open handle, so it precedes the close.
    if (sync == Sync::to_disk && !FlushFileBuffers(file.get())) return last_file_error();
    if (!file.close()) return last_file_error();
    return {};
}

}  // namespace common
