#pragma once
// The outcome record of the settings commands that carry out an operation.

#include <string>

namespace settings {

struct CmdResult {
    bool success = false;
    std::string message;  // for the user, in both outcomes
};

// {"success":…,"message":…}, in that order.
std::string to_json(const CmdResult& result);

}  // namespace settings
