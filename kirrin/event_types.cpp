/*
 * Turns the settings of an event entry into checked values: durations, minutes of the day, program
 * names. The parsers look up their keys through shared helpers and give nothing when a required
 * setting is missing or malformed, which lets the sensor poll skip that entry before it reads
 * anything. The comparisons then hold a parsed value against a current reading.
 */
#include "kirrin/event_types.h"

#include <array>
#include <cmath>

#include "common/process.h"
#include "common/text.h"

namespace kirrin {
namespace {

namespace json = common::json;

// With a duplicate key the first member wins. The pointer leads into event.settings, so it lasts
// only as long as those stay unchanged.
const json::Value* setting(const EventDef& event, std::string_view key) {
    for (const json::Member& member : event.settings) {
        if (member.key == key) return &member.value;
    }
    return nullptr;
}

const std::string* text_setting(const EventDef& event, std::string_view key) {
    const json::Value* value = setting(event, key);
    return value == nullptr ? nullptr : value->get_if<std::string>();
}

// A number may be held as any of three types, so 30 and 30.0 both come out as 30.0; a string such
// as "30" gives nothing.
std::optional<double> number_setting(const EventDef& event, std::string_view key) {
    const json::Value* value = setting(event, key);
    if (value == nullptr) return std::nullopt;
    if (const auto* u = value->get_if<std::uint64_t>()) return static_cast<double>(*u);
    if (const auto* i = value->get_if<std::int64_t>()) return static_cast<double>(*i);
    if (const auto* d = value->get_if<double>()) return *d;
    return std::nullopt;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Longer than any idle time the system can report (its tick counts wrap after
// 49.7 days), short enough to add to any clock reading.
constexpr double LONGEST_AWAY_MS = 1e12;

constexpr std::array<std::string_view, 2> BASE_KEYS = {"type", "count"};
constexpr std::array<std::string_view, 1> PLAIN_KEYS = {"type"};
constexpr std::array<std::string_view, 2> AWAY_KEYS = {"type", "seconds"};
constexpr std::array<std::string_view, 3> DAY_KEYS = {"type", "from", "to"};
constexpr std::array<std::string_view, 3> PROGRAM_KEYS = {"type", "program", "where"};

}  // namespace

bool is_touch(std::string_view type) { return type == CLICKED || type == CARRIED || type == STROKED; }

std::uint32_t click_count(const EventDef& event) { return event.count.value_or(1); }

std::uint32_t stroke_count(const EventDef& event) { return event.count.value_or(DEFAULT_STROKE_COUNT); }

std::optional<std::chrono::milliseconds> away_time(const EventDef& event) {
    const std::optional<double> seconds = number_setting(event, "seconds");
    if (!seconds || !std::isfinite(*seconds) || *seconds <= 0) return std::nullopt;
    // Rounding up keeps a tiny positive setting above zero: 0.0004 seconds is 0.4 ms and becomes 1
    // ms. The cap must come before the cast, since converting a double too large for the integer
    // type is undefined.
    const double ms = std::min(std::ceil(*seconds * 1000.0), LONGEST_AWAY_MS);
    return std::chrono::milliseconds(static_cast<std::int64_t>(ms));
}

std::optional<int> clock_minutes(std::string_view text) {
    // The length is checked first, so the fixed indexes below stay in range; "7:30" is refused for
    // its four characters, while "07:30" gives 7 * 60 + 30 = 450.
    if (text.size() != 5 || text[2] != ':') return std::nullopt;
    for (const std::size_t i : {0u, 1u, 3u, 4u}) {
        if (!is_digit(text[i])) return std::nullopt;
    }
    const int hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int minutes = (text[3] - '0') * 10 + (text[4] - '0');
    if (hours > 23 || minutes > 59) return std::nullopt;
    return hours * 60 + minutes;
}

std::optional<DaySpan> day_span(const EventDef& event) {
    const std::string* from = text_setting(event, "from");
    const std::string* to = text_setting(event, "to");
    if (from == nullptr || to == nullptr) return std::nullopt;
    const std::optional<int> start = clock_minutes(*from);
    const std::optional<int> end = clock_minutes(*to);
    if (!start || !end) return std::nullopt;
    return DaySpan{*start, *end};
}

bool within(const DaySpan& span, int minute) {
    if (span.from == span.to) return true;
    if (span.from < span.to) return span.from <= minute && minute < span.to;
    // Across midnight either side is enough: for 22:00 to 06:00 (1320 to 360), minute 1380 passes
    // the first test, 100 the second, and 720 neither.
    return minute >= span.from || minute < span.to;
}

std::optional<ProgramWatch> program_watch(const EventDef& event) {
    const std::string* program = text_setting(event, "program");
    // is_program compares only the part after the last backslash, so a setting with a folder in it
    // could not match and is refused here.
    if (program == nullptr || program->empty() || program->find_first_of("\\/") != std::string::npos) {
        return std::nullopt;
    }
    ProgramWatch watch{*program, ProgramPlace::pointer};
    // A null place counts as absent and keeps the pointer default; another type or an unknown word
    // refuses the whole entry.
    if (const json::Value* where = setting(event, "where"); where != nullptr && !where->is_null()) {
        const std::string* place = where->get_if<std::string>();
        if (place == nullptr || (*place != "pointer" && *place != "front")) return std::nullopt;
        if (*place == "front") watch.where = ProgramPlace::front;
    }
    return watch;
}

bool is_program(std::u16string_view path, std::string_view program) {
    const std::string text = common::utf16_to_utf8(path);
    const std::size_t slash = text.rfind('\\');
    // The name is a view into text, which must outlive it. A path without a backslash is compared
    // whole.
    const std::string_view name = slash == std::string::npos ? std::string_view(text)
                                                             : std::string_view(text).substr(slash + 1);
    return common::same_file_name(name, program) || common::same_file_name(name, std::string(program) + ".exe");
}

// The spans point at constants that last for the whole program, so callers may keep them.
std::span<const std::string_view> keys_of(std::string_view type) {
    if (type == STAND_REPEAT || type == CLICKED || type == STROKED) return BASE_KEYS;
    if (type == TRAE_MOUSE_FOCUS || type == FULLSCREEN_ACTIVE || type == CARRIED) return PLAIN_KEYS;
    if (type == PERSON_AWAY) return AWAY_KEYS;
    if (type == TIME_OF_DAY) return DAY_KEYS;
    if (type == PROGRAM_WINDOW) return PROGRAM_KEYS;
    return {};
}

}  // namespace kirrin
