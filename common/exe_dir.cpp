/*
 * Finds the program's folder, using "." if the lookup fails or the path has no parent.
 */
#include "common/exe_dir.h"

namespace common {

std::filesystem::path exe_dir() {
    const auto exe = executable_path();
    if (!exe || !exe->has_parent_path()) return ".";
    return exe->parent_path();
}

}  // namespace common
