#pragma once
// Starting a program without waiting for it. Platform file.

#include <cstdint>

#include "common/text.h"

namespace settings {

// CreateProcessW with that command line and working directory, the caller's
// environment, no inherited handles, CREATE_NO_WINDOW when no_console; the
// process and thread handles are closed at once. 0, or the thread's last error.
std::uint32_t create_process(const common::WideText& command_line, const common::WideText& working_directory,
                             bool no_console);

}  // namespace settings
