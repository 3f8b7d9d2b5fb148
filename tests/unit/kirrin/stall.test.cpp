// A pet whose clips give no picture: it stands still, looks again once a second
// and plays as soon as a clip is good.
#include "kirrin/stall.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/fakes/kirrin_fakes.h"
#include "tests/unit/kirrin/clips_fixture.h"

using namespace kirrin;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using clips_fixture::clips_dir;

// Gives each test its own clip folder and a fake clock. Clips are real files that a test can
// break, mend or delete while the pet state lives on.
class StallTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("kirrin-stall-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // A run that ended early may have left files here, and a leftover stand.h265 would change
        // what a test sees.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        fakes::clock_now = Instant{} + 1000s;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path file(const std::string& name) const { return dir_ / (name + ".h265"); }
    void put(const std::string& name, const std::string& clip) const {
        // Overwriting is needed because tests replace a broken clip under the same name.
        fs::copy_file(clips_dir() / (clip + ".h265"), file(name), fs::copy_options::overwrite_existing);
    }
    void put_bytes(const std::string& name, const std::string& bytes) const {
        // The stream is a temporary, so it is flushed and closed when the statement ends and the
        // next line can open the file. Empty bytes leave a file of length zero, not a missing one.
        std::ofstream(file(name), std::ios::binary) << bytes;
    }

    // The root "stand" loops on stand.h265; "other" loops on other.h265.
    PetState state() const {
        PetState s;
        s.mappings.root_action = "stand";
        s.mappings.actions = {{"stand", {"stand", true, {}, {}, {}}}, {"other", {"other", true, {}, {}, {}}}};
        s.clip_paths = {{"stand", common::wide(file("stand").string())},
                        {"other", common::wide(file("other").string())}};
        // Opens stand.h265 right away, so a test puts its clips in place before it calls state().
        switch_action(s, "stand");
        return s;
    }

    fs::path dir_;
};

TEST_F(StallTest, ABrokenRootClipWaitsASecondAndPlaysOnceTheFileIsGood) {
    // An empty clip name selects the bytes, so the first case, with both empty, writes a file of
    // length zero. The byte string gives its length, 13, since it contains zeros at which a plain
    // C string would end.
    const struct {
        const char* why;
        std::string clip;   // a clip of make-clips, or ""
        std::string bytes;  // else these bytes
    } broken[] = {
        {"empty", "", ""},
        {"random bytes", "",
         std::string("\x00\x00\x01\x40\x01\x0c\xff\x13\x77\x00\x00\x01\x42", 13) + std::string(300, '\x5a')},
        {"4:4:4", "yuv444", ""},
        {"10 bits", "ten_bit", ""},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.why);
        if (b.clip.empty()) put_bytes("stand", b.bytes);
        else put("stand", b.clip);
        PetState s = state();
        Stall stall;
        // The failed read is what sets the stall: next_frame returns no picture and notes when to
        // look again.
        EXPECT_EQ(next_frame(s, stall, now()), nullptr);
        EXPECT_TRUE(stalled(stall, s, now()));

        put("stand", "closed_gop");  // mended, but not looked at before the second is up
        fakes::advance_clock(999ms);
        EXPECT_TRUE(stalled(stall, s, now()));
        // next_frame keeps to the wait by itself, so a caller that does not ask stalled() first
        // still gets no picture from the mended file.
        EXPECT_EQ(next_frame(s, stall, now()), nullptr);
        fakes::advance_clock(1ms);
        // At exactly 1000 ms the wait is over. Being no longer stalled only means the file may be
        // looked at again; the next call finds out whether it is good.
        EXPECT_FALSE(stalled(stall, s, now()));
        const Picture frame = next_frame(s, stall, now());
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width, 96u);
        // A picture clears the retry time, so an old wait cannot hold back a later clip.
        EXPECT_FALSE(stall.retry_at.has_value());
    }
}

TEST_F(StallTest, AFileThatStaysBrokenKeepsThePetStillAndItsCurrentAction) {
    put("stand", "yuv444");
    PetState s = state();
    Stall stall;
    // Each round comes a full second after the one before, so each call really tries the file
    // again and starts a new wait. The current action must stay the root, as there is nothing
    // further to fall back to.
    for (int second = 0; second < 5; ++second) {
        EXPECT_EQ(next_frame(s, stall, now()), nullptr);
        EXPECT_EQ(s.current, "stand");
        fakes::advance_clock(1s);
    }
    // The clock already moved past the last wait at the end of the loop, so the next call does
    // read these new bytes.
    put("stand", "gray");  // other bytes, still unusable
    EXPECT_EQ(next_frame(s, stall, now()), nullptr);
    EXPECT_TRUE(stalled(stall, s, now()));
}

TEST_F(StallTest, ARootClipDeletedWhileRunningKeepsThePetStillUntilItIsBack) {
    put("stand", "closed_gop");
    PetState s = state();
    Stall stall;
    // The clip has to play first; otherwise this would only repeat the case of a clip that was bad
    // from the start.
    ASSERT_NE(next_frame(s, stall, now()), nullptr);
    fs::remove(file("stand"));
    switch_action(s, "stand");  // the clip's end: it starts again from its file
    EXPECT_EQ(next_frame(s, stall, now()), nullptr);
    for (int second = 0; second < 3; ++second) {
        fakes::advance_clock(1s);
        // The order matters: the wait has run out, the try fails, and that failure starts the next
        // wait. Asking stalled() after next_frame would always find the new wait.
        EXPECT_FALSE(stalled(stall, s, now()));
        EXPECT_EQ(next_frame(s, stall, now()), nullptr);
        EXPECT_TRUE(stalled(stall, s, now()));
        EXPECT_EQ(s.current, "stand");
    }
    put("stand", "closed_gop");
    fakes::advance_clock(1s);
    const Picture frame = next_frame(s, stall, now());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 96u);
    EXPECT_FALSE(stall.retry_at.has_value());
}

TEST_F(StallTest, AnotherActionStartedWhileStalledPlaysAtOnce) {
    put_bytes("stand", "");
    put("other", "closed_gop");
    PetState s = state();
    Stall stall;
    EXPECT_EQ(next_frame(s, stall, now()), nullptr);
    // Only 10 ms of the second have passed, so time alone cannot end the stall. stalled() also
    // takes the state, and the switch to another action is what lifts it.
    fakes::advance_clock(10ms);
    switch_action(s, "other");  // a control request
    EXPECT_FALSE(stalled(stall, s, now()));
    const Picture frame = next_frame(s, stall, now());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(s.current, "other");
}

TEST_F(StallTest, ALoopingActionWhoseClipGivesNothingHandsOverToTheRoot) {
    put("stand", "closed_gop");
    put_bytes("other", "");
    PetState s = state();
    switch_action(s, "other");
    Stall stall;
    // One call does it all: "other" gives nothing, the root is started and its first picture is
    // returned. pick_next alone would repeat a looping action for ever, so an empty pass has to
    // hand over instead. The cause names the clip that ended, and no wait is set because a picture
    // came.
    const Picture frame = next_frame(s, stall, now());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(s.current, "stand");
    EXPECT_EQ(s.cause, (Cause{CauseType::clip_end, "other"}));
    EXPECT_FALSE(stall.retry_at.has_value());
}

}  // namespace
