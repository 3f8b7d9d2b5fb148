/*
 * Checks when the next picture of a clip is due. The tests build a PetState, report pictures with
 * frame_shown and then ask frame_due and next_frame_due, passing the time in instead of sleeping.
 * The first picture sets the clip's base timestamp and clock, and later ones are due at that clock
 * plus their distance from the base. switch_action clears the base, which makes the new clip due
 * at once; it reads the fake clock, so tests that switch set that first.
 */
#include "kirrin/schedule.h"

#include <gtest/gtest.h>

#include <limits>

#include "tests/fakes/kirrin_fakes.h"
#include "tests/unit/kirrin/engine_fixture.h"

using namespace kirrin;
using namespace std::chrono_literals;
using engine_fixture::Clips;
using engine_fixture::make_state;
using engine_fixture::one_loop;

namespace {

// Away from the epoch, so a clip clock left at its zero value would not pass for T0.
constexpr Instant T0 = Instant{} + 100s;

TEST(FrameSchedule, FramesAreDueAtTheirTimestampsOnTheClipClock) {
    struct Case {
        double fps;
        std::int64_t first_pts;  // a clip need not start at 0
    };
    // Timestamps count in units of 100 ns, hence the factor 100 below. At 24 fps the interval is
    // 416,666, so the second picture is due 41,666,600 ns after the first; at 0.5 fps it is 2 s.
    // The clip starting at 5 * 416,666 must give the same due times as the one starting at 0,
    // since only the distance from base_pts counts.
    for (const Case c : {Case{24, 0}, Case{30, 0}, Case{24, 5 * 416'666}, Case{0.5, 0}}) {
        const Clips clips;
        PetState s = make_state(clips, one_loop(c.fps));
        ASSERT_EQ(s.base_pts, -1);
        EXPECT_TRUE(frame_due(s, T0)) << c.fps;  // a clip's first frame: at once
        // Instant::min() stands for "at once": whatever the time is, it is not earlier. It holds
        // as long as base_pts is -1.
        EXPECT_EQ(next_frame_due(s), Instant::min());

        frame_shown(s, c.first_pts, T0);
        EXPECT_EQ(s.base_pts, c.first_pts);
        EXPECT_EQ(s.clip_clock, T0);
        for (std::int64_t k = 1; k <= 5; ++k) {
            const Instant due = T0 + std::chrono::nanoseconds(k * s.frame_interval * 100);
            EXPECT_EQ(next_frame_due(s), due) << c.fps << " frame " << k;
            // The due time itself already counts as due, one nanosecond before does not.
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
    // Three intervals and 1 ms behind: the pictures at 1, 2 and 3 intervals are overdue and the
    // fourth is not. The loop therefore ends after three, and the fourth keeps its place, 4
    // intervals after T0.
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
    // The old clip must not be due yet, or the check after the switch would pass without the
    // switch doing anything.
    ASSERT_FALSE(frame_due(s, T0 + 1ms));
    switch_action(s, "wave");
    EXPECT_TRUE(frame_due(s, T0 + 1ms));
    EXPECT_EQ(next_frame_due(s), Instant::min());
}

TEST(FrameSchedule, TimestampsAtTheLimitStayInRange) {
    const Clips clips;
    PetState s = make_state(clips, one_loop());
    const std::int64_t last = std::numeric_limits<std::int64_t>::max() - 1;
    frame_shown(s, 0, T0);
    // The timestamp after this one would pass the int64 limit, so next_pts stops at the maximum.
    // Turning that into nanoseconds multiplies by 100 and would overflow as well; a wrapped result
    // would land in the past and make the picture due at once, so the due time must stay far
    // ahead.
    frame_shown(s, last, T0);
    EXPECT_EQ(s.next_pts, std::numeric_limits<std::int64_t>::max());
    EXPECT_GT(next_frame_due(s), T0 + 24h * 365);
    EXPECT_FALSE(frame_due(s, T0 + 24h * 365));
}

// A still clip that loops in place is started again only after STILL_RECHECK,
// unless something counts or moves with its passes: then every pass is due.
TEST(FrameSchedule, AStillClipHoldsUnlessItsPassesCount) {
    // A hold needs a clip that is still, loops and does not walk. It is also refused when the
    // action is the root, automatic mode is on and a stand_repeat event exists, because pick_next
    // counts passes just then. Take away one of those three and the hold is back, as the third and
    // fourth cases show.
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
        // Set before the switch, which takes the clip clock from it.
        fakes::clock_now = T0;
        const std::string action = c.root ? "stand" : "watching";
        switch_action(s, action);
        s.auto_mode = c.auto_mode;
        if (c.still) s.still_clips.insert(action);
        s.clip_ended = true;  // its one picture shown, nothing decoded ahead
        frame_shown(s, 0, T0);
        EXPECT_EQ(holding_still(s), c.holds) << c.what;
        // Without a hold the next pass follows one frame interval after the single picture, so
        // holding only changes how long the wait is.
        const Instant due = c.holds ? T0 + STILL_RECHECK : T0 + Ticks(s.frame_interval);
        EXPECT_EQ(next_frame_due(s), due) << c.what;
        // A request that starts another action is due at once, hold or not.
        switch_action(s, c.root ? "watching" : "stand");
        EXPECT_TRUE(frame_due(s, T0)) << c.what;
    }
}

}  // namespace
