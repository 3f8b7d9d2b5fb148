#pragma once
// The command surface that the settings pages call: a command name and a JSON
// object of arguments in; the result as JSON text, or one error text, out. The
// arguments are checked before a command runs; keys a command does not take
// are ignored.

#include <span>
#include <string>
#include <string_view>

#include "common/json_value.h"
#include "common/result.h"

namespace settings {

// The command names, as the pages spell them.
std::span<const std::string_view> command_names();

// Rejects an unknown name (letter case counts) as "command {name} not found".
common::Result<std::string> dispatch(std::string_view name, const common::json::Value& arguments);

}  // namespace settings
