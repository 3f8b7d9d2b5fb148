#include <gtest/gtest.h>

#include "kirrin/place.h"
#include "tests/fakes/kirrin_fakes.h"

using namespace kirrin;

namespace {

class Place : public ::testing::Test {
protected:
    void SetUp() override {
        fakes::place = {};
        fakes::desktop = {};
    }
};

TEST_F(Place, TheRememberedPlaceIsUsedOnlyWhereAMonitorStillIs) {
    const Point fallback{1920 - 270, 1080 - 290};
    const struct {
        const char* why;
        std::optional<Point> saved;
        std::vector<Rect> monitors;
        Point expected;
    } cases[] = {
        {"nothing remembered", {}, {{0, 0, 1920, 1080}}, fallback},
        {"on the primary screen", Point{100, 200}, {{0, 0, 1920, 1080}}, {100, 200}},
        {"partly off the screen", Point{-150, 900}, {{0, 0, 1920, 1080}}, {-150, 900}},
        {"on a second monitor", Point{2500, 300}, {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}}, {2500, 300}},
        {"the second monitor is gone", Point{2500, 300}, {{0, 0, 1920, 1080}}, fallback},
        {"just past the left edge", Point{-210, 0}, {{0, 0, 1920, 1080}}, fallback},
        {"near the integer limit",
         Point{INT32_MAX - 100, 0},
         {{0, 0, 1920, 1080}, {INT32_MIN, 0, INT32_MAX, 1080}},
         fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        fakes::place.saved = c.saved;
        fakes::place.monitors = c.monitors;
        EXPECT_EQ(start_position(1920, 1080), c.expected);
    }
}

TEST_F(Place, APlaceIsWrittenOnlyWhenItChangedAndAFailedWriteIsTriedAgain) {
    PlaceMemory memory;
    fakes::desktop.window = Rect{300, 400, 510, 610};
    remember_place(memory, nullptr);
    remember_place(memory, nullptr);  // the same place: nothing to write
    ASSERT_EQ(fakes::place.writes, (std::vector<Point>{{300, 400}}));

    fakes::desktop.window = Rect{-20, 5, 190, 215};
    fakes::place.write_fails = true;
    remember_place(memory, nullptr);
    fakes::place.write_fails = false;
    remember_place(memory, nullptr);
    EXPECT_EQ(fakes::place.writes, (std::vector<Point>{{300, 400}, {-20, 5}, {-20, 5}}));
    EXPECT_EQ(fakes::place.saved, (Point{-20, 5}));

    fakes::desktop.window.reset();  // GetWindowRect fails: keep what is stored
    remember_place(memory, nullptr);
    EXPECT_EQ(fakes::place.writes.size(), 3u);
    EXPECT_EQ(start_position(1920, 1080), (Point{-20, 5}));
}

TEST_F(Place, TheDefaultPlaceAndAResizeKeepTheFeetWhereTheyAre) {
    EXPECT_EQ(default_position(1920, 1080, 210), (Point{1650, 790}));
    EXPECT_EQ(default_position(1920, 1080, 420), (Point{1920 - 420 - 120, 1080 - 420 - 160}));
    EXPECT_EQ(default_position(1920, 1080, 158), (Point{1920 - 158 - 45, 1080 - 158 - 60}));
    // Bottom middle stays: (100 + 105, 300 + 210) before and after.
    EXPECT_EQ(resized_position({100, 300}, 210, 420), (Point{-5, 90}));
    EXPECT_EQ(resized_position({-5, 90}, 420, 210), (Point{100, 300}));
    EXPECT_EQ(resized_position({100, 300}, 210, 158), (Point{126, 352}));
}

// A remembered place counts as on a monitor only with the window's own size.
TEST_F(Place, ARememberedPlaceIsCheckedAtTheWindowsSize) {
    fakes::place.saved = Point{-300, 100};  // a 210 px window there is off every monitor; a 420 px one is not
    EXPECT_EQ(start_position(1920, 1080, 210), default_position(1920, 1080, 210));
    EXPECT_EQ(start_position(1920, 1080, 420), (Point{-300, 100}));
}

}  // namespace
