#include "kirrin/control.h"

#include <gtest/gtest.h>

#include "kirrin/detect.h"
#include "kirrin/schedule.h"
#include "tests/fakes/kirrin_fakes.h"
#include "tests/unit/kirrin/action_fixture.h"
#include "tests/unit/kirrin/engine_fixture.h"

using namespace kirrin;
using action_fixture::loops;
using action_fixture::once;
using engine_fixture::Clips;
using engine_fixture::make_state;

namespace {

Mappings control_mappings() {
    Mappings m;
    m.root_action = "stand";
    m.actions = {{"stand", loops()},    {"work", loops()},      {"go_left", once()},
                 {"go_right", once()},  {"start_work", once()}, {"end_work", once()},
                 {"end_watch", once()}, {"deep_think", once()}, {"wave", once()}};
    m.rules = {
        {"e", "rising", "work", "end_work"},
        {"e", "rising", "*", "deep_think"},
        {"e", "rising", "stand", "go_left_or_right"},
    };
    return m;
}

// The check answers exactly what the request would, and changes nothing.
TEST(CheckTrigger, AnswersAsTheRequestWouldWithoutAnyEffect) {
    const Clips clips;
    for (const char* current : {"stand", "work", "wave", "ghost"}) {
        for (const std::string name :
             {"goleft", "goright", "startwork", "endwork", "startwatch", "endwatch", "deepthink", "go_left", ""}) {
            SCOPED_TRACE(std::string(current) + " / " + name);
            PetState checked = make_state(clips, control_mappings());
            checked.current = current;
            const TriggerResult check = check_trigger(checked, name);
            EXPECT_EQ(checked.current, current);
            EXPECT_TRUE(checked.auto_mode);

            PetState requested = make_state(clips, control_mappings());
            requested.current = current;
            const TriggerResult request = api_trigger(requested, name);
            ASSERT_EQ(check.ok(), request.ok());
            EXPECT_EQ(check.ok() ? check.value() : check.error(), request.ok() ? request.value() : request.error());
        }
    }
}

TEST(ResumeAuto, RepetitionsAndSensorEdgesCountFromNow) {
    const Clips clips;
    Mappings m = control_mappings();
    m.events = {{"ide", {"trae_mouse_focus", {}}}, {"bored", {"stand_repeat", 3u}}};
    m.rules.push_back({"ide", "rising", "*", "wave"});
    m.rules.push_back({"bored", "rising", "stand", "wave"});
    PetState s = make_state(clips, m);
    fakes::sensors = {};
    s.repeat_count = 2;
    EXPECT_FALSE(api_trigger(s, "nonsense").ok());
    // While driven from outside the pointer reaches the IDE: no rule may fire for it later.
    fakes::sensors.trae = true;
    poll_events(s);
    EXPECT_EQ(s.current, "stand");

    resume_auto(s);
    EXPECT_TRUE(s.auto_mode);
    EXPECT_EQ(s.cause, (Cause{CauseType::request, "/api/auto"}));
    EXPECT_EQ(s.repeat_count, 0u);
    poll_events(s);
    EXPECT_EQ(s.current, "stand") << "an edge from before automatic mode came back fired";
    EXPECT_EQ(pick_next(s), "stand");  // the first of three root passes
    EXPECT_EQ(pick_next(s), "stand");

    // Edges after it fire again.
    fakes::sensors.trae = false;
    poll_events(s);
    fakes::sensors.trae = true;
    poll_events(s);
    EXPECT_EQ(s.current, "wave");
}

// Driven from outside, the loop stops waking for polls and its last poll grows
// old; the reading that gives automatic mode back counts as a poll, so the
// sensors are not read again at once but a period later.
TEST(ResumeAuto, TheReadingCountsAsThePoll) {
    using namespace std::chrono_literals;
    const Clips clips;
    Mappings m = control_mappings();
    m.events = {{"ide", {"trae_mouse_focus", {}}}};
    PetState s = make_state(clips, m);
    fakes::sensors = {};
    fakes::clock_now = Instant{} + 100s;
    s.last_poll = fakes::clock_now;
    EXPECT_FALSE(api_trigger(s, "nonsense").ok());
    fakes::clock_now += 1h;

    resume_auto(s);
    EXPECT_EQ(fakes::sensors.trae_reads, 1);
    EXPECT_EQ(next_poll_due(s, false), fakes::clock_now + SENSOR_PERIOD);
    sensor_poll_step(s, false);
    EXPECT_EQ(fakes::sensors.trae_reads, 1);
}

}  // namespace
