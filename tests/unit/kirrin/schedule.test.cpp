#include "kirrin/schedule.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "kirrin/detect.h"
#include "tests/fakes/kirrin_fakes.h"
#include "tests/unit/kirrin/engine_fixture.h"

using namespace kirrin;
using namespace std::chrono_literals;
using engine_fixture::Clips;
using engine_fixture::make_state;

namespace {

constexpr Instant T0 = Instant{} + 100s;

Mappings one_loop(std::optional<double> fps = 24) {
    Mappings m;
    m.root_action = "stand";
    m.fps = fps;
    m.actions = {{"stand", {"stand", true, {}, {}, {}}}};
    m.events = {{"ide", {"trae_mouse_focus", {}}}};
    return m;
}

TEST(FrameSchedule, FramesAreDueAtTheirTimestampsOnTheClipClock) {
    struct Case {
        double fps;
        std::int64_t first_pts;  // a clip need not start at 0
    };
    for (const Case c : {Case{24, 0}, Case{30, 0}, Case{24, 5 * 416'666}, Case{0.5, 0}}) {
        const Clips clips;
        PetState s = make_state(clips, one_loop(c.fps));
        ASSERT_EQ(s.base_pts, -1);
        EXPECT_TRUE(frame_due(s, T0)) << c.fps;  // a clip's first frame: at once
        EXPECT_EQ(next_frame_due(s), Instant::min());

        frame_shown(s, c.first_pts, T0);
        EXPECT_EQ(s.base_pts, c.first_pts);
        EXPECT_EQ(s.clip_clock, T0);
        for (std::int64_t k = 1; k <= 5; ++k) {
            const Instant due = T0 + std::chrono::nanoseconds(k * s.frame_interval * 100);
            EXPECT_EQ(next_frame_due(s), due) << c.fps << " frame " << k;
            EXPECT_FALSE(frame_due(s, due - 1ns)) << c.fps << " frame " << k;
            EXPECT_TRUE(frame_due(s, due)) << c.fps << " frame " << k;
            frame_shown(s, c.first_pts + k * s.frame_interval, due + 3ms);  // shown a little late
        }
        EXPECT_EQ(s.clip_clock, T0) << "lateness must not shift the schedule";
    }
}

TEST(FrameSchedule, ALateLoopCatchesUpInsteadOfDrifting) {
    const Clips clips;
    PetState s = make_state(clips, one_loop());
    frame_shown(s, 0, T0);
    const Instant late = T0 + 3 * Ticks(s.frame_interval) + 1ms;
    int shown = 0;
    for (std::int64_t pts = s.frame_interval; frame_due(s, late); pts += s.frame_interval) {
        frame_shown(s, pts, late);
        ++shown;
    }
    EXPECT_EQ(shown, 3);
    EXPECT_EQ(next_frame_due(s), T0 + std::chrono::duration_cast<Instant::duration>(4 * Ticks(s.frame_interval)));
}

TEST(FrameSchedule, ASwitchMakesTheNewClipDueAtOnce) {
    const Clips clips;
    Mappings m = one_loop();
    m.actions["wave"] = {"wave", false, {}, {}, {}};
    PetState s = make_state(clips, m);
    fakes::clock_now = T0;
    frame_shown(s, 0, T0);
    ASSERT_FALSE(frame_due(s, T0 + 1ms));
    switch_action(s, "wave");
    EXPECT_TRUE(frame_due(s, T0 + 1ms));
    EXPECT_EQ(next_wake(s, false), Instant::min());
}

TEST(FrameSchedule, TimestampsAtTheLimitStayInRange) {
    const Clips clips;
    PetState s = make_state(clips, one_loop());
    const std::int64_t last = std::numeric_limits<std::int64_t>::max() - 1;
    frame_shown(s, 0, T0);
    frame_shown(s, last, T0);
    EXPECT_EQ(s.next_pts, std::numeric_limits<std::int64_t>::max());
    EXPECT_GT(next_frame_due(s), T0 + 24h * 365);
    EXPECT_FALSE(frame_due(s, T0 + 24h * 365));
}

TEST(NextWake, IsTheSoonerOfTheNextFrameAndTheNextPollButNoPollDuringADrag) {
    const Clips clips;
    PetState s = make_state(clips, one_loop(0.5));  // a frame every 2 s
    s.last_poll = T0;
    frame_shown(s, 0, T0 + 100ms);
    EXPECT_EQ(next_poll_due(s, false), T0 + SENSOR_PERIOD);
    EXPECT_EQ(next_wake(s, false), T0 + SENSOR_PERIOD);
    EXPECT_EQ(next_wake(s, true), T0 + 100ms + 2s);

    PetState fast = make_state(clips, one_loop(24));
    fast.last_poll = T0;
    frame_shown(fast, 0, T0);
    EXPECT_EQ(next_wake(fast, false), next_frame_due(fast));
}

// A still clip that loops in place is started again only after STILL_RECHECK,
// unless something counts or moves with its passes: then every pass is due.
TEST(FrameSchedule, AStillClipHoldsUnlessItsPassesCount) {
    struct Case {
        const char* what;
        bool walks, loops, still, auto_mode, bored_event, root;
        bool holds;
    };
    const Case cases[] = {
        {"still root, nothing counting", false, true, true, true, false, true, true},
        {"still root, stand_repeat counting its passes", false, true, true, true, true, true, false},
        {"still root out of automatic mode: passes not counted", false, true, true, false, true, true, true},
        {"still action other than the root", false, true, true, true, true, false, true},
        {"still walking action: the window moves every pass", true, true, true, true, false, false, false},
        {"still action that plays once", false, false, true, true, false, false, false},
        {"a clip of many pictures", false, true, false, true, false, true, false},
    };
    for (const Case& c : cases) {
        const Clips clips;
        Mappings m = one_loop(24);
        m.actions["watching"] = {"watching", c.loops, {}, {}, {}};
        if (c.walks) m.actions["watching"].walk = "left";
        if (c.bored_event) m.events["bored"] = {"stand_repeat", 4};
        PetState s = make_state(clips, m);
        fakes::clock_now = T0;
        const std::string action = c.root ? "stand" : "watching";
        switch_action(s, action);
        s.auto_mode = c.auto_mode;
        if (c.still) s.still_clips.insert(action);
        s.clip_ended = true;  // its one picture shown, nothing decoded ahead
        frame_shown(s, 0, T0);
        EXPECT_EQ(holding_still(s), c.holds) << c.what;
        const Instant due = c.holds ? T0 + STILL_RECHECK : T0 + Ticks(s.frame_interval);
        EXPECT_EQ(next_frame_due(s), due) << c.what;
        // A request that starts another action is due at once, hold or not.
        switch_action(s, c.root ? "watching" : "stand");
        EXPECT_TRUE(frame_due(s, T0)) << c.what;
    }
}

// A poll that would read nothing wakes nothing: out of automatic mode, or with
// no sensor bound to an event.
TEST(NextWake, NoPollIsDueWhenItWouldReadNothing) {
    struct Case {
        const char* what;
        bool auto_mode;
        const char* event_type;
        bool polls;
    };
    const Case cases[] = {
        {"automatic mode, a sensor bound", true, "trae_mouse_focus", true},
        {"automatic mode, the other sensor bound", true, "fullscreen_active", true},
        {"automatic mode, no sensor bound", true, "stand_repeat", false},
        {"driven from outside, a sensor bound", false, "trae_mouse_focus", false},
    };
    for (const Case& c : cases) {
        const Clips clips;
        Mappings m = one_loop(0.5);  // a frame every 2 s
        m.events = {{"e", {c.event_type, 4}}};
        PetState s = make_state(clips, m);
        s.auto_mode = c.auto_mode;
        s.last_poll = T0;
        frame_shown(s, 0, T0);
        EXPECT_EQ(sensors_polled(s), c.polls) << c.what;
        EXPECT_EQ(next_wake(s, false), c.polls ? T0 + SENSOR_PERIOD : T0 + 2s) << c.what;
    }
}

// A still clip that holds is looked at again about every STILL_RECHECK, on a
// wake that polls the sensors anyway while they are polled, and on its own
// time when they are not; no wake is for nothing, and late wakes do not make
// the looks drift apart.
TEST(NextWake, AStillClipLooksAgainWithTheSensorPolls) {
    struct Case {
        bool auto_mode;
        std::chrono::milliseconds late;  // how late every wake comes
    };
    for (const Case c : {Case{true, 0ms}, Case{true, 3ms}, Case{false, 0ms}, Case{false, 3ms}}) {
        const Clips clips;
        PetState s = make_state(clips, one_loop(24));
        fakes::sensors = {};
        fakes::clock_now = T0;
        s.auto_mode = c.auto_mode;
        s.last_poll = T0;
        const auto look = [&] {  // the clip starts again and shows its one picture
            switch_action(s, "stand");
            s.still_clips.insert("stand");
            s.clip_ended = true;
            frame_shown(s, 0, fakes::clock_now);
        };
        fakes::clock_now = T0 + 100ms;
        look();
        std::vector<Instant> looks{fakes::clock_now};
        int wakes = 0;
        while (fakes::clock_now < T0 + 6s) {
            const Instant wake = next_wake(s, false);
            ASSERT_GT(wake, fakes::clock_now);
            fakes::clock_now = wake + c.late;
            ++wakes;
            const int reads = fakes::sensors.trae_reads;
            sensor_poll_step(s, false);
            const bool polled = fakes::sensors.trae_reads != reads;
            const bool looked = frame_due(s, fakes::clock_now);
            if (looked) {
                look();
                looks.push_back(fakes::clock_now);
            }
            EXPECT_TRUE(polled || looked) << "idle wake at " << (fakes::clock_now - T0).count() << " ns";
            EXPECT_EQ(polled, c.auto_mode);
        }
        ASSERT_GE(looks.size(), 5u) << c.auto_mode;
        for (std::size_t k = 1; k < looks.size(); ++k) {
            const auto gap = looks[k] - looks[k - 1];
            if (c.auto_mode) {
                EXPECT_GE(gap, STILL_RECHECK - SENSOR_PERIOD / 2) << "look " << k;
                EXPECT_LE(gap, STILL_RECHECK + SENSOR_PERIOD / 2) << "look " << k;
            } else {
                EXPECT_EQ(gap, STILL_RECHECK + c.late) << "look " << k;
            }
        }
        if (!c.auto_mode) {
            EXPECT_EQ(wakes, static_cast<int>(looks.size()) - 1);
        }
    }
}

// The loop's schedule run on the fake clock: waking only when next_wake says,
// frames go on screen exactly at their times and the sensors are read every
// 500 ms, with no wake that has nothing to do.
TEST(NextWake, DrivesALoopThatWakesOnlyWhenSomethingIsDue) {
    const Clips clips;
    PetState s = make_state(clips, one_loop(24));
    fakes::sensors = {};
    fakes::clock_now = T0;
    s.last_poll = T0;
    std::vector<Instant> frames;
    int wakes = 0;
    std::int64_t pts = 0;
    while (fakes::clock_now < T0 + 2s) {
        bool did_something = false;
        const int reads = fakes::sensors.trae_reads;
        sensor_poll_step(s, false);
        did_something |= fakes::sensors.trae_reads != reads;
        if (frame_due(s, fakes::clock_now)) {
            frames.push_back(fakes::clock_now);
            frame_shown(s, pts, fakes::clock_now);
            pts += s.frame_interval;
            did_something = true;
        }
        EXPECT_TRUE(did_something) << "idle wake at " << (fakes::clock_now - T0).count() << " ns";
        const Instant wake = next_wake(s, false);
        ASSERT_GT(wake, fakes::clock_now);
        fakes::clock_now = wake;
        ++wakes;
    }
    ASSERT_EQ(frames.size(), 49u);  // 2 s at 24 fps: the 49th is due 3.2 µs before the end
    for (std::size_t k = 0; k < frames.size(); ++k) {
        EXPECT_EQ(frames[k], T0 + std::chrono::nanoseconds(static_cast<std::int64_t>(k) * 41'666'600));
    }
    EXPECT_EQ(fakes::sensors.trae_reads, 3);  // at 0.5 s, 1 s and 1.5 s
    EXPECT_EQ(wakes, 49 + 3);
}

}  // namespace
