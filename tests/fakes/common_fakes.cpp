/*
 * Answers message and executable-path lookups from the variables in fakes, so a test decides what
 * each one finds. A code missing from its map gives an empty string, and an unset path fails with
 * code 2.
 */
#include "tests/fakes/common_fakes.h"

#include "common/exe_dir.h"
#include "common/syserr.h"

namespace common {

std::string system_message(std::uint32_t code) {
    const auto found = fakes::system_messages.find(code);
    return found == fakes::system_messages.end() ? std::string() : found->second;
}

std::string module_message(std::string_view module, std::uint32_t code) {
    const auto found = fakes::module_messages.find({std::string(module), code});
    return found == fakes::module_messages.end() ? std::string() : found->second;
}

Result<std::filesystem::path, std::uint32_t> executable_path() {
    if (!fakes::executable_path) return fail(std::uint32_t{2});  // ERROR_FILE_NOT_FOUND
    return *fakes::executable_path;
}

}  // namespace common
