/*
 * Checks how sensor readings become rising and falling edges, and how an edge picks the next
 * action through the rules. A test puts values into fakes::sensors, builds a PetState with
 * make_state and then polls: read_sensors returns the edges themselves, poll_events also applies
 * the rules, and sensor_poll_step adds the timing. Each poll is compared with the readings stored
 * in sensor_last, so the order of polls within a test matters. The fakes are shared by all tests
 * and count their reads, which is why they are reset before they are used.
 */
#include "kirrin/detect.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/fakes/kirrin_fakes.h"
#include "tests/unit/kirrin/engine_fixture.h"

using namespace kirrin;
using engine_fixture::Clips;
using engine_fixture::make_state;

namespace {

TEST(IsTraeExecutable, LooksOnlyAtTheLowerCasedFileName) {
    // The name only has to contain "trae" somewhere, so "contraeffect.exe" matches too:
    // con-trae-ffect.
    const struct {
        std::u16string path;
        bool trae;
    } cases[] = {
        {u"C:\\Program Files\\Trae\\Trae.exe", true},
        {u"C:\\Apps\\TRAE-CN.EXE", true},
        {u"D:\\tools\\contraeffect.exe", true},
        {u"C:\\Trae\\bin\\code.exe", false},  // only the directory says trae
        {u"C:\\Windows\\explorer.exe", false},
        {u"trae", true},                                                   // no backslash: the whole text
        {u"C:\\x\\tr\u00C6.exe", false},                                   // Æ lower-cases to æ, not "ae"
        {std::u16string(u"C:\\") + char16_t(0xD800) + u"Trae.exe", true},  // broken UTF-16 is replaced, not fatal
    };
    for (const auto& c : cases) EXPECT_EQ(is_trae_executable(c.path), c.trae);
}

TEST(CoversMonitor, TheWholeMonitorRectangleMustBeCovered) {
    // The numbers are left, top, right and bottom edges, not sizes: this monitor is 1920 wide and
    // starts at x = 1920. The last case below has the same size but lies elsewhere, so comparing
    // sizes alone would not be enough.
    const Rect monitor{1920, 0, 3840, 1080};
    EXPECT_TRUE(covers_monitor({1920, 0, 3840, 1080}, monitor));
    EXPECT_TRUE(covers_monitor({1910, -10, 3850, 1090}, monitor));  // borders hanging over
    EXPECT_FALSE(covers_monitor({1920, 0, 3840, 1040}, monitor));   // maximised above a taskbar
    EXPECT_FALSE(covers_monitor({0, 0, 1920, 1080}, monitor));      // the other monitor
}

Mappings sensor_mappings() {
    Mappings m;
    m.root_action = "stand";
    m.actions = {{"stand", {"s", true, {}, {}, {}}},
                 {"wave", {"w", false, {}, {}, {}}},
                 {"hide", {"h", true, {}, {}, {}}},
                 {"peek", {"p", false, {}, {}, {}}}};
    // Only "ide" and "full" have types that are read from a sensor; "bored" and "odd" are here to
    // show that polling passes over them.
    m.events = {{"ide", {"trae_mouse_focus", {}}},
                {"full", {"fullscreen_active", {}}},
                {"bored", {"stand_repeat", 1u}},
                {"odd", {"something_else", {}}}};
    // The order counts: "full" stands before "ide", and both rising rules apply from any action,
    // so a poll with both edges is decided by position alone.
    m.rules = {{"full", "rising", "*", "hide"}, {"full", "falling", "hide", "peek"}, {"ide", "rising", "*", "wave"}};
    return m;
}

TEST(PollEvents, TurnsReadingsIntoEdgesAndFiresTheFirstRule) {
    const Clips clips;
    PetState s = make_state(clips, sensor_mappings());
    fakes::sensors = {};
    poll_events(s);  // first readings false: no edge
    EXPECT_EQ(s.current, "stand");
    EXPECT_EQ(s.sensor_last.size(), 2u);  // only the sensor events are read and stored
    EXPECT_EQ(fakes::sensors.trae_reads, 1);
    EXPECT_EQ(fakes::sensors.fullscreen_reads, 1);

    fakes::sensors.trae = true;
    poll_events(s);
    EXPECT_EQ(s.current, "wave");  // rising edge, from "*"
    EXPECT_EQ(s.cause, (Cause{CauseType::rule, "ide"}));
    poll_events(s);  // still true: no new edge, the one-shot goes on
    EXPECT_EQ(s.current, "wave");

    // Both edges in one poll: the rule that comes first in the list wins.
    fakes::sensors.trae = false;
    // This poll stores false for "ide". Without it the stored value would still be true and the
    // next true reading would give no rising edge.
    poll_events(s);
    fakes::sensors.trae = true;
    fakes::sensors.fullscreen = true;
    switch_action(s, "stand");
    poll_events(s);
    EXPECT_EQ(s.current, "hide");
    EXPECT_EQ(s.cause, (Cause{CauseType::rule, "full"}));
    EXPECT_TRUE(s.sensor_last.at("ide"));  // stored although its rule did not fire

    // The falling rule applies only from "hide", which the previous poll has just made the current
    // action.
    fakes::sensors.fullscreen = false;
    poll_events(s);
    EXPECT_EQ(s.current, "peek");  // falling edge from hide
}

TEST(PollEvents, ValuesAreStoredWhenNoRuleFiresAndNothingHappensInManualMode) {
    const Clips clips;
    Mappings m = sensor_mappings();
    // The only rule needs "hide" while the pet is at "stand", so the rising edge of the first poll
    // finds no rule.
    m.rules = {{"ide", "rising", "hide", "wave"}};
    PetState s = make_state(clips, m);
    fakes::sensors = {};
    fakes::sensors.trae = true;
    poll_events(s);
    EXPECT_EQ(s.current, "stand");
    EXPECT_TRUE(s.sensor_last.at("ide"));

    s.auto_mode = false;
    // The reset also turns the trae reading to false, so a poll that still read the sensors would
    // show up twice: in the read count and as a false in sensor_last.
    fakes::sensors = {};
    poll_events(s);
    EXPECT_EQ(fakes::sensors.trae_reads, 0);
    EXPECT_TRUE(s.sensor_last.at("ide"));
}

TEST(SensorPollStep, PollsAtMostEvery500MsAndNeverDuringADrag) {
    const Clips clips;
    PetState s = make_state(clips, sensor_mappings());
    fakes::sensors = {};
    fakes::clock_now = Instant{} + std::chrono::seconds(10);
    s.last_poll = fakes::clock_now;
    sensor_poll_step(s, false);
    EXPECT_EQ(fakes::sensors.trae_reads, 0);
    fakes::advance_clock(std::chrono::milliseconds(499));
    sensor_poll_step(s, false);
    EXPECT_EQ(fakes::sensors.trae_reads, 0);
    fakes::advance_clock(std::chrono::milliseconds(1));
    // A poll is due now, 499 + 1 = 500 ms after the last one. The drag only holds it back and does
    // not use it up: the next call at the same clock time reads the sensor.
    sensor_poll_step(s, true);  // dragging
    EXPECT_EQ(fakes::sensors.trae_reads, 0);
    sensor_poll_step(s, false);
    EXPECT_EQ(fakes::sensors.trae_reads, 1);
    EXPECT_EQ(s.last_poll, fakes::clock_now);
    sensor_poll_step(s, false);
    EXPECT_EQ(fakes::sensors.trae_reads, 1);
}

EventDef with_settings(std::string type, const char* settings) {
    EventDef e{std::move(type), {}};
    // The text must be a JSON object, because the pointer from get_if is dereferenced directly.
    // The object is copied within this statement, while the parse result still exists.
    e.settings = *common::json::parse(settings).value().get_if<common::json::Object>();
    return e;
}

// One event of the type, its rising edge playing "wave" and its falling one
// "peek", from any action; the edges of each poll as "+" and "-".
class NewSensors : public ::testing::Test {
protected:
    void SetUp() override { fakes::sensors = {}; }

    PetState pet(std::unordered_map<std::string, EventDef> events) {
        Mappings m = sensor_mappings();
        m.events = std::move(events);
        // With no rules an edge cannot switch the action, so these tests look at the edges
        // themselves.
        m.rules = {};
        return make_state(clips_, m);
    }
    static std::string poll(PetState& s) {
        std::string text;
        // With a single event the text is at most one sign; an empty one means that the reading
        // did not change.
        for (const EventEdge& e : read_sensors(s)) text += e.edge == "rising" ? "+" : "-";
        return text;
    }

    Clips clips_;
};

TEST_F(NewSensors, PersonAwayRisesAtItsTimeWithoutInputAndFallsAtTheFirstInput) {
    // One state goes through all the rows, so each row's edge depends on the row before. The limit
    // itself counts as away: 300 s is 300,000 ms, and 299,999 is still too short.
    PetState s = pet({{"away", with_settings("person_away", R"({"seconds": 300})")}});
    const struct {
        std::optional<std::chrono::milliseconds> without_input;
        const char* edges;
    } polls[] = {
        {std::chrono::milliseconds(299'999), ""},  {std::chrono::milliseconds(300'000), "+"},
        {std::chrono::milliseconds(900'000), ""},  {std::chrono::milliseconds(20), "-"},
        {std::chrono::milliseconds(300'500), "+"}, {std::nullopt, "-"},  // the system said nothing: not away
    };
    for (const auto& p : polls) {
        fakes::sensors.without_input = p.without_input;
        EXPECT_EQ(poll(s), p.edges) << (p.without_input ? p.without_input->count() : -1);
    }
}

TEST_F(NewSensors, TimeOfDayRisesAtStartUpInsideItsSpanAndAcrossMidnight) {
    // Times are minutes since midnight. The span from 23:00 (1380) to 06:00 (360) wraps round, so
    // 1410, 0 and 359 are inside; 1380 already belongs to it and 360 no longer does.
    const struct {
        int start;  // the time of the first poll
        std::vector<std::pair<int, const char*>> later;
        const char* first;
    } cases[] = {
        {23 * 60 + 30, {{0, ""}, {5 * 60 + 59, ""}, {6 * 60, "-"}, {23 * 60, "+"}}, "+"},
        {22 * 60, {{22 * 60 + 59, ""}, {23 * 60, "+"}, {6 * 60, "-"}}, ""},
    };
    for (const auto& c : cases) {
        // A new state has no stored reading, which counts as false: starting at 23:30 gives a
        // rising edge at once, starting at 22:00 gives none.
        PetState s = pet({{"night", with_settings("time_of_day", R"({"from": "23:00", "to": "06:00"})")}});
        fakes::sensors.minutes = c.start;
        EXPECT_EQ(poll(s), c.first) << c.start;
        for (const auto& [minute, edges] : c.later) {
            fakes::sensors.minutes = minute;
            EXPECT_EQ(poll(s), edges) << c.start << " then " << minute;
        }
    }
}

TEST_F(NewSensors, ProgramWindowLooksUnderThePointerOrInFront) {
    // "code" names no place and follows the pointer: it falls in the second poll although Code.exe
    // is then in front. Case does not matter, and "Code" matches without its ".exe".
    PetState s = pet({{"code", with_settings("program_window", R"({"program": "code.exe"})")},
                      {"code2", with_settings("program_window", R"({"program": "Code", "where": "pointer"})")},
                      {"front", with_settings("program_window", R"({"program": "notepad.exe", "where": "front"})")}});
    const struct {
        std::optional<std::u16string> pointer, front;
        std::set<std::string> rising, falling;
    } polls[] = {
        {u"C:\\VS Code\\Code.exe", u"C:\\Windows\\notepad.exe", {"code", "code2", "front"}, {}},
        {u"C:\\Windows\\NOTEPAD.EXE", u"C:\\VS Code\\Code.exe", {}, {"code", "code2", "front"}},
        {std::nullopt, u"C:\\Windows\\notepad.exe", {"front"}, {}},
    };
    for (const auto& p : polls) {
        fakes::sensors.pointer_program = p.pointer;
        fakes::sensors.front_program = p.front;
        // Cleared for each poll, so that the counts below are per poll and not running totals.
        fakes::sensors.pointer_reads = fakes::sensors.front_reads = 0;
        std::set<std::string> rising, falling;
        // Collected in sets, so the test does not depend on the order in which the edges come.
        for (const EventEdge& e : read_sensors(s)) (e.edge == "rising" ? rising : falling).insert(e.event);
        EXPECT_EQ(rising, p.rising);
        EXPECT_EQ(falling, p.falling);
        // Two events under the pointer, one reading.
        EXPECT_EQ(fakes::sensors.pointer_reads, 1);
        EXPECT_EQ(fakes::sensors.front_reads, 1);
    }
}

// An event type no event uses is never read, nor one whose settings cannot work.
TEST_F(NewSensors, OnlyWhatAnEventUsesIsRead) {
    const struct {
        const char* what;
        std::unordered_map<std::string, EventDef> events;
        bool polled;
    } cases[] = {
        {"touches only", {{"poke", {"clicked", {}}}, {"carry", {"carried", {}}}, {"pet", {"stroked", 2u}}}, false},
        {"an away time that is no number", {{"away", with_settings("person_away", R"({"seconds": "5"})")}}, false},
        {"a time that is no time", {{"night", with_settings("time_of_day", R"({"from": "23", "to": "6"})")}}, false},
        {"no program", {{"app", with_settings("program_window", R"({"where": "front"})")}}, false},
        {"the time of day", {{"night", with_settings("time_of_day", R"({"from": "23:00", "to": "06:00"})")}}, true},
    };
    for (const auto& c : cases) {
        PetState s = pet(c.events);
        fakes::sensors = {};
        EXPECT_EQ(sensors_polled(s), c.polled) << c.what;
        read_sensors(s);
        // Adding up the counters of all the sensors also catches a reading of the wrong one: the
        // time of day may cost one clock reading and nothing else.
        const int reads = fakes::sensors.trae_reads + fakes::sensors.fullscreen_reads + fakes::sensors.pointer_reads +
                          fakes::sensors.front_reads + fakes::sensors.input_reads + fakes::sensors.clock_reads;
        EXPECT_EQ(reads, c.polled ? 1 : 0) << c.what;
        EXPECT_EQ(s.sensor_last.size(), c.polled ? 1u : 0u) << c.what;
    }
}

TEST_F(NewSensors, DrivenFromOutsideTheyFireNothing) {
    Mappings m = sensor_mappings();
    m.events = {{"away", with_settings("person_away", R"({"seconds": 1})")}};
    m.rules = {{"away", "rising", "*", "wave"}};
    PetState s = make_state(clips_, m);
    fakes::sensors.without_input = std::chrono::milliseconds(5000);
    s.auto_mode = false;
    poll_events(s);
    EXPECT_EQ(s.current, "stand");
    EXPECT_EQ(fakes::sensors.input_reads, 0);
    // Set directly, not through resume_auto, which would take a reading of its own first. Nothing
    // was stored while polling was off, so 5000 ms against a limit of 1 s is a fresh rising edge
    // and the rule fires.
    s.auto_mode = true;
    poll_events(s);
    EXPECT_EQ(s.current, "wave");
}

}  // namespace
