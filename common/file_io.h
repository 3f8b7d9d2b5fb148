#pragma once
// Whole-file reading and writing with the system's own failure texts, in the
// "{message} (os error {code})" form that every program shows.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"

namespace common {

// The file's bytes, or the reason it could not be read.
Result<std::string> read_file(const std::filesystem::path& path);

enum class Sync {
    no,
    to_disk,  // flushed through the system's caches before it returns
};

// Creates the file or replaces its whole content; the error is the reason.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes, Sync sync = Sync::no);

// A file written piece by piece, for what is too large to hold whole: open
// while the record lives (the platform file defines what it holds).
struct OpenOutput;
struct CloseOutput {
    void operator()(OpenOutput* file) const;
};
using OutputFile = std::unique_ptr<OpenOutput, CloseOutput>;

// Creates the file or empties it.
Result<OutputFile> create_output(const std::filesystem::path& path);
Result<void> append_output(OpenOutput& file, std::string_view bytes);
// Closes it, and says whether everything written has reached the file.
Result<void> finish_output(OutputFile file);

// Whether the file system reports any entry at path (metadata query only).
bool entry_exists(const std::filesystem::path& path);

// The error of the file operation that has just failed, worded as above: from
// the thread's last error on Windows, from errno elsewhere.
Err last_file_error();

}  // namespace common
