#include "settings/atomic_write.h"

#include <system_error>

namespace settings {

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    return temporary;
}

common::Result<void> replace_file_content(const std::filesystem::path& target, std::string_view bytes) {
    const std::filesystem::path temporary = temporary_path_for(target);
    common::Result<void> done = write_file_through(temporary, bytes);
    if (done) done = move_replacing(temporary, target);
    if (!done) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return done;
}

}  // namespace settings
