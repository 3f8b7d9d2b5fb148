#pragma once
// Windows-only, for the platform files: a program started with its standard
// output and error into a pipe (the one handle it inherits) and left to run,
// for a caller that waits on its process handle among others and reads what it
// wrote once it has ended. start_watched (process.h) is this, waited for.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/handle_win32.h"
#include "common/result.h"

namespace common {

struct PipedProgram {
    Handle process;  // signalled when the program has ended
    Handle output;   // the pipe's read end
};

// program's quoted path, then arguments (as they go on a command line), in
// working_directory (empty: the caller's), without a console window. The error
// is the system error.
Result<PipedProgram, std::uint32_t> start_piped(const std::filesystem::path& program, std::u16string_view arguments,
                                                const std::filesystem::path& working_directory);

// Appends what the pipe holds now to output, up to cap bytes in all, without blocking.
void drain_pipe(HANDLE pipe, std::string& output, std::size_t cap);

}  // namespace common
