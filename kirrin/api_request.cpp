#include "kirrin/api_request.h"

#include "common/text.h"

namespace kirrin::api {
namespace {

constexpr std::string_view STATUS_PATH = "/api/status";
constexpr std::string_view ACTION_PATH = "/api/action";
constexpr std::string_view PLAY_PREFIX = "/api/play/";
constexpr std::string_view EVENTS_PATH = "/api/events";
constexpr std::string_view ACTIONS_PATH = "/api/actions";
constexpr std::string_view AUTO_PATH = "/api/auto";
constexpr std::string_view INFO_PATH = "/api/info";

struct Words {
    std::string_view first;
    std::string_view second;
};

// The first two words of line, split at Unicode white space.
Words first_two_words(std::string_view line) {
    std::string_view words[2];
    std::size_t count = 0;
    std::size_t pos = 0;
    std::size_t word_start = 0;
    bool in_word = false;
    while (pos < line.size() && count < 2) {
        const std::size_t at = pos;
        if (common::is_unicode_white_space(common::next_char(line, pos))) {
            if (in_word) words[count++] = line.substr(word_start, at - word_start);
            in_word = false;
        } else if (!in_word) {
            word_start = at;
            in_word = true;
        }
    }
    if (in_word && count < 2) words[count++] = line.substr(word_start);
    return {words[0], words[1]};
}

// A line without its line feed and one carriage return before it.
std::string_view without_line_end(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// 127.0.0.1, localhost or [::1], each with or without a port.
bool names_this_computer(std::string_view host) {
    for (const std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (host.size() < name.size() || !common::equal_ignoring_ascii_case(host.substr(0, name.size()), name))
            continue;
        const std::string_view rest = host.substr(name.size());
        if (rest.empty()) return true;
        const std::string_view port = rest.substr(1);
        if (rest[0] == ':' && !port.empty() && port.size() <= 5 &&
            port.find_first_not_of("0123456789") == std::string_view::npos) {
            return true;
        }
    }
    return false;
}

// A browser sends these on behalf of a page; curl, scripts and editors do not.
// Origin: cross-site fetches and form posts. Host: a page whose name was made
// to resolve to 127.0.0.1 (DNS rebinding). Sec-Fetch-Site other than "none"
// (the user's own navigation): requests a page starts without an Origin, such
// as an image whose source is an API address. A read that fills the buffer
// before the headers end may have had such a header cut off, so it counts too.
bool from_web_page(std::string_view text, std::size_t bytes_read) {
    const bool filled = bytes_read >= MAX_REQUEST_BYTES;
    const std::size_t first_end = text.find('\n');
    if (first_end == std::string_view::npos) return filled;
    std::size_t pos = first_end + 1;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) return filled;
        const std::string_view line = without_line_end(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty()) return false;  // end of the headers
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = trim_blanks(line.substr(0, colon));
        const std::string_view value = trim_blanks(line.substr(colon + 1));
        if (common::equal_ignoring_ascii_case(name, "origin")) return true;
        if (common::equal_ignoring_ascii_case(name, "host") && !names_this_computer(value)) return true;
        if (common::equal_ignoring_ascii_case(name, "sec-fetch-site") &&
            !common::equal_ignoring_ascii_case(value, "none"))
            return true;
    }
    return filled;
}

}  // namespace

Request read_request(std::string_view bytes) {
    const std::string text = common::utf8_lossy(bytes);
    Request request;
    request.from_web_page = from_web_page(text, bytes.size());
    const std::string_view line = without_line_end(std::string_view(text).substr(0, text.find('\n')));
    const Words words = first_two_words(line);
    request.method = words.first;
    request.path = words.second;
    return request;
}

Target route(std::string_view path) {
    if (path == STATUS_PATH || path == ACTION_PATH) return {Route::status, {}};
    if (path == EVENTS_PATH) return {Route::events, {}};
    if (path == ACTIONS_PATH) return {Route::actions, {}};
    if (path == AUTO_PATH) return {Route::auto_mode, {}};
    if (path == INFO_PATH) return {Route::info, {}};
    if (path.starts_with(PLAY_PREFIX)) {
        std::string_view name = path.substr(PLAY_PREFIX.size());
        const std::size_t first = name.find_first_not_of('/');
        if (first != std::string_view::npos) {
            return {Route::play, std::string(name.substr(first, name.find_last_not_of('/') - first + 1))};
        }
    }
    return {Route::unknown, {}};
}

}  // namespace kirrin::api
