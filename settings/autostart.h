#pragma once
// The settings page's switch for starting the pet at log-on; the value and its
// rules are common/autostart.h, which the pet's tray menu uses too.

#include "settings/cmd_result.h"

namespace settings {

// Whether the value exists, whatever its type or content.
bool get_autostart();
// Writes the value when enable is true, removes it otherwise.
CmdResult set_autostart(bool enable);

}  // namespace settings
