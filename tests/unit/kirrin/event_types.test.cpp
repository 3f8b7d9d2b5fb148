// The settings of the event types: what an entry's keys mean, and which
// entries cannot work (they never fire).
#include "kirrin/event_types.h"

#include <gtest/gtest.h>

#include <string>

using namespace kirrin;
using namespace std::chrono_literals;
namespace json = common::json;

namespace {

// An entry of type with the other keys of settings (a JSON object's text).
EventDef entry(std::string type, const char* settings = "{}", std::optional<std::uint32_t> count = {}) {
    EventDef e{std::move(type), count};
    // The text has to be a valid JSON object: the parse result and the pointer are both used
    // unchecked, so a typo in a case's settings breaks the run instead of failing one expectation.
    e.settings = *json::parse(settings).value().get_if<json::Object>();
    return e;
}

TEST(EventTypes, ClockTimesAreTwoDigitsEach) {
    // A time counts as minutes since midnight, so 23:59 is 23 * 60 + 59 = 1439. The refused texts
    // each break one rule: a one-digit hour, hour 24, minute 60, another separator, a trailing
    // space, no text, letters, and full-width digits, which are not ASCII.
    const struct {
        const char* text;
        std::optional<int> minutes;
    } cases[] = {
        {"00:00", 0},
        {"06:00", 360},
        {"23:59", 1439},
        {"7:00", std::nullopt},
        {"24:00", std::nullopt},
        {"12:60", std::nullopt},
        {"12-30", std::nullopt},
        {"12:30 ", std::nullopt},
        {"", std::nullopt},
        {"ab:cd", std::nullopt},
        {"１２:３０", std::nullopt},
    };
    // Comparing the optionals keeps midnight apart from a refusal: 00:00 must give 0, which is not
    // equal to nullopt.
    for (const auto& c : cases) EXPECT_EQ(clock_minutes(c.text), c.minutes) << c.text;
}

TEST(EventTypes, ADaySpanMayRunAcrossMidnight) {
    // The span holds its first minute but not its last. From 23:00 to 06:00, minutes 1380, 0 and
    // 359 are inside while 1379 and 360 are outside; a start later than the end wraps past
    // midnight. Equal ends mean the whole day, so 12:00 to 12:00 holds even minute 3.
    const struct {
        const char* from;
        const char* to;
        int minute;
        bool inside;
    } cases[] = {
        {"23:00", "06:00", 22 * 60 + 59, false}, {"23:00", "06:00", 23 * 60, true}, {"23:00", "06:00", 0, true},
        {"23:00", "06:00", 5 * 60 + 59, true},   {"23:00", "06:00", 6 * 60, false}, {"09:00", "17:30", 9 * 60, true},
        {"09:00", "17:30", 17 * 60 + 30, false}, {"09:00", "17:30", 8 * 60, false}, {"12:00", "12:00", 3, true},
    };
    for (const auto& c : cases) {
        const std::string settings = std::string(R"({"from": ")") + c.from + R"(", "to": ")" + c.to + R"("})";
        const std::optional<DaySpan> span = day_span(entry("time_of_day", settings.c_str()));
        // An assertion, since the next line dereferences the span.
        ASSERT_TRUE(span.has_value()) << settings;
        EXPECT_EQ(within(*span, c.minute), c.inside) << settings << " at " << c.minute;
    }
    // One unusable end spoils the whole entry: a missing key, a number in place of text, an hour
    // out of range or a null gives no span, not a span with a default end.
    for (const char* bad : {R"({"from": "23:00"})", R"({"from": "23:00", "to": 6})",
                            R"({"from": "25:00", "to": "06:00"})", R"({"from": null, "to": "06:00"})"}) {
        EXPECT_FALSE(day_span(entry("time_of_day", bad)).has_value()) << bad;
    }
}

TEST(EventTypes, AwayTimeIsAPositiveNumberOfSeconds) {
    // Seconds may be fractions and come back as whole milliseconds. 0.0004 s is 0.4 ms yet gives 1
    // ms, so a tiny positive time does not turn into zero. 1e300 is held to 10^12 ms, about 31
    // years, as a number that large does not fit the integer count. Zero, negatives and a number
    // written as text are refused.
    const struct {
        const char* settings;
        std::optional<std::chrono::milliseconds> time;
    } cases[] = {
        {R"({"seconds": 300})", 300s},
        {R"({"seconds": 0.25})", 250ms},
        {R"({"seconds": 0.0004})", 1ms},
        {R"({"seconds": 0})", std::nullopt},
        {R"({"seconds": -5})", std::nullopt},
        {R"({"seconds": "300"})", std::nullopt},
        {R"({})", std::nullopt},
        {R"({"seconds": 1e300})", std::chrono::milliseconds(1'000'000'000'000)},
    };
    for (const auto& c : cases) EXPECT_EQ(away_time(entry("person_away", c.settings)), c.time) << c.settings;
}

TEST(EventTypes, AProgramIsAFileNameAndAPlace) {
    // A missing or null place means the pointer, but a place that is present and wrong, by letter
    // case or by type, makes the entry unusable and does not fall back to the default. The program
    // must be a bare file name, so an empty one or one with either kind of slash is refused.
    const struct {
        const char* settings;
        std::optional<ProgramPlace> where;  // absent: the entry cannot work
    } cases[] = {
        {R"({"program": "Code.exe"})", ProgramPlace::pointer},
        {R"({"program": "Code.exe", "where": "pointer"})", ProgramPlace::pointer},
        {R"({"program": "Code.exe", "where": "front"})", ProgramPlace::front},
        {R"({"program": "Code.exe", "where": null})", ProgramPlace::pointer},
        {R"({"program": "Code.exe", "where": "Front"})", std::nullopt},
        {R"({"program": "Code.exe", "where": 1})", std::nullopt},
        {R"({"program": ""})", std::nullopt},
        {R"({"program": "C:\\Apps\\Code.exe"})", std::nullopt},
        {R"({"program": "bin/code"})", std::nullopt},
        {R"({})", std::nullopt},
    };
    for (const auto& c : cases) {
        const std::optional<ProgramWatch> watch = program_watch(entry("program_window", c.settings));
        // Stops the test on a mismatch, so that a watch that is present guarantees an expected
        // place to dereference below.
        ASSERT_EQ(watch.has_value(), c.where.has_value()) << c.settings;
        if (watch) {
            EXPECT_EQ(watch->where, *c.where) << c.settings;
        }
    }
}

TEST(EventTypes, ProgramsCompareByFileNameWithoutLetterCase) {
    // Only the last part of the path counts, and it must match whole, with or without its ".exe":
    // "CODE" fits Code.exe, but "Code.ex" does not.
    const struct {
        std::u16string path;
        const char* program;
        bool is;
    } cases[] = {
        {u"C:\\Program Files\\Microsoft VS Code\\Code.exe", "code.exe", true},
        {u"C:\\Program Files\\Microsoft VS Code\\Code.exe", "CODE", true},  // ".exe" may be left out
        {u"C:\\Program Files\\Microsoft VS Code\\Code.exe", "Code.ex", false},
        {u"C:\\Program Files\\Code\\bin\\node.exe", "Code.exe", false},  // a folder of the name is not it
        {u"C:\\Tools\\notepad++.exe", "notepad.exe", false},             // no substring test
        {u"notepad.exe", "Notepad.exe", true},
    };
    for (const auto& c : cases) EXPECT_EQ(is_program(c.path, c.program), c.is) << c.program;
}

TEST(EventTypes, CountsDefaultAndKeysAreKnownByType) {
    // Without a count in the entry, each type falls back to its own default; a count that is given
    // wins.
    EXPECT_EQ(click_count(entry("clicked")), 1u);
    EXPECT_EQ(click_count(entry("clicked", "{}", 2u)), 2u);
    EXPECT_EQ(stroke_count(entry("stroked")), DEFAULT_STROKE_COUNT);
    EXPECT_EQ(stroke_count(entry("stroked", "{}", 5u)), 5u);
    EXPECT_TRUE(is_touch("carried"));
    EXPECT_FALSE(is_touch("person_away"));
    // Joins the keys in the order given, with a space after each, so one comparison checks both
    // the set and its order. A type without keys of its own still accepts "type", while
    // control_request gets an empty list.
    const auto keys = [](std::string_view type) {
        std::string text;
        for (const std::string_view key : keys_of(type)) text += std::string(key) + " ";
        return text;
    };
    EXPECT_EQ(keys("time_of_day"), "type from to ");
    EXPECT_EQ(keys("program_window"), "type program where ");
    EXPECT_EQ(keys("stroked"), "type count ");
    EXPECT_EQ(keys("carried"), "type ");
    EXPECT_EQ(keys("control_request"), "");
}

}  // namespace
