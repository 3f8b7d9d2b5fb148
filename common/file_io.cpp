/*
 * Checks existence without throwing; a query that fails counts as no entry.
 */
#include <system_error>

#include "common/file_io.h"

namespace common {

bool entry_exists(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::exists(path, ignored);
}

}  // namespace common
