#pragma once
// The update commands of the settings window: whether the server publishes
// another version than the installed one, and starting the upgrade program.
// Neither fails the call: every outcome comes back as a record.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "settings/cmd_result.h"
#include "settings/net.h"

namespace settings {

struct UpdateInfo {
    bool ok = false;
    bool need_update = false;  // the server's version differs from the installed text
    std::string current;       // the installed version, never empty
    std::string latest;
    std::string notes;
    std::optional<std::string> error;  // absent when ok
};

// The six keys in record order; an absent error is null.
std::string to_json(const UpdateInfo& info);

// The installed version as this program reads it: "0.0.0" for a missing,
// unreadable or blank version file.
std::string installed_version();

// The answer for the installed version and what the latest-version request gave.
UpdateInfo update_info(std::string current, const common::Result<HttpResponse>& response);

using HttpGet = std::function<common::Result<HttpResponse>(std::string_view url)>;
// Asks for the latest version through get; the other overload through the client.
UpdateInfo check_update(const HttpGet& get);
UpdateInfo check_update();

// Starts upgrade.exe from this program's directory, without a console, and
// watches it for upgrade_watch: when it fails within that time (it refused the
// installer, say), the answer is its error line, so that the page shows it.
// When it goes on, it ends this program itself before the installer starts.
CmdResult run_update();

inline constexpr std::chrono::milliseconds upgrade_watch{60000};
// Its error line is the last one; a chatty upgrade cannot fill this program's memory.
inline constexpr std::size_t upgrade_output_cap = 64 * 1024;

// The upgrade program's error line in its output ("[错误] 升级失败：…"), without
// the tag and the line break; otherwise a line with its exit status.
std::string upgrade_failure(std::string_view output, std::uint32_t exit_code);

}  // namespace settings
