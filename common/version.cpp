/*
 * Reads the version file and turns its content into the installed version.
 */
#include "common/version.h"

#include "common/file_io.h"
#include "common/text.h"

namespace common {

std::string installed_version_from(const Result<std::string>& file_content, EmptyVersion empty) {
    if (!file_content || !is_valid_utf8(*file_content)) return std::string(unknown_version);
    const std::string_view trimmed = trim(*file_content);
    // Only a blank file consults empty; a failed read or invalid UTF-8 has already given
    // unknown_version above, whichever value the caller passed.
    if (trimmed.empty() && empty == EmptyVersion::unknown) return std::string(unknown_version);
    return std::string(trimmed);
}

std::string installed_version(const std::filesystem::path& dir, EmptyVersion empty) {
    return installed_version_from(read_file(dir / "version"), empty);
}

}  // namespace common
