#include "tests/fakes/common_fakes.h"

#include "common/exe_dir.h"
#include "common/syserr.h"

namespace common {

std::string system_message(std::uint32_t code) {
    const auto found = fakes::system_messages.find(code);
    return found == fakes::system_messages.end() ? std::string() : found->second;
}

std::optional<std::filesystem::path> executable_path() { return fakes::executable_path; }

}  // namespace common
