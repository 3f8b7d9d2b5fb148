#include "kirrin/detect.h"

#include <gtest/gtest.h>

#include "tests/fakes/kirrin_fakes.h"
#include "tests/unit/kirrin/engine_fixture.h"

using namespace kirrin;
using engine_fixture::Clips;
using engine_fixture::make_state;

namespace {

TEST(IsTraeExecutable, LooksOnlyAtTheLowerCasedFileName) {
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
    m.events = {{"ide", {"trae_mouse_focus", {}}},
                {"full", {"fullscreen_active", {}}},
                {"bored", {"stand_repeat", 1u}},
                {"odd", {"something_else", {}}}};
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
    poll_events(s);
    fakes::sensors.trae = true;
    fakes::sensors.fullscreen = true;
    switch_action(s, "stand");
    poll_events(s);
    EXPECT_EQ(s.current, "hide");
    EXPECT_EQ(s.cause, (Cause{CauseType::rule, "full"}));
    EXPECT_TRUE(s.sensor_last.at("ide"));  // stored although its rule did not fire

    fakes::sensors.fullscreen = false;
    poll_events(s);
    EXPECT_EQ(s.current, "peek");  // falling edge from hide
}

TEST(PollEvents, ValuesAreStoredWhenNoRuleFiresAndNothingHappensInManualMode) {
    const Clips clips;
    Mappings m = sensor_mappings();
    m.rules = {{"ide", "rising", "hide", "wave"}};
    PetState s = make_state(clips, m);
    fakes::sensors = {};
    fakes::sensors.trae = true;
    poll_events(s);
    EXPECT_EQ(s.current, "stand");
    EXPECT_TRUE(s.sensor_last.at("ide"));

    s.auto_mode = false;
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
    sensor_poll_step(s, true);  // dragging
    EXPECT_EQ(fakes::sensors.trae_reads, 0);
    sensor_poll_step(s, false);
    EXPECT_EQ(fakes::sensors.trae_reads, 1);
    EXPECT_EQ(s.last_poll, fakes::clock_now);
    sensor_poll_step(s, false);
    EXPECT_EQ(fakes::sensors.trae_reads, 1);
}

}  // namespace
