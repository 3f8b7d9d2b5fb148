/*
 * Passes the log-on switch through to the shared code, putting its text or error into the message.
 */
#include "settings/autostart.h"

#include "common/autostart.h"

namespace settings {

bool get_autostart() { return common::get_autostart(); }

CmdResult set_autostart(bool enable) {
    common::Result<std::string> done = common::set_autostart(enable);
    if (!done) return {false, done.error()};
    return {true, *done};
}

}  // namespace settings
