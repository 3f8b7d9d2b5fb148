#pragma once
// The event types of mappings.json and the settings their entries carry (the
// keys beside type and count). An entry whose settings do not work never fires
// and is never read, like an entry of a type the pet does not know.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "kirrin/mappings.h"

namespace kirrin {

inline constexpr std::string_view TRAE_MOUSE_FOCUS = "trae_mouse_focus";
inline constexpr std::string_view FULLSCREEN_ACTIVE = "fullscreen_active";
inline constexpr std::string_view STAND_REPEAT = "stand_repeat";
// Touches: made by the window's input handling, in either mode (touch.h).
inline constexpr std::string_view CLICKED = "clicked";
inline constexpr std::string_view CARRIED = "carried";
inline constexpr std::string_view STROKED = "stroked";
// Sensors read with the poll, like the two above (detect.h).
inline constexpr std::string_view PERSON_AWAY = "person_away";
inline constexpr std::string_view TIME_OF_DAY = "time_of_day";
inline constexpr std::string_view PROGRAM_WINDOW = "program_window";

inline constexpr std::uint32_t DEFAULT_STROKE_COUNT = 3;

bool is_touch(std::string_view type);

// clicked: which click of a quick run fires it (1 a single click, 2 the second
// of a double click); count, or 1.
std::uint32_t click_count(const EventDef& event);
// stroked: how many changes of direction make a stroke; count, or 3.
std::uint32_t stroke_count(const EventDef& event);

// person_away: `seconds` without input, a positive number.
std::optional<std::chrono::milliseconds> away_time(const EventDef& event);

// "HH:MM" from 00:00 to 23:59 (two digits each): minutes since midnight.
std::optional<int> clock_minutes(std::string_view text);

// time_of_day: from `from` (included) to `to` (excluded), in minutes since
// midnight; a span whose end comes before its start runs across midnight, one
// whose end is its start is the whole day.
struct DaySpan {
    int from = 0;
    int to = 0;
};
std::optional<DaySpan> day_span(const EventDef& event);
bool within(const DaySpan& span, int minute);

// program_window: `program`, a file name (no folder), and `where`: "pointer"
// (the default: a window of it is under the pointer) or "front" (the
// foreground window is its).
enum class ProgramPlace { pointer, front };
struct ProgramWatch {
    std::string program;
    ProgramPlace where = ProgramPlace::pointer;
};
std::optional<ProgramWatch> program_watch(const EventDef& event);

// Whether the executable at path (its full path as the system gives it) is
// program: its file name is program, or program followed by ".exe", letter
// case aside as the file system compares names.
bool is_program(std::u16string_view path, std::string_view program);

// The keys an entry of the type means something by (type and count included);
// none for a type the pet does not know.
std::span<const std::string_view> keys_of(std::string_view type);

}  // namespace kirrin
