/*
 * Drives apply_walk_motion frame by frame against a fake desktop and checks which frames move the
 * window, how far it goes and where it stops. A test builds a state from walking_mappings, starts
 * a clip with switch_action, resets the desktop with place_window and then presents frames, mostly
 * through walk_frames. The desktop is a global that outlives a test, so it has to be placed anew
 * before moves are counted. A switch leaves base_pts at -1, so base_pts is set after the switch
 * and before the first motion call.
 */
#include <gtest/gtest.h>

#include "kirrin/state.h"
#include "tests/fakes/kirrin_fakes.h"
#include "tests/unit/kirrin/engine_fixture.h"

using namespace kirrin;
using engine_fixture::Clips;
using engine_fixture::make_state;

namespace {

// The fourth field is the walking direction, and the keys "Left" and "up" carry values that must
// not walk. The given fps goes to the four actions with a direction; "stand" has neither.
Mappings walking_mappings(std::optional<double> fps = {}) {
    Mappings m;
    m.root_action = "stand";
    m.actions = {{"stand", {"stand", true, {}, {}, {}}},
                 {"right", {"r", false, {}, "right", fps}},
                 {"left", {"l", false, {}, "left", fps}},
                 {"Left", {"L", false, {}, "Left", fps}},
                 {"up", {"u", false, {}, "up", fps}}};
    return m;
}

struct Walked {
    // Both stay -1 when no frame moved the window, which keeps that case apart from a move on
    // frame 0.
    std::int64_t first_frame = -1, last_frame = -1;  // frames that moved the window
    std::int32_t distance = 0;
};

// Presents frames 0..frames-1 of the current clip as the main loop does.
Walked walk_frames(PetState& s, std::int64_t frames) {
    Walked w;
    // Makes frame k's timestamp its offset into the clip; switch_action had left -1 here.
    s.base_pts = 0;
    for (std::int64_t k = 0; k < frames; ++k) {
        const std::size_t moves = fakes::desktop.moves.size();
        const std::int32_t before = fakes::desktop.window->left;
        apply_walk_motion(s, k * s.frame_interval);
        // A frame counts as walking when the desktop recorded a move during its call, so the first
        // and last such frames bound the walking window.
        if (fakes::desktop.moves.size() != moves) {
            if (w.first_frame < 0) w.first_frame = k;
            w.last_frame = k;
            w.distance += fakes::desktop.window->left - before;
            // 500 is the top that place_window gives, so a walk may change only the horizontal
            // position.
            EXPECT_EQ(fakes::desktop.moves.back().second, 500) << "vertical position changed";
        }
    }
    return w;
}

void place_window(std::int32_t left, std::int32_t screen_width) {
    // Clears the recorded moves too, so counts and emptiness checks start from zero.
    fakes::desktop = {};
    fakes::desktop.screen_width = screen_width;
    fakes::desktop.window = Rect{left, 500, left + 210, 710};
}

TEST(Walking, StepsOnlyInsideTheWalkingWindowAtEveryRate) {
    const Clips clips;
    // The bounds are the 24 fps row times fps / 24, rounded down: for 25 fps, 112 x 25 / 24 =
    // 116.67 gives 116, and for 60 fps, 115 x 60 / 24 = 287.5 gives 287.
    const struct {
        double fps;
        std::int64_t interval, right_first, right_last, left_first, left_last;
    } cases[] = {
        {24, 416'666, 16, 112, 20, 115},
        {25, 400'000, 16, 116, 20, 119},
        {30, 333'333, 20, 140, 25, 143},
        {60, 166'666, 40, 280, 50, 287},
    };
    for (const auto& c : cases) {
        PetState s = make_state(clips, walking_mappings(c.fps));
        switch_action(s, "right");
        ASSERT_EQ(s.frame_interval, c.interval);
        // Leaves room on both sides: a walk covers about 320 px, so no edge cuts the distance
        // short.
        place_window(1000, 5000);
        // 400 frames run past the latest expected last frame, 287, so a walk that failed to stop
        // would show.
        Walked w = walk_frames(s, 400);
        EXPECT_EQ(w.first_frame, c.right_first) << c.fps;
        EXPECT_EQ(w.last_frame, c.right_last) << c.fps;
        // 80 px/s over the window's frames, in whole pixels.
        const double frames_walked = static_cast<double>(c.right_last - c.right_first + 1);
        const double fps = 1e7 / static_cast<double>(c.interval);
        EXPECT_NEAR(w.distance, frames_walked * 80.0 / fps, 1.0) << c.fps;

        switch_action(s, "left");
        place_window(1000, 5000);
        w = walk_frames(s, 400);
        EXPECT_EQ(w.first_frame, c.left_first) << c.fps;
        EXPECT_EQ(w.last_frame, c.left_last) << c.fps;
        // Leftward distances are negative. The shortest expected walk is about 317 px (119 frames
        // at 30 fps), so -300 leaves some slack.
        EXPECT_LT(w.distance, -300) << c.fps;
    }
}

TEST(Walking, StaysOnThePrimaryScreen) {
    const Clips clips;
    PetState s = make_state(clips, walking_mappings());
    // The window is 210 wide, so the right limit on a 1920 screen is 1920 - 210 = 1710. The third
    // case presents frames 0 to 20, and 20 is the first leftward walking frame, so a single step
    // has to bring the window from 2500 to 1710. On the 100 px screen the limit would be -110, and
    // 0 wins.
    const struct {
        const char* name;
        const char* action;
        std::int32_t start, screen_width;
        std::int64_t frames;
        std::int32_t end;
    } cases[] = {
        {"stops at the right edge", "right", 1500, 1920, 120, 1710},
        {"stops at the left edge", "left", 100, 1920, 120, 0},
        {"first step from another monitor lands on the screen", "left", 2500, 1920, 21, 1710},
        {"narrow screen pins the left edge at 0", "right", 50, 100, 120, 0},
    };
    for (const auto& c : cases) {
        switch_action(s, c.action);
        place_window(c.start, c.screen_width);
        walk_frames(s, c.frames);
        EXPECT_EQ(fakes::desktop.window->left, c.end) << c.name;
    }
}

TEST(Walking, OnlyExactDirectionsWalk) {
    const Clips clips;
    PetState s = make_state(clips, walking_mappings());
    for (const char* action : {"Left", "up", "stand"}) {
        switch_action(s, action);
        place_window(1000, 1920);
        // 120 frames reach past both walking windows at 24 fps, which end at 112 and 115.
        walk_frames(s, 120);
        EXPECT_TRUE(fakes::desktop.moves.empty()) << action;
    }
}

TEST(Walking, RestartResetsTheWindowAndTheCarriedFraction) {
    const Clips clips;
    PetState s = make_state(clips, walking_mappings());
    switch_action(s, "right");
    place_window(0, 5000);
    s.base_pts = 0;
    apply_walk_motion(s, 16 * s.frame_interval);  // 3.33 px: moves 3, carries 0.33
    EXPECT_NEAR(s.walk_carry, 1.0 / 3.0, 1e-4);
    // Switching to the action already playing still restarts it, dropping the carried fraction and
    // the time base.
    switch_action(s, "right");
    EXPECT_EQ(s.walk_carry, 0.0);
    EXPECT_EQ(s.base_pts, -1);
    // The new clip's frame 16 is counted from its own first frame.
    s.base_pts = 100 * s.frame_interval;
    // Frame 10 of the restarted clip, before the walk begins. Counted from timestamp 0 it would be
    // frame 110, inside 16 to 112, and would add a second move.
    apply_walk_motion(s, 110 * s.frame_interval);
    EXPECT_EQ(fakes::desktop.moves.size(), 1u);
    apply_walk_motion(s, 116 * s.frame_interval);
    EXPECT_EQ(fakes::desktop.window->left, 6);  // 3 + 3, the old fraction gone
}

TEST(Walking, AnInterruptedWalkStopsAtOnce) {
    const Clips clips;
    PetState s = make_state(clips, walking_mappings());
    switch_action(s, "right");
    place_window(0, 5000);
    s.base_pts = 0;
    apply_walk_motion(s, 20 * s.frame_interval);
    ASSERT_EQ(fakes::desktop.moves.size(), 1u);
    switch_action(s, "stand");
    s.base_pts = 0;
    // Frame 21 lies inside the rightward walking window, so a walk that outlived the switch would
    // record another move here.
    apply_walk_motion(s, 21 * s.frame_interval);
    EXPECT_EQ(fakes::desktop.moves.size(), 1u);
}

// At another size the pet walks as far for its size, and the screen's right
// edge stops the wider or narrower window where it ends.
TEST(Walking, SpeedAndEdgesScaleWithTheSize) {
    const Clips clips;
    // Distances are 97 x 80 / 24 = 323.3 px scaled by the percentage, so 75% gives 242.5.
    const struct {
        std::uint32_t percent, side;
        double distance;  // over the right walk's 97 frames at 24 fps
        std::int32_t rightmost;
    } cases[] = {{75, 158, 242.5, 1920 - 158}, {100, 210, 323.3, 1920 - 210}, {200, 420, 646.7, 1920 - 420}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.percent);
        PetState s = make_state(clips, walking_mappings());
        s.size_percent = c.percent;
        // The expected right limit follows this side, while place_window's rectangle stays 210
        // wide at each size.
        s.side = c.side;
        switch_action(s, "right");
        place_window(100, 5000);
        EXPECT_NEAR(walk_frames(s, 400).distance, c.distance, 1.0);
        switch_action(s, "right");
        // At 200% the window starts beyond its limit of 1500 and has to be pulled back; at the
        // smaller sizes it walks up to the limit.
        place_window(1700, 1920);
        walk_frames(s, 400);
        EXPECT_EQ(fakes::desktop.window->left, c.rightmost);
    }
}

}  // namespace
