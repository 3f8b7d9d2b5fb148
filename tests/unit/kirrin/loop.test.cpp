// The main loop's decisions on the fake clock: which picture goes on screen,
// and when the loop wakes next.
#include "kirrin/loop.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "kirrin/detect.h"
#include "kirrin/schedule.h"
#include "kirrin/touch.h"
#include "tests/fakes/kirrin_fakes.h"
#include "tests/unit/kirrin/action_fixture.h"
#include "tests/unit/kirrin/engine_fixture.h"

using namespace kirrin;
using namespace std::chrono_literals;
using engine_fixture::Clips;
using engine_fixture::make_state;
using engine_fixture::one_loop;

namespace {

constexpr Instant T0 = Instant{} + 100s;
constexpr std::chrono::nanoseconds DRAG_PERIOD{16'666'666};  // 60 Hz

using Image = std::array<std::uint8_t, IMAGE_BYTES>;

// How a pass of a pet that plays ends at the fake clock's time.
PassEnd playing(bool dragging = false) { return {fakes::clock_now, {false, dragging, DRAG_PERIOD}, true, false}; }

// A picture of w x h whose colour half is luma y and whose matte is one value.
Picture flat_picture(std::uint32_t w, std::uint32_t h, std::uint8_t y, std::uint8_t matte) {
    DecodedFrame f;
    f.width = w;
    f.height = h;
    f.pixels.assign(static_cast<std::size_t>(w) * h + 2 * (w / 2) * (h / 2), 128);
    for (std::uint32_t r = 0; r < h; ++r) {
        for (std::uint32_t c = 0; c < w; ++c) f.pixels[r * w + c] = c < w / 2 ? y : matte;
    }
    return std::make_shared<const DecodedFrame>(std::move(f));
}

// The action's kept first picture as the pet gives it back.
PictureBytes kept_first(const PetState& s, const std::string& action) {
    std::optional<DecodedFrame> restored = restore_picture(s.first_pictures.at(action));
    return restored ? restored->pixels : PictureBytes{};
}

Image composed(const Picture& p) {
    Image image{};
    compose_frame(p->pixels, p->width, p->height, image);
    return image;
}

// A picture goes on screen only when it differs from the one there: the same
// picture or equal pixels are not composed again, and a composed image equal
// to the window's is not presented. The first picture is always presented.
TEST(TakePicture, ComposesAndPresentsOnlyWhatChanges) {
    const Picture shown_before = flat_picture(8, 4, 200, 255);
    const Picture hidden_before = flat_picture(8, 4, 10, 0);  // colour under a clear matte: nothing drawn
    const struct {
        const char* what;
        Picture on_screen;  // null: nothing shown yet
        Picture next;
        bool composes, presents;
    } cases[] = {
        {"the first picture, though it draws nothing on an empty window", nullptr, flat_picture(8, 4, 10, 0), true,
         true},
        {"the same picture again", shown_before, shown_before, false, false},
        {"another picture of equal pixels", shown_before, flat_picture(8, 4, 200, 255), false, false},
        {"the same bytes at another size", shown_before,
         std::make_shared<const DecodedFrame>(DecodedFrame{shown_before->pixels, 0, 4, 8}), true, true},
        {"other pixels that draw the same image", hidden_before, flat_picture(8, 4, 90, 0), true, false},
        {"a changed picture", shown_before, flat_picture(8, 4, 60, 255), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Shown shown;
        Image screen{};
        Image image{};
        if (c.on_screen) {
            ASSERT_TRUE(take_picture(shown, c.on_screen, image, screen));
        }
        const Image screen_before = screen;
        Image untouched;
        untouched.fill(0x5a);
        image = untouched;  // what a picture that is not composed leaves
        const bool presents = take_picture(shown, c.next, image, screen);
        EXPECT_EQ(presents, c.presents);
        EXPECT_EQ(image != untouched, c.composes);
        EXPECT_TRUE(shown.on_screen);
        EXPECT_EQ(screen, c.presents ? composed(c.next) : screen_before);
        // What is on screen was composed from the kept picture.
        EXPECT_EQ(shown.source, c.composes ? c.next : c.on_screen);
        EXPECT_EQ(composed(shown.source), screen);
    }
}

// Every concern offers its time and the earliest wins: the pet plays a frame
// every 2 s, its sensors are due 500 ms after the last poll, the pass ends
// 100 ms after it, and a stall would look again 900 ms after it.
TEST(NextWake, IsTheEarliestTimeAnyConcernOffers) {
    struct Case {
        const char* what;
        bool still, dragging, stalled, pictured, requests, polled;
        std::chrono::nanoseconds wake;  // after T0
    };
    const Case cases[] = {
        {"playing: the sensor poll before the frame", false, false, false, true, false, true, 500ms},
        {"playing, sensors not read: the next frame", false, false, false, true, false, false, 2s},
        {"dragged: no poll, the drag's next move", false, true, false, true, false, true, 100ms + DRAG_PERIOD},
        {"standing still: no frame, no poll, a second on", true, false, false, true, false, true, 1100ms},
        {"standing still and dragged: the drag", true, true, false, true, false, true, 100ms + DRAG_PERIOD},
        {"stalled: its next look, the poll going with it", false, false, true, true, false, true, 900ms},
        {"stalled and dragged: the drag", false, true, true, true, false, true, 100ms + DRAG_PERIOD},
        {"stalled and standing still: a second on", true, false, true, true, false, true, 1100ms},
        {"no picture and no stall: tried again soon", false, false, false, false, false, true, 105ms},
        {"no picture, no stall, sensors not read", false, false, false, false, false, false, 105ms},
        {"a request left waiting: at once", false, false, false, true, true, true, 100ms},
        {"a request left waiting while standing still: at once", true, false, false, true, true, true, 100ms},
        {"a request left waiting while stalled: at once", false, false, true, true, true, true, 100ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Clips clips;
        PetState s = make_state(clips, one_loop(0.5));
        fakes::clock_now = T0;
        s.auto_mode = c.polled;
        s.last_poll = T0;
        frame_shown(s, 0, T0);
        Stall stall;
        if (c.stalled) stall = {T0 + 900ms, s.clip_clock, {}};
        const PassEnd end{T0 + 100ms, {c.still, c.dragging, DRAG_PERIOD}, c.pictured, c.requests};
        EXPECT_EQ(next_wake(s, stall, end), T0 + c.wake);
    }
}

TEST(NextWake, AStallThatIsOverOrForAnotherClipHoldsNothing) {
    const Clips clips;
    PetState s = make_state(clips, one_loop(0.5));
    fakes::clock_now = T0;
    s.last_poll = T0;
    frame_shown(s, 0, T0);
    const PassEnd end{T0 + 100ms, {}, true, false};
    const Stall over{T0 + 50ms, s.clip_clock, {}};
    EXPECT_EQ(next_wake(s, over, end), T0 + SENSOR_PERIOD);
    const Stall another_clip{T0 + 900ms, s.clip_clock - 1s, {}};
    EXPECT_EQ(next_wake(s, another_clip, end), T0 + SENSOR_PERIOD);
}

// A frame step that gave nothing leaves the new clip due at once; without a
// stall to wait for, the loop tries again soon rather than at once, in a spin.
TEST(NextWake, AFrameStepThatGaveNothingIsTriedAgainSoon) {
    const Clips clips;
    PetState s = make_state(clips, one_loop(24));
    fakes::clock_now = T0;
    s.last_poll = T0;
    switch_action(s, "stand");
    ASSERT_EQ(next_frame_due(s), Instant::min());
    PassEnd end = playing();
    end.pictured = false;
    EXPECT_EQ(next_wake(s, {}, end), T0 + NO_PICTURE_RETRY);
}

TEST(NextWake, IsTheSoonerOfTheNextFrameAndTheNextPoll) {
    const Clips clips;
    PetState s = make_state(clips, one_loop(0.5));  // a frame every 2 s
    fakes::clock_now = T0;
    s.last_poll = T0;
    frame_shown(s, 0, T0 + 100ms);
    EXPECT_EQ(next_poll_due(s, false), T0 + SENSOR_PERIOD);
    EXPECT_EQ(next_wake(s, {}, playing()), T0 + SENSOR_PERIOD);

    PetState fast = make_state(clips, one_loop(24));
    fast.last_poll = T0;
    frame_shown(fast, 0, T0);
    EXPECT_EQ(next_wake(fast, {}, playing()), next_frame_due(fast));

    switch_action(fast, "stand");  // a new clip is due at once
    EXPECT_EQ(next_wake(fast, {}, playing()), Instant::min());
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
        fakes::clock_now = T0;
        s.auto_mode = c.auto_mode;
        s.last_poll = T0;
        frame_shown(s, 0, T0);
        EXPECT_EQ(sensors_polled(s), c.polls) << c.what;
        EXPECT_EQ(next_wake(s, {}, playing()), c.polls ? T0 + SENSOR_PERIOD : T0 + 2s) << c.what;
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
            const Instant wake = next_wake(s, {}, playing());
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

// The schedule run on the fake clock: waking only when next_wake says, frames
// go on screen exactly at their times and the sensors are read every 500 ms,
// with no wake that has nothing to do.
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
        const Instant wake = next_wake(s, {}, playing());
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

// The touch concern: at once after a gesture, and for the falling edge of a
// click in the pass after its rising one; a stroke in progress, when it would
// be over; nothing when nothing happened.
TEST(NextWake, ATouchIsDueAtOnceAfterAGestureAndWhenAStrokeWouldEnd) {
    const Clips clips;
    Mappings m = one_loop(0.5);  // a frame every 2 s
    m.events = {{"poke", {"clicked", {}}}, {"pet", {"stroked", 1u}}};
    PetState s = make_state(clips, m);
    fakes::clock_now = T0;
    s.last_poll = T0;
    frame_shown(s, 0, T0);
    Touch touch;
    touch_setup(touch, s.mappings, {});
    const auto wake = [&] {
        PassEnd end = playing();
        end.input.touch = &touch;
        return next_wake(s, {}, end);
    };
    EXPECT_EQ(wake(), T0 + 2s);
    touch_press(touch, {10, 10}, T0);
    touch_release(touch, {10, 10}, T0);
    EXPECT_EQ(wake(), T0);  // the click, not yet stepped
    touch_step(s, touch, T0, false);
    EXPECT_EQ(wake(), T0);  // its falling edge
    touch_step(s, touch, T0, false);
    EXPECT_EQ(wake(), T0 + 2s);
    for (const int x : {0, 10, 0}) touch_hover(touch, {x, 5}, T0 + 100ms);
    touch_step(s, touch, T0 + 100ms, false);
    ASSERT_EQ(touch.stroked_up, std::vector<std::string>{"pet"});
    EXPECT_EQ(wake(), T0 + 100ms + STROKE_STILL);
}

// Passes of the loop itself, over clips of make-clips (KIRRIN_CLIPS_DIR).
class LoopPass : public ::testing::Test {
protected:
    void SetUp() override {
        fakes::clock_now = T0;
        fakes::sensors = {};
        fakes::desktop = {};
        screen_.fill(0);
    }

    static common::WideText clip(const std::string& name) {
        const char* dir = std::getenv("KIRRIN_CLIPS_DIR");
        return common::wide((std::filesystem::path(dir != nullptr ? dir : "") / (name + ".h265")).string());
    }

    // The root "stand" loops on root_clip at 24 fps; "deep_think" plays the
    // still clip once. events: the sensors bound, none by default.
    PetState pet(const std::string& root_clip, std::unordered_map<std::string, EventDef> events = {}) {
        PetState s;
        s.mappings.root_action = "stand";
        s.mappings.fps = 24;
        s.mappings.actions = {{"stand", action_fixture::loops()}, {"deep_think", action_fixture::once()}};
        s.mappings.events = std::move(events);
        s.clip_paths = {{"stand", clip(root_clip)}, {"deep_think", clip("still")}};
        s.dib_bits = screen_.data();
        s.last_poll = T0;
        switch_action(s, "stand");
        return s;
    }

    // One pass at the fake clock's time; its wake.
    Instant pass(PetState& s, const PassInput& input = {false, false, DRAG_PERIOD}, api::ApiHandle* control = nullptr) {
        return loop_pass(s, loop_, input, control, image_, [this] {
            ++presents_;
            if (on_present_) on_present_();
        });
    }

    Loop loop_;
    Image image_{};
    Image screen_{};
    int presents_ = 0;
    std::function<void()> on_present_;
};

// Frames go on screen at their times and each changed one is presented; the
// loop wakes for nothing else.
TEST_F(LoopPass, ShowsEveryFrameAtItsTime) {
    PetState s = pet("closed_gop");
    for (std::int64_t k = 1; k <= 24; ++k) {
        const Instant wake = pass(s);
        ASSERT_EQ(wake, T0 + std::chrono::nanoseconds(k * 41'666'600)) << "frame " << k;
        fakes::clock_now = wake;
    }
    EXPECT_EQ(presents_, 24);  // every picture of the clip differs from the one before
    EXPECT_TRUE(loop_.primed);
    EXPECT_EQ(loop_.shown.source->pts, 23 * 416'666);
    EXPECT_EQ(screen_, composed(loop_.shown.source));
}

// A clip of one picture is presented once; its looks after that show the same
// picture, which is neither composed nor presented again; so too where the
// window keeps its outline (under Wine).
TEST_F(LoopPass, AStillClipIsPresentedOnce) {
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "outline kept" : "as composed");
        fakes::clock_now = T0;
        loop_ = Loop{};
        loop_.outlines.kept = kept;
        presents_ = 0;
        PetState s = pet("still");
        int passes = 0;
        while (fakes::clock_now < T0 + 3500ms) {
            fakes::clock_now = pass(s);
            ++passes;
        }
        EXPECT_EQ(presents_, 1);
        EXPECT_EQ(passes, 4);  // a look a second, not a pass a frame
    }
}

// Where outlines are not kept (on Windows), every picture reaches the window
// exactly as composed; where they are, the window gets the kept image.
TEST_F(LoopPass, TheWindowGetsTheComposedPictureUnlessTheOutlineIsKept) {
    for (const bool kept : {false, true}) {
        SCOPED_TRACE(kept ? "outline kept" : "as composed");
        fakes::clock_now = T0;
        loop_ = Loop{};
        loop_.outlines.kept = kept;
        ClipOutline outline;
        int checked = 0;
        on_present_ = [&] {
            Image expected = composed(loop_.shown.source);
            if (kept) keep_outline(outline, expected);
            EXPECT_EQ(screen_, expected) << "present " << checked;
            ++checked;
        };
        PetState s = pet("closed_gop");
        for (int k = 0; k < 48; ++k) fakes::clock_now = pass(s);
        EXPECT_EQ(checked, 48);
        EXPECT_EQ(loop_.outlines.clips.count("stand"), kept ? 1u : 0u);
        on_present_ = nullptr;
    }
}

// A pet none of whose clips gives a picture waits for its next look, a second
// on, without a pass in between; its sensors are read on that look.
TEST_F(LoopPass, AStalledPetWaitsForItsNextLook) {
    const Clips clips;
    PetState s = make_state(clips, one_loop(24));  // empty clips
    switch_action(s, "stand");
    s.dib_bits = screen_.data();
    s.last_poll = T0;
    for (int look = 1; look <= 3; ++look) {
        const Instant began = fakes::clock_now;
        EXPECT_EQ(pass(s), began + STALL_RETRY) << look;
        EXPECT_EQ(fakes::sensors.trae_reads, look - 1) << look;
        // A message wakes it in between: it does not look again.
        fakes::clock_now = began + 300ms;
        EXPECT_EQ(pass(s), began + STALL_RETRY) << look;
        EXPECT_EQ(loop_.stall.retry_at, began + STALL_RETRY) << look;
        fakes::clock_now = began + STALL_RETRY;
    }
    EXPECT_EQ(presents_, 0);
}

// Hidden or paused: no frame, no poll; the pet wakes a second on, or for the
// drag that moves it.
TEST_F(LoopPass, APetStandingStillStepsNoFrame) {
    const struct {
        const char* what;
        bool dragging;
        std::chrono::nanoseconds wake;
    } cases[] = {
        {"standing still", false, STILL_WAKE},
        {"standing still and dragged", true, DRAG_PERIOD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PetState s = pet("closed_gop", {{"ide", {"trae_mouse_focus", {}}}});
        loop_ = {};
        presents_ = 0;
        fakes::clock_now = T0 + 700ms;  // a frame and a poll are due
        EXPECT_EQ(pass(s, {true, c.dragging, DRAG_PERIOD}), fakes::clock_now + c.wake);
        EXPECT_EQ(presents_, 0);
        EXPECT_EQ(fakes::sensors.trae_reads, 0);
        EXPECT_FALSE(loop_.shown.on_screen);
    }
}

// Paused, the pet takes another character: its first picture goes on screen
// at once, and nothing more until the pet moves again.
TEST_F(LoopPass, APetStandingStillShowsAnotherCharactersFirstPictureAtOnce) {
    PetState s = pet("closed_gop");
    for (int frame = 0; frame < 3; ++frame) fakes::clock_now = pass(s);
    const PassInput still{true, false, DRAG_PERIOD};
    fakes::clock_now -= 10ms;                                                     // the next frame is 10 ms away
    EXPECT_FALSE(show_first_picture(s, loop_, image_, [this] { ++presents_; }));  // no switch: nothing due
    EXPECT_EQ(presents_, 3);

    // As take_character leaves it: another root clip, read from the start.
    s.clip_paths["stand"] = clip("still");
    s.decoder.reset();
    switch_action(s, "stand");
    EXPECT_TRUE(show_first_picture(s, loop_, image_, [this] { ++presents_; }));
    EXPECT_EQ(presents_, 4);
    EXPECT_EQ(loop_.shown.source->pts, 0);
    EXPECT_EQ(screen_, composed(loop_.shown.source));
    fakes::clock_now += 1s;
    pass(s, still);
    EXPECT_EQ(presents_, 4);
}

// A click on a pet that plays: the rule's action is on screen in the same
// pass, whatever the mode, and the loop comes back at once for the falling edge.
TEST_F(LoopPass, AClickShowsItsReactionInTheSamePass) {
    for (const bool automatic : {true, false}) {
        PetState s = pet("closed_gop", {{"poke", {"clicked", {}}}});
        s.mappings.rules = {{"poke", "rising", "stand", "deep_think"}};
        s.auto_mode = automatic;
        loop_ = {};
        Touch touch;
        touch_setup(touch, s.mappings, {});
        const PassInput input{false, false, DRAG_PERIOD, &touch};
        for (int frame = 0; frame < 3; ++frame) fakes::clock_now = pass(s, input);
        fakes::clock_now += 10ms;  // between two frames
        touch_press(touch, {5, 5}, fakes::clock_now);
        touch_release(touch, {5, 5}, fakes::clock_now);
        EXPECT_EQ(pass(s, input), fakes::clock_now) << automatic;
        EXPECT_EQ(s.current, "deep_think") << automatic;
        ASSERT_NE(loop_.shown.source, nullptr) << automatic;
        EXPECT_EQ(loop_.shown.source->pixels, kept_first(s, "deep_think")) << automatic;
        EXPECT_FALSE(touch.clicked_up.empty()) << automatic;
        pass(s, input);
        EXPECT_TRUE(touch.clicked_up.empty()) << automatic;
    }
}

// A request is served between frames: the clip it starts is on screen in the
// same pass, the reply and the status have gone out; one that comes while the
// picture is presented is served at once after the pass.
TEST_F(LoopPass, ServesRequestsAndShowsTheirClipInTheSamePass) {
    PetState s = pet("closed_gop");
    auto channel = api::make_channel<api::ControlRequest>();
    api::ApiHandle control{std::move(channel.receiver), std::make_shared<api::ApiShared>(), nullptr};
    for (int frame = 0; frame < 12; ++frame) fakes::clock_now = pass(s, {}, &control);
    ASSERT_EQ(presents_, 12);
    fakes::clock_now += 10ms;  // between two frames

    auto reply = api::make_channel<TriggerResult>();
    ASSERT_TRUE(channel.sender.send({"deepthink", std::move(reply.sender)}));
    auto late_reply = api::make_channel<TriggerResult>();
    on_present_ = [&] { channel.sender.send({"goleft", std::move(late_reply.sender)}); };
    EXPECT_EQ(pass(s, {}, &control), fakes::clock_now);
    EXPECT_EQ(s.current, "deep_think");
    EXPECT_EQ(presents_, 13);
    ASSERT_NE(loop_.shown.source, nullptr);
    EXPECT_EQ(loop_.shown.source->pixels, kept_first(s, "deep_think"));
    EXPECT_EQ(screen_, composed(loop_.shown.source));
    const std::optional<TriggerResult> result = reply.receiver.try_receive();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->value(), "deep_think");
    EXPECT_EQ(control.shared->action, "deep_think");
    EXPECT_EQ(control.requests.queued(), 1u);
}

}  // namespace
