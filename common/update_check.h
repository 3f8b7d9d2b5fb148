#pragma once
// Whether the update server publishes another version than the installed one,
// and starting the upgrade program to install it: the settings page's check and
// the pet's tray menu give the same answers. Neither fails: every outcome is a record.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/http.h"
#include "common/result.h"

namespace common {

struct UpdateInfo {
    bool ok = false;
    bool need_update = false;  // the server's version differs from the installed text
    std::string current;       // the installed version, never empty
    std::string latest;
    std::string notes;
    std::optional<std::string> error;  // absent when ok
};

// The answer for the installed version and what the latest-version request gave.
UpdateInfo update_info(std::string current, const Result<http::TextResponse>& response);

using HttpGet = std::function<Result<http::TextResponse>(std::string_view url)>;
// Asks for the latest version through get; the installed version is the
// version file beside the program, "0.0.0" when it is missing, unreadable or blank.
UpdateInfo check_update(const HttpGet& get);

inline constexpr std::chrono::milliseconds upgrade_watch{60000};
// Its error line is the last one; a chatty upgrade cannot fill this program's memory.
inline constexpr std::size_t upgrade_output_cap = 64 * 1024;

// The upgrade program's error line in its output ("[错误] 升级失败：…"), without
// the tag and the line break; otherwise a line with its exit status.
std::string upgrade_failure(std::string_view output, std::uint32_t exit_code);

// Starts upgrade.exe from this program's directory, without a console, and
// watches it for upgrade_watch: when it fails within that time (it refused the
// installer, say), the error is its error line. When it goes on, it ends the
// pet and the settings program itself before the installer starts.
// "已启动升级程序", or the error.
Result<std::string> start_upgrade();

}  // namespace common
