/*
 * Checks how the pet chooses an action and starts its clip. At the end of a clip pick_next names
 * the following action and updates the repeat count and the cause, while switch_action opens the
 * clip and resets what belongs to the old one. match_rule finds the rule for a set of event edges,
 * and resolve_play turns its result into an action that can be started. The tests set PetState
 * fields directly and use faked screen, window and clock values. The two steps stay separate:
 * pick_next may name an action that does not exist, and switch_action then falls back to the root.
 */
#include "kirrin/state.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/fakes/kirrin_fakes.h"
#include "tests/unit/kirrin/action_fixture.h"
#include "tests/unit/kirrin/engine_fixture.h"

using namespace kirrin;
using action_fixture::loops;
using action_fixture::once;
using engine_fixture::Clips;
using engine_fixture::make_state;

namespace {

// Covers the ways a clip can end: wave leads to dance, blink has no follower, and lost leads to
// "nowhere", which is deliberately not in the table.
Mappings base_mappings() {
    Mappings m;
    m.root_action = "stand";
    m.actions = {{"stand", loops()},        {"wave", once("dance")}, {"dance", loops()},   {"blink", once()},
                 {"lost", once("nowhere")}, {"go_left", once()},     {"go_right", once()}, {"broken", once()}};
    return m;
}

TEST(FpsFor, ActionThenRootThenDefault) {
    Mappings m = base_mappings();
    // The action's own rate wins over the rate of the mappings, set further down, and 24 is used
    // when neither is given. An unknown name is no error; it takes the same path as an action
    // without a rate.
    m.actions["wave"].fps = 30.0;
    EXPECT_EQ(fps_for(m, "wave"), 30.0);
    EXPECT_EQ(fps_for(m, "stand"), 24.0);
    EXPECT_EQ(fps_for(m, "no such action"), 24.0);
    m.fps = 12.5;
    EXPECT_EQ(fps_for(m, "stand"), 12.5);
    EXPECT_EQ(fps_for(m, "wave"), 30.0);
}

TEST(FrameInterval, TruncatesAndKeepsDegenerateRatesUsable) {
    // Intervals are 10,000,000 / fps with the fraction cut off: 24 gives 416,666.67 and so
    // 416,666. Zero, negative, NaN and infinite rates get the interval of 24 fps. Very high rates
    // stop at 1, because an interval of 0 would never move the timestamps on, and very low ones at
    // one hour.
    const struct {
        double fps;
        std::int64_t interval;
    } cases[] = {
        {24, 416'666},
        {25, 400'000},
        {30, 333'333},
        {60, 166'666},
        {0, 416'666},
        {-5, 416'666},
        {std::nan(""), 416'666},
        {HUGE_VAL, 416'666},
        {1e9, 1},                       // would truncate to 0
        {1e-300, 3600LL * 10'000'000},  // would saturate
    };
    for (const auto& c : cases) EXPECT_EQ(frame_interval_for(c.fps), c.interval) << c.fps;
    // Converting a double outside the int64 range, or NaN, is undefined in C++, so the limits have
    // to be tested before the cast. In range the fraction is cut towards zero, -2.9 to -2.
    EXPECT_EQ(saturating_i64(1e30), INT64_MAX);
    EXPECT_EQ(saturating_i64(-1e30), INT64_MIN);
    EXPECT_EQ(saturating_i64(std::nan("")), 0);
    EXPECT_EQ(saturating_i64(-2.9), -2);
}

TEST(PickNext, FollowsTheTransitionsTable) {
    const Clips clips;
    // The count moves only on the root in automatic mode: with a count of 2, a pass that starts at
    // 0 ends at 1 and stays, and one that starts at 1 reaches 2, plays the rule and goes back to
    // 0. "nowhere" is returned unchecked. The cause is touched only when a clip's end or a rule
    // leads to another action, so a repeated loop keeps the reason it was started for.
    struct Case {
        const char* name;
        std::string current;
        bool auto_mode;
        std::uint32_t repeat_before;
        std::string expected;
        std::uint32_t repeat_after;
        Cause cause;  // what the switch to expected would report
    };
    // One stand_repeat event of count 2 with a rule from stand to wave.
    Mappings m = base_mappings();
    m.events = {{"bored", EventDef{"stand_repeat", 2}}};
    m.rules = {{"bored", "rising", "stand", "wave"}};
    // A value pick_next would not produce itself, so a cause left alone can be told from one
    // written anew.
    const Cause unchanged{CauseType::request, "/api/play/before"};
    const Case cases[] = {
        {"not an action", "ghost", true, 1, "stand", 1, unchanged},
        {"one-shot with next", "wave", true, 0, "dance", 0, {CauseType::clip_end, "wave"}},
        {"one-shot without next", "blink", true, 0, "stand", 0, {CauseType::clip_end, "blink"}},
        {"one-shot whose next is no action", "lost", true, 0, "nowhere", 0, {CauseType::clip_end, "lost"}},
        {"loop other than root", "dance", true, 0, "dance", 0, unchanged},
        {"root, manual mode", "stand", false, 1, "stand", 1, unchanged},
        {"root, count not reached", "stand", true, 0, "stand", 1, unchanged},
        {"root, count reached, rule applies", "stand", true, 1, "wave", 0, {CauseType::rule, "bored"}},
    };
    for (const Case& c : cases) {
        PetState s = make_state(clips, m);
        // Set directly, since switch_action would start a clip and could never leave "ghost" as
        // the current action.
        s.current = c.current;
        s.auto_mode = c.auto_mode;
        s.repeat_count = c.repeat_before;
        s.cause = unchanged;
        EXPECT_EQ(pick_next(s), c.expected) << c.name;
        EXPECT_EQ(s.repeat_count, c.repeat_after) << c.name;
        EXPECT_EQ(s.cause, c.cause) << c.name;
    }

    // With no actions at all the name of the root is still returned, so the caller always has
    // something to start.
    PetState empty = make_state(clips, Mappings{"stand", {}, {}, {}, {}});
    EXPECT_EQ(pick_next(empty), "stand");

    // An event qualifies but no rule applies from here: the count still resets.
    m.rules = {{"bored", "rising", "dance", "wave"}};
    PetState s = make_state(clips, m);
    // This pass makes the count 6, well over 2. It must qualify all the same: a test for exactly 2
    // would miss it and let the count run on.
    s.repeat_count = 5;
    EXPECT_EQ(pick_next(s), "stand");
    EXPECT_EQ(s.repeat_count, 0u);
}

// Runs root passes the way the clip reader does and reports after which pass
// the target action starts (0: never within the passes tried).
std::uint32_t pass_that_starts(PetState& s, const std::string& target, std::uint32_t passes) {
    // The switch is made even when the root follows itself, as that restart must not clear the
    // count. The comparison uses s.current and not next, because switch_action may have fallen
    // back to the root.
    for (std::uint32_t pass = 1; pass <= passes; ++pass) {
        const std::string next = pick_next(s);
        switch_action(s, next);
        if (s.current == target) return pass;
    }
    return 0;
}

TEST(StandRepeat, CountDecidesAfterWhichPassTheRuleFires) {
    const Clips clips;
    // With count 3 the third pass fires. Count 0 is reached by the first pass already, so it acts
    // like 1. A missing count is not the same as 0 and never fires. Reaching a count is a rising
    // edge, and the word is compared exactly, so "falling" and "Rising" match nothing.
    const struct {
        const char* name;
        std::optional<std::uint32_t> count;
        std::string edge;
        std::uint32_t fires_after;
    } cases[] = {
        {"count 3", 3u, "rising", 3},
        {"count 0 fires after every pass", 0u, "rising", 1},
        {"no count never fires", std::nullopt, "rising", 0},
        {"falling edge never fires", 3u, "falling", 0},
        {"edge spelled Rising never fires", 3u, "Rising", 0},
    };
    for (const auto& c : cases) {
        Mappings m = base_mappings();
        m.events = {{"bored", EventDef{"stand_repeat", c.count}}};
        m.rules = {{"bored", c.edge, "stand", "dance"}};
        PetState s = make_state(clips, m);
        EXPECT_EQ(pass_that_starts(s, "dance", 10), c.fires_after) << c.name;
    }

    // Leaving the root action resets the count: passes are counted since it was entered.
    Mappings m = base_mappings();
    m.events = {{"bored", EventDef{"stand_repeat", 3u}}};
    m.rules = {{"bored", "rising", "stand", "dance"}};
    PetState s = make_state(clips, m);
    switch_action(s, pick_next(s));
    switch_action(s, pick_next(s));
    EXPECT_EQ(s.repeat_count, 2u);
    // Two of three passes are done. If the count survived blink, a single pass after the return
    // would fire the rule; expecting 3 below proves it starts over.
    switch_action(s, "blink");
    EXPECT_EQ(s.repeat_count, 0u);
    switch_action(s, pick_next(s));  // back to stand, count untouched by the root start
    EXPECT_EQ(s.current, "stand");
    EXPECT_EQ(pass_that_starts(s, "dance", 10), 3u);
}

// What the first matching rule plays.
std::optional<std::string> find_rule(const Mappings& m, std::string_view current, const std::vector<EventEdge>& edges) {
    const std::optional<RuleMatch> match = match_rule(m, current, edges);
    if (!match) return std::nullopt;
    return match->play;
}

TEST(FindRule, FirstApplicableRuleInListOrderWins) {
    // The order of the rules decides, not how specific they are: from "stand" the "*" rule wins
    // over the later one that names "stand". From "dance" the first rule already applies.
    Mappings m = base_mappings();
    m.rules = {
        {"trae", "rising", "dance", "blink"},
        {"full", "falling", "*", "wave"},
        {"trae", "rising", "*", "go_left_or_right"},
        {"trae", "rising", "stand", "dance"},
    };
    const std::vector<EventEdge> trae_rising{{"trae", "rising"}};
    // Both orders of the edges must give "wave", since the search goes through the rules first and
    // asks for each whether any edge fits.
    const std::vector<EventEdge> both{{"trae", "rising"}, {"full", "falling"}};
    const std::vector<EventEdge> reversed{{"full", "falling"}, {"trae", "rising"}};
    EXPECT_EQ(find_rule(m, "stand", trae_rising), "go_left_or_right");
    EXPECT_EQ(find_rule(m, "dance", trae_rising), "blink");
    EXPECT_EQ(find_rule(m, "stand", both), "wave");
    EXPECT_EQ(find_rule(m, "stand", reversed), "wave");
    EXPECT_EQ(find_rule(m, "stand", {}), std::nullopt);
    EXPECT_EQ(find_rule(m, "stand", {{"trae", "falling"}}), std::nullopt);
    // The rule for "full" asks for a falling edge, so even "*" does not help with a rising one.
    EXPECT_EQ(find_rule(m, "Stand", {{"full", "rising"}}), std::nullopt);
}

TEST(ResolvePlay, WalksTowardsTheSideWithMoreRoom) {
    const Clips clips;
    PetState s = make_state(clips, base_mappings());
    // Room is the left edge against 1920 minus the right edge. At 100 that is 100 against 1610, so
    // right; at 855 both are 855 and the tie goes right; at 856 it is 856 against 854, so left. An
    // unknown rectangle counts as zeros, which leaves 1920 on the right.
    const struct {
        std::optional<Rect> window;
        const char* expected;
    } cases[] = {
        {Rect{100, 0, 310, 210}, "go_right"},  {Rect{1500, 0, 1710, 210}, "go_left"},
        {Rect{855, 0, 1065, 210}, "go_right"},                              // equal room
        {Rect{856, 0, 1066, 210}, "go_left"},  {std::nullopt, "go_right"},  // rectangle unknown: all zeros
    };
    fakes::desktop.screen_width = 1920;
    for (const auto& c : cases) {
        fakes::desktop.window = c.window;
        EXPECT_EQ(resolve_play(s, "go_left_or_right"), c.expected);
    }
    EXPECT_EQ(resolve_play(s, "wave"), "wave");
    // Only the exact spelling is resolved; any other name is handed back as it came, whether or
    // not it is an action.
    EXPECT_EQ(resolve_play(s, "Go_left_or_right"), "Go_left_or_right");
}

TEST(SwitchAction, StartsTheClipAndResetsTheClipState) {
    const Clips clips;
    Mappings m = base_mappings();
    m.actions["wave"].fps = 30;
    PetState s = make_state(clips, m);
    // Leftovers of an old clip, chosen so that a field that is not reset shows up below.
    s.pic_width = 384;
    s.pic_height = 192;
    s.walk_carry = 0.5;
    s.base_pts = 1234;
    s.repeat_count = 7;
    // Changed after make_state, so the last check can only pass if switch_action reads the clock
    // anew.
    fakes::clock_now = Instant{} + std::chrono::seconds(5);
    switch_action(s, "wave");
    EXPECT_EQ(s.current, "wave");
    ASSERT_TRUE(s.decoder.has_value());
    EXPECT_EQ(s.decoder->frames, 0u);
    EXPECT_EQ(s.frame_interval, 333'333);
    EXPECT_EQ(s.pic_width, 0u);
    EXPECT_EQ(s.pic_height, 0u);
    EXPECT_EQ(s.walk_carry, 0.0);
    EXPECT_EQ(s.base_pts, -1);
    // Cleared because wave is not the root; a restart of the root would keep it.
    EXPECT_EQ(s.repeat_count, 0u);
    EXPECT_EQ(s.clip_clock, fakes::clock_now);
}

TEST(SwitchAction, FallsBackToTheRootAction) {
    const Clips clips;
    const char* targets[] = {"broken", "nowhere"};  // clip cannot be opened; no clip path
    for (const char* target : targets) {
        PetState s = make_state(clips, base_mappings());
        // Makes sure that "stand" below comes from the fallback and not from the starting state.
        s.current = "dance";
        switch_action(s, target);
        EXPECT_EQ(s.current, "stand") << target;
        EXPECT_TRUE(s.decoder.has_value()) << target;
    }
}

TEST(SwitchActionDeathTest, RootWithoutClipIsFatal) {
    const Clips clips;
    PetState s = make_state(clips, base_mappings());
    s.clip_paths.erase("stand");
    // A root without any path is a fault in the mappings and ends the process with code 101,
    // unlike a path whose file cannot be opened. EXPECT_EXIT runs the switch in a child process
    // and matches the pattern against its stderr, so the test itself goes on.
    EXPECT_EXIT(switch_action(s, "nowhere"), testing::ExitedWithCode(101), "^映射表缺少 root 动作的路径：stand\n$");
}

// A root clip deleted or renamed while the pet runs leaves the root action
// playing nothing, as an unusable clip does; the pet does not end.
TEST(SwitchAction, ARootClipThatCannotOpenLeavesTheRootWithNothingToDecode) {
    const Clips clips;
    const char* targets[] = {"stand", "broken"};  // the root itself; an action that falls back to it
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        PetState s = make_state(clips, base_mappings());
        // Gives the state a working decoder first, so that its absence after the failed switch
        // shows it was dropped and not merely never set.
        switch_action(s, "dance");
        ASSERT_TRUE(s.decoder.has_value());
        s.clip_paths["stand"] = clips.missing();
        switch_action(s, target);
        EXPECT_EQ(s.current, "stand");
        EXPECT_FALSE(s.decoder.has_value());
        EXPECT_TRUE(s.clip_ended);
        EXPECT_EQ(s.base_pts, -1);
        // With the root unable to open, the reader must give up with no picture; going on to the
        // next action would only lead back to the same root.
        EXPECT_EQ(read_frame(s), nullptr);
        EXPECT_EQ(s.current, "stand");
    }
}

}  // namespace
