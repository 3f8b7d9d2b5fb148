/*
 * Checks where a window opens and how its place is stored, with the store, the monitors and the
 * window rectangle all faked. A test fills fakes::place with a text, an old pair or a monitor
 * list, calls start_position and reads back the point and the recorded writes. remember_place goes
 * the other way, from the rectangle in fakes::desktop to a stored text. These fakes are global, so
 * the fixture resets them before each test, while inside one test they carry over from call to
 * call.
 */
#include <gtest/gtest.h>

#include "kirrin/place.h"
#include "tests/fakes/kirrin_fakes.h"

using namespace kirrin;

namespace {

class Place : public ::testing::Test {
protected:
    // Tests that set no monitors run on the ones the reset fake offers. Their expected values rely
    // on a 1920 x 1080 screen with a work area ending at 1040.
    void SetUp() override {
        fakes::place = {};
        fakes::desktop = {};
    }
};

// A 1920 x 1080 primary monitor whose taskbar takes the bottom 40 pixels.
const Monitor PRIMARY{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}};
// The default for a 210 pixel side: 1920 - 210 - 60 = 1650 and 1080 - 210 - 80 = 790. It is
// reckoned from the screen size passed in, not from the monitor list, so it exists even when that
// list is empty.
const Point FALLBACK{1920 - 270, 1080 - 290};

TEST_F(Place, TheRememberedPlaceIsKeptWholeOnAMonitorAndAGoneMonitorGivesTheDefault) {
    const Monitor right_of_it{{1920, 0, 3840, 1080}, {1920, 0, 3840, 1080}};
    const Monitor left_of_it{{-1280, -200, 0, 824}, {-1280, -200, 0, 824}};
    // The window is 210 square here, so on PRIMARY the last whole position is 1920 - 210 = 1710
    // and 1040 - 210 = 830. Across two monitors the larger overlap decides: at x 1800 the first
    // holds 120 pixels and the second 90, at 1850 it is 70 against 140. At x -210 the right edge
    // is exactly 0, which counts as no overlap. In a too small work area the top left corner wins.
    // Near INT32_MAX, left + 210 no longer fits in 32 bits, so the sums need a wider type.
    const struct {
        const char* why;
        std::optional<Point> saved;
        std::vector<Monitor> monitors;
        Point expected;
    } cases[] = {
        {"nothing remembered", {}, {PRIMARY}, FALLBACK},
        {"whole in the work area", Point{100, 200}, {PRIMARY}, {100, 200}},
        {"touching the work area's edges", Point{1710, 830}, {PRIMARY}, {1710, 830}},
        {"partly off the left edge", Point{-150, 300}, {PRIMARY}, {0, 300}},
        {"partly over the taskbar", Point{500, 900}, {PRIMARY}, {500, 830}},
        {"off two edges at once", Point{-150, 900}, {PRIMARY}, {0, 830}},
        {"saved on 1920 x 1080, shown on 1280 x 720",
         Point{1200, 700},
         {{{0, 0, 1280, 720}, {0, 0, 1280, 720}}},
         {1070, 510}},
        {"whole on a second monitor", Point{2500, 300}, {PRIMARY, right_of_it}, {2500, 300}},
        {"across two monitors, mostly on the first", Point{1800, 300}, {PRIMARY, right_of_it}, {1710, 300}},
        {"across two monitors, mostly on the second", Point{1850, 300}, {PRIMARY, right_of_it}, {1920, 300}},
        {"partly off a monitor left of the primary", Point{-1300, -250}, {PRIMARY, left_of_it}, {-1280, -200}},
        {"the second monitor is gone", Point{2500, 300}, {PRIMARY}, FALLBACK},
        {"just past the left edge", Point{-210, 0}, {PRIMARY}, FALLBACK},
        {"no monitor at all", Point{100, 200}, {}, FALLBACK},
        {"a work area smaller than the window", Point{50, 60}, {{{0, 0, 100, 100}, {0, 0, 100, 100}}}, {0, 0}},
        {"near the integer limit",
         Point{INT32_MAX - 100, 0},
         {PRIMARY, {{INT32_MIN, 0, INT32_MAX, 1080}, {INT32_MIN, 0, INT32_MAX, 1080}}},
         {INT32_MAX - 210, 0}},
        {"at the lowest corner", Point{INT32_MIN, INT32_MIN}, {PRIMARY}, FALLBACK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fakes::place.text = c.saved ? std::optional(place_text(*c.saved)) : std::nullopt;
        fakes::place.monitors = c.monitors;
        EXPECT_EQ(start_position(1920, 1080), c.expected);
        // The list is not cleared between cases, so a write in any earlier case would show here
        // too.
        EXPECT_TRUE(fakes::place.writes.empty());  // starting writes nothing
    }
}

TEST_F(Place, ThePlaceIsOneTextOfTwoNumbersAndAnythingElseIsNoPlace) {
    // Both numbers must fit in 32 bits: 2147483647 is taken and 2147483648 refused, not clamped.
    // Blanks, a plus sign, a hex prefix or a third number make the whole text invalid; no partial
    // result is given.
    const struct {
        const char* text;
        std::optional<Point> place;
    } cases[] = {
        {"100,200", Point{100, 200}},
        {"-150,900", Point{-150, 900}},
        {"2147483647,-2147483648", Point{INT32_MAX, INT32_MIN}},
        {"", {}},
        {"100", {}},
        {"100,", {}},
        {",200", {}},
        {"1,2,3", {}},
        {"1 ,2", {}},
        {"+1,2", {}},
        {"2147483648,0", {}},
        {"0x10,0", {}},
        {"１,２", {}},  // full-width digits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_place(c.text), c.place);
        if (c.place) {
            // For an accepted text, writing the parsed point must give back the same characters,
            // so reading and writing cannot drift apart.
            EXPECT_EQ(place_text(*c.place), c.text);
        }
    }
    fakes::place.text = "garbage";
    fakes::place.old_place = Point{300, 400};  // a broken value is not mended from the old pair
    EXPECT_EQ(start_position(1920, 1080), FALLBACK);
}

TEST_F(Place, ThePlaceOfEarlierVersionsIsTakenOverOnce) {
    // No text is stored after the reset, which is what lets the old pair count; with a text
    // present it would be ignored.
    fakes::place.old_place = Point{-150, 300};
    EXPECT_EQ(start_position(1920, 1080), (Point{0, 300}));
    // The old place is stored as it was, -150, and not as the fitted 0. Fitting happens on each
    // start, so the stored place still holds if the monitors change.
    EXPECT_EQ(fakes::place.writes, (std::vector<std::string>{"-150,300"}));
    EXPECT_FALSE(fakes::place.old_place.has_value());
    // The second start reads the new text and fits it again to the same point, without another
    // write.
    EXPECT_EQ(start_position(1920, 1080), (Point{0, 300}));
    EXPECT_EQ(fakes::place.writes.size(), 1u);
}

TEST_F(Place, APlaceIsWrittenOnlyWhenItChangedAndAFailedWriteIsTriedAgain) {
    PlaceMemory memory;
    // Only the top left corner, 300,400, goes into the text; the right and bottom edges do not.
    fakes::desktop.window = Rect{300, 400, 510, 610};
    remember_place(memory, nullptr);
    remember_place(memory, nullptr);  // the same place: nothing to write
    ASSERT_EQ(fakes::place.writes, (std::vector<std::string>{"300,400"}));

    fakes::desktop.window = Rect{-20, 5, 190, 215};
    // The fake records an attempt even when it fails, so the list below shows -20,5 twice. The
    // memory must not take over a place whose write failed, or the second call would see no change
    // and the place would be lost.
    fakes::place.write_fails = true;
    remember_place(memory, nullptr);
    fakes::place.write_fails = false;
    remember_place(memory, nullptr);
    EXPECT_EQ(fakes::place.writes, (std::vector<std::string>{"300,400", "-20,5", "-20,5"}));
    EXPECT_EQ(fakes::place.text, "-20,5");

    fakes::desktop.window.reset();  // GetWindowRect fails: keep what is stored
    remember_place(memory, nullptr);
    EXPECT_EQ(fakes::place.writes.size(), 3u);
    EXPECT_EQ(start_position(1920, 1080), (Point{0, 5}));  // kept whole on the screen next time
}

TEST_F(Place, TheDefaultPlaceAndAResizeKeepTheFeetWhereTheyAre) {
    EXPECT_EQ(default_position(1920, 1080, 210), (Point{1650, 790}));
    // The margins grow with the side: 60 and 80 at 210 become 120 and 160 at 420. At 158 they are
    // about 45.1 and 60.2, cut to 45 and 60.
    EXPECT_EQ(default_position(1920, 1080, 420), (Point{1920 - 420 - 120, 1080 - 420 - 160}));
    EXPECT_EQ(default_position(1920, 1080, 158), (Point{1920 - 158 - 45, 1080 - 158 - 60}));
    // Bottom middle stays: (100 + 105, 300 + 210) before and after.
    EXPECT_EQ(resized_position({100, 300}, 210, 420), (Point{-5, 90}));
    EXPECT_EQ(resized_position({-5, 90}, 420, 210), (Point{100, 300}));
    // Shrinking by 52 moves the left edge by half of that, 100 + 26, and the top by all of it, 300
    // + 52, so the bottom middle stays at (205, 510).
    EXPECT_EQ(resized_position({100, 300}, 210, 158), (Point{126, 352}));
}

// A remembered place is fitted on the monitors with the window's own size.
TEST_F(Place, ARememberedPlaceIsFittedAtTheWindowsSize) {
    // The same saved point can fit at one side and not at another. 1700 + 210 = 1910 is inside the
    // screen, but 1700 + 420 is not, so x becomes 1500. From x -300 a side of 210 ends at -90, off
    // the monitor, while 420 reaches 120 and is pulled in to 0. 870 + 158 = 1028 stays above the
    // taskbar at 1040.
    const struct {
        const char* why;
        Point saved;
        std::uint32_t side;
        Point expected;
    } cases[] = {
        {"whole at 210", {1700, 800}, 210, {1700, 800}},
        {"past the right edge and the taskbar at 420", {1700, 800}, 420, {1920 - 420, 1040 - 420}},
        {"off every monitor at 210", {-300, 100}, 210, default_position(1920, 1080, 210)},
        {"partly on the monitor at 420", {-300, 100}, 420, {0, 100}},
        {"whole at 158 where 210 would cross the taskbar", {500, 870}, 158, {500, 870}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fakes::place.text = place_text(c.saved);
        EXPECT_EQ(start_position(1920, 1080, c.side), c.expected);
    }
}

}  // namespace
