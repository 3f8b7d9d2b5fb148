#pragma once
// Starting a program, without waiting for it or watching it for a while.
// Platform file.

#include <chrono>
#include <cstdint>
#include <string>

#include "common/text.h"

namespace settings {

// CreateProcessW with that command line and working directory, the caller's
// environment, no inherited handles, CREATE_NO_WINDOW when no_console; the
// process and thread handles are closed at once. 0, or the thread's last error.
std::uint32_t create_process(const common::WideText& command_line, const common::WideText& working_directory,
                             bool no_console);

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
