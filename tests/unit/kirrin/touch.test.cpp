// Touches on the fake clock with made-up pointer input: which gestures make
// which edges, and what the rules they fire play, in and out of automatic mode.
#include "kirrin/touch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kirrin/control.h"
#include "tests/fakes/kirrin_fakes.h"
#include "tests/unit/kirrin/action_fixture.h"
#include "tests/unit/kirrin/engine_fixture.h"

using namespace kirrin;
using namespace std::chrono_literals;
using action_fixture::loops;
using action_fixture::once;
using engine_fixture::Clips;
using engine_fixture::make_state;

namespace {

constexpr Instant T0 = Instant{} + 100s;
constexpr Point BODY{500, 400};  // where presses land, in screen pixels

// Drag threshold 4 either way, double clicks within 500 ms and a 4 x 4 rectangle.
const GestureMetrics METRICS{4, 4, 500ms, 4, 4};

EventDef event(std::string type, std::optional<std::uint32_t> count = {}) { return {std::move(type), count}; }

Mappings touch_mappings() {
    Mappings m;
    m.root_action = "stand";
    m.actions = {
        {"stand", loops()}, {"working", loops()},           {"held", loops()}, {"land", once()}, {"poked", once()},
        {"giggle", once()}, {"start_work", once("working")}};
    m.events = {{"poke", event("clicked")},
                {"double", event("clicked", 2u)},
                {"carry", event("carried")},
                {"stroke", event("stroked")},
                {"quick", event("stroked", 2u)}};
    m.rules = {{"double", "rising", "poked", "giggle"}, {"poke", "rising", "stand", "poked"},
               {"poke", "rising", "working", "poked"},  {"carry", "rising", "stand", "held"},
               {"carry", "rising", "working", "held"},  {"carry", "falling", "held", "land"},
               {"stroke", "rising", "stand", "giggle"}};
    return m;
}

Touch touching(const Mappings& m = touch_mappings()) {
    Touch touch;
    touch_setup(touch, m, METRICS);
    return touch;
}

std::string edges_text(const std::vector<EventEdge>& edges) {
    std::vector<std::string> parts;
    for (const EventEdge& e : edges) parts.push_back(e.event + " " + e.edge);
    std::sort(parts.begin(), parts.end());
    std::string text;
    for (const std::string& p : parts) text += (text.empty() ? "" : ", ") + p;
    return text;
}

// A press on the body, the drag's looks at the pointer, and the release there.
std::string press_and_release(Touch& touch, Instant t, Point release, const std::vector<Point>& looks = {}) {
    const Mappings m = touch_mappings();
    touch_press(touch, BODY, t);
    std::string seen;
    for (const Point at : looks) {
        touch_drag(touch, at, t);
        seen += edges_text(touch_edges(touch, m, t)) + "; ";
    }
    touch_release(touch, release, t);
    return seen + edges_text(touch_edges(touch, m, t));
}

TEST(Touches, AClickIsAPressAndReleaseThatStaysWithinTheDragThreshold) {
    const struct {
        const char* what;
        std::vector<Point> looks;  // where each pass of the drag found the pointer
        Point release;
        std::string edges;  // per pass, the last being the release's
    } cases[] = {
        {"no movement", {}, BODY, "poke rising"},
        {"to the threshold across", {{504, 400}}, {504, 400}, "; poke rising"},
        {"to the threshold on both axes", {{496, 404}}, {496, 404}, "; poke rising"},
        {"one pixel past it across", {{505, 400}}, {505, 400}, "carry rising; carry falling"},
        {"one pixel past it down", {{500, 395}}, {500, 395}, "carry rising; carry falling"},
        {"past it and back: carried all the same", {{520, 400}, {500, 400}}, BODY, "carry rising; ; carry falling"},
        {"past it between two looks, released there: the window never followed", {}, {530, 400}, ""},
    };
    for (const auto& c : cases) {
        Touch touch = touching();
        EXPECT_EQ(press_and_release(touch, T0, c.release, c.looks), c.edges) << c.what;
    }
}

TEST(Touches, AClickFallsAtTheNextPass) {
    const Mappings m = touch_mappings();
    Touch touch = touching();
    EXPECT_EQ(press_and_release(touch, T0, BODY), "poke rising");
    EXPECT_EQ(touch_due(touch, T0), T0);  // the next pass comes at once, for the falling edge
    EXPECT_EQ(edges_text(touch_edges(touch, m, T0 + 1ms)), "poke falling");
    EXPECT_EQ(edges_text(touch_edges(touch, m, T0 + 2ms)), "");
    EXPECT_EQ(touch_due(touch, T0 + 2ms), Instant::max());
}

TEST(Touches, ASecondClickSoonEnoughAndCloseEnoughIsADoubleClick) {
    const struct {
        const char* what;
        std::chrono::milliseconds gap;  // from the first press to the second
        Point second;
        std::string edges;
    } cases[] = {
        {"at once, in place", 80ms, BODY, "double rising"},
        {"at the double-click time", 500ms, BODY, "double rising"},
        {"a millisecond late", 501ms, BODY, "poke rising"},
        {"at the rectangle's edge", 200ms, {502, 398}, "double rising"},
        {"outside the rectangle", 200ms, {503, 400}, "poke rising"},
    };
    for (const auto& c : cases) {
        const Mappings m = touch_mappings();
        Touch touch = touching();
        press_and_release(touch, T0, BODY);
        touch_edges(touch, m, T0);  // the first click's falling edge
        touch_press(touch, c.second, T0 + c.gap);
        touch_release(touch, c.second, T0 + c.gap);
        EXPECT_EQ(edges_text(touch_edges(touch, m, T0 + c.gap)), c.edges) << c.what;
    }
}

TEST(Touches, QuickRunsStartAgainAfterTheLongestCountAndAfterADrag) {
    const Mappings m = touch_mappings();
    Touch touch = touching();
    // Five quick clicks, all in one pass (the window procedure saw them before
    // the loop ran): single, double, single, double, single.
    for (int k = 0; k < 5; ++k) {
        touch_press(touch, BODY, T0 + k * 100ms);
        touch_release(touch, BODY, T0 + k * 100ms);
    }
    EXPECT_EQ(edges_text(touch_edges(touch, m, T0 + 400ms)),
              "double rising, double rising, poke rising, poke rising, poke rising");
    touch_edges(touch, m, T0 + 401ms);
    // A drag ends the run: the click after it is a single click.
    press_and_release(touch, T0 + 500ms, {520, 400}, {{520, 400}});
    touch_press(touch, BODY, T0 + 600ms);
    touch_release(touch, BODY, T0 + 600ms);
    EXPECT_EQ(edges_text(touch_edges(touch, m, T0 + 600ms)), "poke rising");

    // Without an event of count 2, every quick click is a single one.
    Mappings singles = touch_mappings();
    singles.events.erase("double");
    Touch alone = touching(singles);
    for (int k = 0; k < 2; ++k) {
        touch_press(alone, BODY, T0 + k * 100ms);
        touch_release(alone, BODY, T0 + k * 100ms);
    }
    EXPECT_EQ(edges_text(touch_edges(alone, singles, T0 + 100ms)), "poke rising, poke rising");
}

// Moves the pointer across the body from x0 to each x in turn, 20 ms apart,
// 4 pixels a move; the edges of every pass after each move, joined.
std::string stroke(Touch& touch, const Mappings& m, Instant& t, int x0, const std::vector<int>& xs) {
    std::string seen;
    int x = x0;
    touch_hover(touch, {x, 100}, t);
    for (const int target : xs) {
        while (x != target) {
            x += target > x ? std::min(4, target - x) : -std::min(4, x - target);
            t += 20ms;
            touch_hover(touch, {x, 100}, t);
            const std::string edges = edges_text(touch_edges(touch, m, t));
            if (!edges.empty()) seen += (seen.empty() ? "" : "; ") + edges;
        }
    }
    return seen;
}

TEST(Touches, StrokingCountsChangesOfDirection) {
    const struct {
        const char* what;
        std::vector<int> path;  // from x = 100
        std::string edges;
    } cases[] = {
        {"one way only", {160}, ""},
        {"two changes: the stroke of count 2", {140, 100, 140}, "quick rising"},
        {"three changes: the default count too", {140, 100, 140, 100}, "quick rising; stroke rising"},
        {"a tremor smaller than a turn", {104, 100, 104, 100, 104, 100}, ""},
        {"turns just large enough", {108, 100, 108, 100}, "quick rising; stroke rising"},
    };
    for (const auto& c : cases) {
        const Mappings m = touch_mappings();
        Touch touch = touching();
        Instant t = T0;
        EXPECT_EQ(stroke(touch, m, t, 100, c.path), c.edges) << c.what;
    }
}

// Back and forth on a slant: both axes turn, within a move of each other,
// and each change counts once.
TEST(Touches, ARubOnASlantCountsEachChangeOnce) {
    const Mappings m = touch_mappings();
    Touch touch = touching();
    const Point path[] = {{100, 100}, {110, 110}, {120, 120},  // down and right
                          {110, 118}, {100, 108},              // back: x turns first, y a move later
                          {110, 114}, {120, 124}};             // and again: both at once
    std::string seen;
    Instant t = T0;
    for (const Point at : path) {
        touch_hover(touch, at, t);
        seen += edges_text(touch_edges(touch, m, t));
        t += 20ms;
    }
    EXPECT_EQ(seen, "quick rising");
    EXPECT_EQ(touch.turns.size(), 2u);
}

TEST(Touches, ChangesCountOnlyWithinTheStrokeSpan) {
    const Mappings m = touch_mappings();
    Touch touch = touching();
    // A slow glide between two quick changes: never still for a second, but the
    // first change is more than STROKE_SPAN before the second.
    const struct {
        std::chrono::milliseconds at;
        int x;
        const char* edges;
    } moves[] = {
        {0ms, 100, ""},
        {100ms, 110, ""},
        {200ms, 100, ""},  // the first change
        {700ms, 96, ""},
        {1200ms, 92, ""},
        {1750ms, 88, ""},              //
        {1800ms, 98, ""},              // the second, 1.6 s after it
        {1900ms, 88, "quick rising"},  // the third, 0.1 s after that
    };
    for (const auto& move : moves) {
        touch_hover(touch, {move.x, 100}, T0 + move.at);
        EXPECT_EQ(edges_text(touch_edges(touch, m, T0 + move.at)), move.edges) << move.at.count();
    }
}

TEST(Touches, AStrokeEndsWhenThePointerIsStillForASecondOrLeaves) {
    const Mappings m = touch_mappings();
    for (const bool leaves : {false, true}) {
        Touch touch = touching();
        Instant t = T0;
        ASSERT_EQ(stroke(touch, m, t, 100, {140, 100, 140, 100}), "quick rising; stroke rising");
        EXPECT_EQ(touch_due(touch, t), t + STROKE_STILL);
        if (leaves) {
            touch_leave(touch);
            EXPECT_EQ(edges_text(touch_edges(touch, m, t + 10ms)), "quick falling, stroke falling");
        } else {
            EXPECT_EQ(edges_text(touch_edges(touch, m, t + STROKE_STILL - 1ms)), "");
            EXPECT_EQ(edges_text(touch_edges(touch, m, t + STROKE_STILL)), "quick falling, stroke falling");
        }
        EXPECT_EQ(touch_due(touch, t + STROKE_STILL), Instant::max());
        // A new stroke needs changes of its own.
        t += 2s;
        EXPECT_EQ(stroke(touch, m, t, 100, {140}), "") << leaves;
        EXPECT_EQ(stroke(touch, m, t, 140, {100, 140}), "quick rising") << leaves;
    }
}

// Another character: what it watches for is its own, what was seen for the old
// one's events is gone, and a press held across the switch still ends.
TEST(Touches, AnotherCharacterForgetsTheOldOnesEdgesAndKeepsThePress) {
    const Mappings old_one = touch_mappings();
    Mappings clicks_only;
    clicks_only.root_action = "idle";
    clicks_only.actions = {{"idle", loops()}};
    clicks_only.events = {{"tap", event("clicked", 3u)}, {"carry", event("carried")}};

    Touch touch = touching(old_one);
    EXPECT_EQ(press_and_release(touch, T0, BODY), "poke rising");  // its falling edge is due
    touch_hover(touch, {10, 10}, T0);
    for (int k = 1; k <= 3; ++k) touch_hover(touch, {k % 2 == 0 ? 10 : 30, 10}, T0 + k * 50ms);
    EXPECT_EQ(edges_text(touch_edges(touch, old_one, T0 + 200ms)), "poke falling, quick rising");
    touch_press(touch, BODY, T0 + 300ms);
    touch_release(touch, BODY, T0 + 310ms);  // a click not yet looked at
    touch_press(touch, BODY, T0 + 400ms);    // held across the switch

    touch_rewatch(touch, clicks_only);
    EXPECT_FALSE(touch.watches_strokes);
    EXPECT_EQ(touch.longest_run, 3u);
    EXPECT_EQ(touch_due(touch, T0 + 400ms), Instant::max());  // nothing of the old one's left to do
    EXPECT_EQ(edges_text(touch_edges(touch, clicks_only, T0 + 400ms)), "");
    touch_drag(touch, {BODY.x + 20, BODY.y}, T0 + 450ms);
    touch_release(touch, {BODY.x + 20, BODY.y}, T0 + 500ms);
    EXPECT_EQ(edges_text(touch_edges(touch, clicks_only, T0 + 500ms)), "carry falling, carry rising");
}

TEST(Touches, TheSamePlaceAgainIsNoMovement) {
    const Mappings m = touch_mappings();
    Touch touch = touching();
    Instant t = T0;
    stroke(touch, m, t, 100, {140, 100, 140});
    const Instant moved = touch.moved_at;
    touch_hover(touch, {140, 100}, t + 500ms);  // what lies under the pointer changed
    EXPECT_EQ(touch.moved_at, moved);
    EXPECT_EQ(edges_text(touch_edges(touch, m, moved + STROKE_STILL)), "quick falling");
}

// The rules touches fire, in either mode; out of it, the pet goes back to the
// looping action it played once the reaction is over.
class TouchRules : public ::testing::Test {
protected:
    void click(PetState& s, Instant t) {
        touch_press(touch_, BODY, t);
        touch_release(touch_, BODY, t);
        touch_step(s, touch_, t, false);
        touch_step(s, touch_, t + 1ms, false);  // the falling edge
    }
    void carry(PetState& s, Instant t) {
        touch_press(touch_, BODY, t);
        touch_drag(touch_, {560, 400}, t);
        touch_step(s, touch_, t, false);
    }
    void set_down(PetState& s, Instant t) {
        touch_release(touch_, {560, 400}, t);
        touch_step(s, touch_, t, false);
    }

    Clips clips_;
    Touch touch_ = touching();
};

TEST_F(TouchRules, InAutomaticModeAReactionIsFollowedByItsNext) {
    PetState s = make_state(clips_, touch_mappings());
    click(s, T0);
    EXPECT_EQ(s.current, "poked");
    // What the event stream says made the change: the rule, by its event.
    EXPECT_EQ(s.cause, (Cause{CauseType::rule, "poke"}));
    switch_action(s, pick_next(s));
    EXPECT_EQ(s.current, "stand");
    carry(s, T0 + 1s);
    EXPECT_EQ(s.current, "held");
    EXPECT_EQ(s.cause, (Cause{CauseType::rule, "carry"}));
    EXPECT_EQ(pick_next(s), "held");  // it loops while carried
    set_down(s, T0 + 2s);
    EXPECT_EQ(s.current, "land");
    EXPECT_EQ(pick_next(s), "stand");
    EXPECT_FALSE(s.touch_return.has_value());
}

TEST_F(TouchRules, DrivenFromOutsideThePetGoesBackToWhatItPlayed) {
    PetState s = make_state(clips_, touch_mappings());
    ASSERT_TRUE(api_trigger(s, "startwork").ok());
    switch_action(s, pick_next(s));  // start_work ends
    ASSERT_EQ(s.current, "working");

    click(s, T0);
    EXPECT_EQ(s.current, "poked");
    switch_action(s, pick_next(s));
    EXPECT_EQ(s.current, "working");  // not poked's next, stand

    // Carried and set down: held loops, land ends, and working again.
    carry(s, T0 + 1s);
    EXPECT_EQ(s.current, "held");
    switch_action(s, pick_next(s));
    EXPECT_EQ(s.current, "held");
    set_down(s, T0 + 2s);
    EXPECT_EQ(s.current, "land");
    switch_action(s, pick_next(s));
    EXPECT_EQ(s.current, "working");
    EXPECT_FALSE(s.touch_return.has_value());
    EXPECT_FALSE(s.auto_mode);  // touches do not give the pet its own behaviour back
}

TEST_F(TouchRules, AReactionInterruptingAOneShotGoesBackToWhatFollowsIt) {
    Mappings m = touch_mappings();
    m.rules.push_back({"poke", "rising", "start_work", "poked"});
    PetState s = make_state(clips_, m);
    ASSERT_TRUE(api_trigger(s, "startwork").ok());
    click(s, T0);
    EXPECT_EQ(s.current, "poked");
    EXPECT_EQ(pick_next(s), "working");
}

TEST_F(TouchRules, AGrantedRequestOrAutomaticModeForgetsTheWayBack) {
    for (const bool request : {true, false}) {
        Mappings m = touch_mappings();
        m.actions["end_work"] = once();
        m.rules.push_back({"control", "rising", "held", "end_work"});
        PetState s = make_state(clips_, m);
        s.auto_mode = false;
        switch_action(s, "working");
        carry(s, T0);
        ASSERT_EQ(s.current, "held");
        ASSERT_EQ(s.touch_return, "working");
        if (request) {
            ASSERT_TRUE(api_trigger(s, "endwork").ok());
            EXPECT_EQ(pick_next(s), "stand");
        } else {
            resume_auto(s);
            set_down(s, T0 + 1s);
            EXPECT_EQ(pick_next(s), "stand");
        }
        EXPECT_FALSE(s.touch_return.has_value()) << request;
    }
}

TEST_F(TouchRules, AReactionWithoutAClipLeavesNoWayBack) {
    PetState s = make_state(clips_, touch_mappings(), {"poked"});
    s.auto_mode = false;
    switch_action(s, "working");
    click(s, T0);
    EXPECT_EQ(s.current, "stand");  // poked has no clip: the root action plays
    EXPECT_FALSE(s.touch_return.has_value());
}

TEST_F(TouchRules, APetStandingStillPlaysNoReactionAndForgetsTheTouch) {
    PetState s = make_state(clips_, touch_mappings());
    touch_press(touch_, BODY, T0);
    touch_release(touch_, BODY, T0);
    touch_step(s, touch_, T0, true);
    touch_step(s, touch_, T0 + 1s, false);
    EXPECT_EQ(s.current, "stand");
}

}  // namespace
