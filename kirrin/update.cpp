/*
 * Asks the update server for its latest version, compares that with the installed one and acts on
 * the result. Fetching turns the JSON answer into a version string or nothing; taking that string
 * either starts the upgrade program or stores the version for the tray, in a slot that a mutex
 * guards between threads. The two halves are separate so that they can run on one background
 * thread or in two processes. In the second case helper_output and latest_from_helper carry the
 * version across as one line.
 */
#include "kirrin/update.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/exe_dir.h"
#include "common/file_io.h"
#include "common/json_record.h"
#include "common/process.h"
#include "common/update_server.h"
#include "common/version.h"
#include "kirrin/fatal.h"
#include "kirrin/net.h"
#include "kirrin/server_reach.h"

namespace kirrin {
namespace {

// Written once by the check's thread, read by the main loop for the tray menu.
struct WaitingUpdate {
    std::mutex lock;
    std::optional<std::string> version;
};
WaitingUpdate WAITING_UPDATE;

// An optional "+" and one or more digits, within 64 bits; anything else is 0.
std::uint64_t piece_number(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    if (piece.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : piece) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so that value * 10 + digit cannot wrap. With value
        // 1844674407370955161 a digit 5 gives exactly UINT64_MAX and passes, while a 6 lowers the
        // bound to 1844674407370955160 and the piece counts as 0.
        if (value > (UINT64_MAX - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return value;
}

// The piece after position (empty pieces count); none past the last one.
std::optional<std::string_view> next_piece(std::string_view text, std::size_t& position, bool& done) {
    if (done) return std::nullopt;
    const std::size_t dot = text.find('.', position);
    if (dot == std::string_view::npos) {
        // The last piece is still returned; only the call after it gives nothing. "1." therefore
        // yields "1" and then an empty piece, since position may equal the text's length.
        done = true;
        return text.substr(position);
    }
    const std::string_view piece = text.substr(position, dot - position);
    position = dot + 1;
    return piece;
}

}  // namespace

bool version_lt(std::string_view installed, std::string_view server) {
    std::size_t at_a = 0, at_b = 0;
    bool done_a = false, done_b = false;
    for (;;) {
        const auto a = next_piece(installed, at_a, done_a);
        const auto b = next_piece(server, at_b, done_b);
        // Both texts ran out without a difference, so they are equal and not lower. "1.9" against
        // "1.10" is decided at 9 < 10, and "1.2" against "1.2.0" ends here because the missing
        // piece counts as 0.
        if (!a && !b) return false;
        const std::uint64_t x = a ? piece_number(*a) : 0;
        const std::uint64_t y = b ? piece_number(*b) : 0;
        if (x != y) return x < y;
    }
}

common::Result<void> read_into(common::json::Reader& reader, Latest& latest) {
    return common::json::read_record(reader, "struct Latest", {common::json::required("version", latest.version)});
}

bool starts_upgrade(std::string_view installed, std::string_view server, const std::optional<std::string>& declined) {
    // With 1.0 installed and 1.2 declined, a server at 1.2 starts nothing and a server at 1.3
    // does.
    return version_lt(installed, server) && (!declined || version_lt(*declined, server));
}

std::optional<std::string> waiting_update() {
    // The returned copy is made before the lock is released, so the caller holds a string of its
    // own.
    const std::scoped_lock held(WAITING_UPDATE.lock);
    return WAITING_UPDATE.version;
}

bool start_upgrade() {
    const std::filesystem::path dir = common::exe_dir();
    const std::filesystem::path program = dir / "upgrade.exe";
    if (!common::entry_exists(program)) return false;
    // A console program: without a window of its own it shows nothing while it works.
    return common::start_detached(program, dir, common::ConsoleWindow::hidden).ok();
}

std::optional<std::string> fetch_latest_version() {
    const std::string url = std::string(common::update_base_url()) + std::string(common::latest_version_path);
    if (!server_reachable(url)) return std::nullopt;  // without loading the HTTP stack
    const auto response = http_get(url);
    if (!response || response->status != 200) return std::nullopt;
    auto latest = common::json::read_document<Latest>(response->body);
    if (!latest) return std::nullopt;
    return std::move(latest->version);
}

void take_latest_version(std::string_view latest) {
    const std::string installed = common::installed_version(common::exe_dir(), common::EmptyVersion::kept);
    const bool higher = version_lt(installed, latest);
    // The declined version is looked up only when the server's version is higher.
    const bool starts = higher && starts_upgrade(installed, latest, declined_update());
    {
        const std::scoped_lock held(WAITING_UPDATE.lock);
        // Assigned in every case, so a version stored earlier is cleared when the upgrade starts
        // or nothing higher is offered.
        WAITING_UPDATE.version = higher && !starts ? std::optional(std::string(latest)) : std::nullopt;
    }
    if (starts) (void)start_upgrade();
}

void auto_check_update() {
    if (const std::optional<std::string> latest = fetch_latest_version()) take_latest_version(*latest);
}

namespace {

// A version that stays one line: not empty, no control character, no longer than any version.
bool version_line(std::string_view version) {
    if (version.empty() || version.size() > MAX_HELPER_VERSION) return false;
    // The cast keeps bytes from 0x80 up out of the control range; as a signed char they would be
    // negative and so below 0x20.
    return std::none_of(version.begin(), version.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

std::string helper_output(const std::optional<std::string>& latest) {
    return latest && version_line(*latest) ? *latest + "\n" : std::string();
}

std::optional<std::string> latest_from_helper(std::string_view output) {
    const std::size_t end = output.find('\n');
    // Output without a line feed may have been cut short and gives no version. "1.4.0\r\n" gives
    // none either, because the carriage return is a control character.
    if (end == std::string_view::npos || !version_line(output.substr(0, end))) return std::nullopt;
    return std::string(output.substr(0, end));
}

void start_update_check() {
    try {
        std::thread(auto_check_update).detach();
    } catch (const std::system_error&) {
        fatal_exit();
    }
}

}  // namespace kirrin
