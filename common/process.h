#pragma once
// Starting programs, and finding and stopping the programs of one installation
// folder. Platform file: process_win32.cpp; on the host, tests/fakes/process_fakes.cpp.
// Which programs are a folder's (process.cpp) is portable.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "common/syserr.h"

namespace common {

// Whether a console program gets a console window; a windowed program has none either way.
enum class ConsoleWindow { shown, hidden };

// Starts program with its quoted path as the whole command line, in
// working_directory (empty: the caller's), with the caller's environment and
// no inherited handle, and does not wait for it. The error is the system error.
SystemStatus start_detached(const std::filesystem::path& program, const std::filesystem::path& working_directory,
                            ConsoleWindow console);

struct Watched {
    std::uint32_t start_error = 0;  // non-zero: the program did not start, with this system error
    bool ended = false;             // before the deadline
    std::uint32_t exit_code = 0;    // when it ended
    std::string output{};           // what it wrote to standard output and error, as bytes
};
// Starts program as start_detached does without a console window, but with its
// standard output and error into a pipe (the one handle it inherits), read
// until it ends or deadline has passed, keeping at most output_cap bytes; then
// the program is left to itself.
Watched start_watched(const std::filesystem::path& program, const std::filesystem::path& working_directory,
                      std::chrono::milliseconds deadline, std::size_t output_cap);

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string exe_name;  // UTF-8, as the process list names it
};
// Every running process. The error is the system's text for a list that could
// not be made.
Result<std::vector<ProcessEntry>> list_processes();

// The full path of the process's executable, as UTF-8; the error is the system's text.
Result<std::string> image_path(std::uint32_t pid);

// Whether two file names are the same as the file system compares them (letter case does not count).
bool same_file_name(std::string_view a, std::string_view b);

// Whether file is an entry of folder itself (not of a subfolder), with Windows
// path rules: either separator, long-path prefixes, components compared by same_file_name.
bool lies_in_folder(std::string_view file, std::string_view folder);

struct FolderProgram {
    std::uint32_t pid = 0;
    std::string exe_name;  // as the process list names it
    // Its full path, or why that could not be read: such a program may be one
    // of the folder's.
    Result<std::string> image;
};
// The running programs whose file name is one of names and whose image lies
// in folder, in the order of names, then of the process list; a program of one
// of those names whose path cannot be read is listed with the reason.
Result<std::vector<FolderProgram>> programs_in_folder(std::span<const std::string_view> names,
                                                      const std::filesystem::path& folder);

enum class Stopped {
    ended,  // terminated (or ending) and now gone
    gone,   // had ended already, or its id now names another program, which is left alone
};
enum class StopStep { open, terminate, wait };
struct StopFailure {
    StopStep step;
    std::uint32_t error = 0;  // the system error; for wait, WAIT_TIMEOUT (258) when it outlived timeout
};
// Opens pid once and, while it still runs image, terminates it with exit code 1
// and waits on the same handle, at most timeout, until it has ended, so that
// what it held (its files, its port) is free again.
Result<Stopped, StopFailure> stop_process(std::uint32_t pid, std::string_view image, std::chrono::milliseconds timeout);

inline constexpr std::uint32_t wait_timeout_error = 258;  // WAIT_TIMEOUT

}  // namespace common
