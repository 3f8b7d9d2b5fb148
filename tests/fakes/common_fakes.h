#pragma once
// Controls for the fakes of common's platform seams.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace fakes {

// Message texts the fake system knows, by code; others have no text.
inline std::map<std::uint32_t, std::string> system_messages;
// The message tables of loaded modules: texts by module name and code.
inline std::map<std::pair<std::string, std::uint32_t>, std::string> module_messages;
inline std::optional<std::filesystem::path> executable_path;

}  // namespace fakes
