/*
 * Chains writing and moving into one result, so a failed write skips the move and either failure
 * leads to the cleanup.
 */
#include "settings/atomic_write.h"

#include <system_error>

#include "common/file_io.h"

namespace settings {

std::filesystem::path temporary_path_for(const std::filesystem::path& target) {
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    return temporary;
}

common::Result<void> replace_file_content(const std::filesystem::path& target, std::string_view bytes) {
    const std::filesystem::path temporary = temporary_path_for(target);
    // The bytes must reach the disk before the move, or a crash could leave target's name on
    // content never stored.
    common::Result<void> done = common::write_file(temporary, bytes, common::Sync::to_disk);
    if (done) done = move_replacing(temporary, target);
    if (!done) {
        // A separate code keeps a failed cleanup from hiding the first error.
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
    }
    return done;
}

}  // namespace settings
