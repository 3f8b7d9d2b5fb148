#pragma once
// Restarting the pet after its configuration changed: the pet reads
// mappings.json only when it starts.

#include "common/result.h"

namespace settings {

// Stops every kirrin.exe running from this program's directory (and no other),
// then starts that kirrin.exe again from there without a console. The value says
// whether a pet was running. Nothing is started while a pet could not be stopped,
// so there are never two.
common::Result<bool> restart_pet();

}  // namespace settings
