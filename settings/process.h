#pragma once
// Starting and stopping programs, and watching one for a while. Platform file.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "common/syserr.h"
#include "common/text.h"

namespace settings {

// CreateProcessW with that command line and working directory, the caller's
// environment, no inherited handles, CREATE_NO_WINDOW when no_console; the
// process and thread handles are closed at once. The error is the thread's last error.
common::SystemStatus create_process(const common::WideText& command_line, const common::WideText& working_directory,
                                    bool no_console);

// The ids of the running processes whose executable is image (a full path,
// compared as the system compares paths: letter case does not count). A process
// whose path cannot be read is not counted. The error is the system error of a
// process list that could not be made.
common::Result<std::vector<std::uint32_t>> processes_of_image(const common::WideText& image);

// Terminates the process pid if it still runs image, and waits, at most a few
// seconds, until it has ended, so that what it held (its port, its files) is
// free again. A process that has already ended counts as stopped, and so does an
// id the system has since given to another program, which is left alone.
common::SystemStatus stop_process(std::uint32_t pid, const common::WideText& image);

struct Watched {
    std::uint32_t start_error = 0;  // non-zero: CreateProcessW failed with this error
    bool ended = false;             // within the wait
    std::uint32_t exit_code = 0;    // when it ended
    std::string output{};           // what it wrote to standard output and error, as bytes
};
// Like create_process with no_console, but the program's standard output and
// error go into a pipe (the one handle it inherits), read until it ends or wait
// has passed; then the program is left to itself.
Watched start_watched(const common::WideText& command_line, const common::WideText& working_directory,
                      std::chrono::milliseconds wait);

}  // namespace settings
