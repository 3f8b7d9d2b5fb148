#pragma once
// Reading a zip archive held in memory, as untrusted input: only regular files
// with plain relative names, within size limits that hold whatever the
// archive's own headers claim.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kirrin {

struct ZipLimits {
    std::size_t entries = 0;        // entries of any kind, folders included
    std::uint64_t file_bytes = 0;   // one file, uncompressed
    std::uint64_t total_bytes = 0;  // all files together, uncompressed
};

struct ZipFile {
    std::string name;  // relative, '/' between its parts
    std::string bytes;
};

// Whether name is a plain relative path: parts joined by '/', none empty, "."
// or "..", no '\\', ':', control character or a name Windows would change
// (a trailing dot or blank).
bool plain_relative_name(std::string_view name);

// The archive's files in their order (folder entries are left out), or the
// first reason it is refused: not a zip, too many entries, a name that is not
// plain, a link or anything else that is no regular file, an encrypted entry,
// two entries of one name (letter case aside, as Windows compares), a file or
// the whole larger than the limits, or a file that does not decompress to the
// bytes its header describes.
common::Result<std::vector<ZipFile>> read_zip(std::string_view archive, const ZipLimits& limits);

}  // namespace kirrin
