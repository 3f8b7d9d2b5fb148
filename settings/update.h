#pragma once
// The update commands of the settings window: whether the server publishes
// another version than the installed one, and starting the upgrade program
// (common/update_check.h, which the pet's tray menu shares). Neither fails the
// call: every outcome comes back as a record.

#include <string>

#include "common/update_check.h"
#include "settings/cmd_result.h"
#include "settings/net.h"

namespace settings {

using common::HttpGet;
using common::update_info;
using common::UpdateInfo;
using common::upgrade_failure;
using common::upgrade_output_cap;
using common::upgrade_watch;

// The six keys in record order; an absent error is null.
std::string to_json(const UpdateInfo& info);

// Asks for the latest version through get; the other overload through the client.
UpdateInfo check_update(const HttpGet& get);
UpdateInfo check_update();

// common::start_upgrade as the page's record.
CmdResult run_update();

}  // namespace settings
