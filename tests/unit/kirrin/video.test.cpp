#include "kirrin/video.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kirrin/state.h"
#include "tests/unit/kirrin/clips_fixture.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's own count (its malloc keeps no mallinfo); GCC ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace kirrin;
namespace fs = std::filesystem;

namespace {

using clips_fixture::clips_dir;

common::WideText clip(const std::string& name) { return common::wide((clips_dir() / (name + ".h265")).string()); }

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Reference {
    std::uint32_t width = 0, height = 0;
    std::string yuv;
    std::size_t frame_bytes() const { return width * height + 2 * (width / 2) * (height / 2); }
    std::size_t frames() const { return yuv.size() / frame_bytes(); }
    std::string_view frame(std::size_t k) const {
        return std::string_view(yuv).substr(k * frame_bytes(), frame_bytes());
    }
};

Reference reference(const std::string& name, std::uint32_t width, std::uint32_t height) {
    return {width, height, slurp(clips_dir() / (name + ".yuv"))};
}

// The root action loops the given clip; "other" is a one-shot on another clip.
PetState clip_state(const std::string& root_clip, const std::string& other_clip = "closed_gop") {
    PetState s;
    s.mappings.root_action = "stand";
    s.mappings.actions = {{"stand", {"stand", true, {}, {}, {}}}, {"other", {"other", false, {}, {}, {}}}};
    s.clip_paths = {{"stand", clip(root_clip)}, {"other", clip(other_clip)}};
    s.current = "stand";
    s.frame_interval = frame_interval_for(24);
    auto opened = open_reader(s.clip_paths["stand"]);
    EXPECT_TRUE(opened.ok()) << opened.error();
    if (opened) s.decoder = std::move(opened).value();
    return s;
}

std::string_view bytes(const DecodedFrame& f) {
    return {reinterpret_cast<const char*>(f.pixels.data()), f.pixels.size()};
}

TEST(ReadFrame, GivesEveryPictureWithItsTimestampThenRestartsTheLoop) {
    const Reference ref = reference("closed_gop", 96, 64);
    ASSERT_EQ(ref.frames(), 48u);
    PetState s = clip_state("closed_gop");
    for (std::size_t k = 0; k < ref.frames(); ++k) {
        const Picture f = read_frame(s);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->pts, static_cast<std::int64_t>(k) * 416'666);
        EXPECT_EQ(f->width, 96u);
        EXPECT_EQ(f->height, 64u);
        ASSERT_EQ(bytes(*f), ref.frame(k)) << "picture " << k;
    }
    EXPECT_EQ(s.pic_width, 96u);
    EXPECT_EQ(s.pic_height, 64u);
    const Picture again = read_frame(s);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->pts, 0);
    EXPECT_EQ(bytes(*again), ref.frame(0));
    // The restarted clip goes on with its second picture, whether the first came
    // from the decoder or from the cache of first pictures.
    const Picture second = read_frame(s);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->pts, 416'666);
    EXPECT_EQ(bytes(*second), ref.frame(1));
}

TEST(ReadFrame, PacksRowsWhoseStrideIsWiderThanThePicture) {
    const Reference ref = reference("narrow", 100, 36);
    ASSERT_GT(ref.frames(), 0u);
    PetState s = clip_state("narrow");
    for (std::size_t k = 0; k < ref.frames(); ++k) {
        const Picture f = read_frame(s);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(bytes(*f), ref.frame(k)) << "picture " << k;
    }
}

TEST(ReadFrame, UnusableClipsHandOverToTheNextAction) {
    const Reference ref = reference("closed_gop", 96, 64);
    for (const char* bad : {"yuv444", "gray", "ten_bit", "huge", "empty"}) {
        PetState s = clip_state("closed_gop", bad);
        switch_action(s, "other");
        ASSERT_EQ(s.current, "other") << bad;
        const Picture f = read_frame(s);
        ASSERT_NE(f, nullptr) << bad;
        EXPECT_EQ(s.current, "stand") << bad;
        EXPECT_EQ(f->pts, 0) << bad;
        EXPECT_EQ(bytes(*f), ref.frame(0)) << bad;
    }
}

TEST(ReadFrame, BrokenStreamsEndTheirClipWithoutHarm) {
    for (const char* bad : {"truncated", "corrupted"}) {
        PetState s = clip_state("closed_gop", bad);
        switch_action(s, "other");
        ASSERT_EQ(s.current, "other") << bad;
        int frames = 0;
        while (s.current == "other" && frames < 1000) {
            ASSERT_NE(read_frame(s), nullptr) << bad;
            ++frames;
        }
        EXPECT_EQ(s.current, "stand") << bad;
        EXPECT_LT(frames, 49) << bad;  // never more pictures than the stream had
    }
}

TEST(ReadFrame, GivesUpWhenNoReachableClipHasAPicture) {
    PetState s = clip_state("empty", "empty");
    switch_action(s, "other");
    EXPECT_EQ(read_frame(s), nullptr);
    EXPECT_EQ(s.current, "stand");
    // The next pass tries again, and stays bounded.
    EXPECT_EQ(read_frame(s), nullptr);
}

// A switch to a primed action shows the same pictures as a cold one, in the same
// order, its first from the cache; a clip whose file was replaced meanwhile
// plays as the file is now, not as it was kept.
TEST(PrimeClips, StartingAnActionShowsItsFirstPictureFromTheCacheUntilItsFileChanges) {
    const Reference other = reference("open_gop", 96, 64);
    const Reference replaced = reference("closed_gop", 96, 64);
    ASSERT_GT(other.frames(), 2u);
    const fs::path dir = fs::path(::testing::TempDir()) / ("kirrin-prime-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::copy_file(clips_dir() / "open_gop.h265", dir / "other.h265", fs::copy_options::overwrite_existing);
    PetState s = clip_state("closed_gop");
    s.clip_paths["other"] = common::wide((dir / "other.h265").string());
    prime_clips(s);
    ASSERT_EQ(s.first_pictures.count("other"), 1u);
    ASSERT_EQ(s.first_pictures.count("stand"), 1u);

    switch_action(s, "other");
    ASSERT_EQ(s.current, "other");
    for (std::size_t k = 0; k < other.frames(); ++k) {
        const Picture f = read_frame(s);
        ASSERT_NE(f, nullptr) << k;
        EXPECT_EQ(f->pts, static_cast<std::int64_t>(k) * 416'666) << k;
        ASSERT_EQ(bytes(*f), other.frame(k)) << "picture " << k;
        EXPECT_EQ(s.current, "other");
    }

    fs::copy_file(clips_dir() / "closed_gop.h265", dir / "other.h265", fs::copy_options::overwrite_existing);
    switch_action(s, "other");
    for (std::size_t k = 0; k < 3; ++k) {
        const Picture f = read_frame(s);
        ASSERT_NE(f, nullptr) << k;
        ASSERT_EQ(bytes(*f), replaced.frame(k)) << "picture " << k << " of the replaced clip";
    }
    fs::remove_all(dir);
}

// A clip of one picture, looped, is decoded once: every later pass shows the
// kept picture without a decoder.
TEST(PrimeClips, AStillClipIsDecodedOnce) {
    const Reference ref = reference("still", 96, 64);
    ASSERT_EQ(ref.frames(), 1u);
    for (const bool primed : {true, false}) {
        PetState s = clip_state("still");
        if (primed) prime_clips(s);
        for (int k = 0; k < 5; ++k) {
            const Picture f = read_frame(s);
            ASSERT_NE(f, nullptr) << primed << " " << k;
            EXPECT_EQ(f->pts, 0) << primed << " " << k;
            ASSERT_EQ(bytes(*f), ref.frame(0)) << primed << " " << k;
            decode_ahead(s);
        }
        EXPECT_EQ(s.still_clips.count("stand"), 1u) << primed;
        EXPECT_FALSE(s.decoder.has_value()) << primed;
        EXPECT_EQ(s.current, "stand");
    }
}

// Decoding ahead fills the next picture early but never ends the clip early:
// the switch to the next action stays with read_frame, when the last picture's
// successor is due.
TEST(DecodeAhead, NeverCrossesTheEndOfTheClip) {
    const Reference ref = reference("closed_gop", 96, 64);
    PetState s = clip_state("closed_gop");
    switch_action(s, "other");
    for (std::size_t k = 0; k < ref.frames(); ++k) {
        decode_ahead(s);
        decode_ahead(s);  // a second call decodes nothing more
        ASSERT_NE(s.ahead, nullptr) << k;
        const Picture f = read_frame(s);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(bytes(*f), ref.frame(k)) << "picture " << k;
    }
    decode_ahead(s);
    EXPECT_EQ(s.ahead, nullptr);
    EXPECT_TRUE(s.clip_ended);
    EXPECT_EQ(s.current, "other");  // the one-shot is still on screen
    const Picture next = read_frame(s);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(s.current, "stand");
    EXPECT_FALSE(s.clip_ended);
}

TEST(NextPicture, EndsWithTheStreamAndLeavesTheChoiceOfClipToTheCaller) {
    const Reference ref = reference("closed_gop", 96, 64);
    auto opened = open_reader(clip("closed_gop"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    Decoder decoder = std::move(opened).value();
    for (std::size_t k = 0; k < ref.frames(); ++k) {
        const std::optional<DecodedFrame> f = next_picture(decoder, 1000);
        ASSERT_TRUE(f.has_value()) << "picture " << k;
        EXPECT_EQ(f->pts, static_cast<std::int64_t>(k) * 1000);
        ASSERT_EQ(bytes(*f), ref.frame(k)) << "picture " << k;
    }
    EXPECT_FALSE(next_picture(decoder, 1000).has_value());
    EXPECT_FALSE(next_picture(decoder, 1000).has_value());
    EXPECT_EQ(decoder.frames, ref.frames());
}

// A stream that breaks off says why, for whoever reports it; one that ends
// as streams do says nothing.
TEST(NextPicture, AStreamThatBreaksOffSaysWhy) {
    auto opened = open_reader(clip("closed_gop"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    Decoder ended = std::move(opened).value();
    while (next_picture(ended, 1000)) {
    }
    EXPECT_EQ(ended.broke_off, std::nullopt);

    opened = open_reader(clip("closed_gop"));
    ASSERT_TRUE(opened.ok()) << opened.error();
    Decoder broken = std::move(opened).value();
    ASSERT_LT(broken.fed, broken.stream.size());
    broken.flushed = true;  // as if the end had been told: the decoder's next request for more finds nothing
    std::uint64_t pictures = 0;
    while (next_picture(broken, 1000)) ++pictures;
    EXPECT_LT(pictures, 48u);
    EXPECT_EQ(broken.broke_off, "no more data");
}

// Bytes the process holds from malloc and new now.
std::size_t allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

struct ClipRun {
    std::vector<PictureBytes> pictures;
    std::size_t peak = 0;  // the most held above what was held before the clip was opened
};

ClipRun decode_all(std::string stream) {
    ClipRun run;
    const std::size_t before = allocated_bytes();
    auto opened = open_decoder(std::move(stream));
    EXPECT_TRUE(opened.ok()) << opened.error();
    if (!opened) return run;
    Decoder decoder = std::move(opened).value();
    std::size_t pictures_held = 0;
    for (;;) {
        run.peak = std::max(run.peak, allocated_bytes() - before - pictures_held);
        std::optional<DecodedFrame> f = next_picture(decoder, 1000);
        if (!f) break;
        pictures_held += f->pixels.capacity();
        run.pictures.push_back(std::move(f->pixels));
    }
    return run;
}

// The default character's standing clip, played four times in one stream: a
// decoder holds what its pictures need, not something for every byte of the
// clip for every picture (libde265 sizes each unit's buffer by the data pushed
// with it), and pieces of input that split units give the same pictures.
TEST(NextPicture, HoldsNoMoreForALongerClip) {
    const std::string once = slurp(fs::path(KIRRIN_SOURCE_DIR) / "assets" / "stand_hevc.h265");
    ASSERT_GT(once.size(), 4 * FEED_BYTES);
    std::string four_times;
    for (int k = 0; k < 4; ++k) four_times += once;

    const ClipRun short_run = decode_all(once);
    const ClipRun long_run = decode_all(four_times);
    ASSERT_GT(short_run.pictures.size(), 1u);
    ASSERT_EQ(long_run.pictures.size(), 4 * short_run.pictures.size());
    for (std::size_t k = 0; k < long_run.pictures.size(); ++k) {
        ASSERT_EQ(long_run.pictures[k], short_run.pictures[k % short_run.pictures.size()]) << "picture " << k;
    }
    EXPECT_LT(long_run.peak, short_run.peak + 512 * 1024)
        << "held " << short_run.peak << " bytes for the clip, " << long_run.peak << " for four of it";
}

TEST(OpenReader, ReportsWhatCannotBeRead) {
    const std::string missing = (clips_dir() / "no-such-clip.h265").string();
    const auto result = open_reader(common::wide(missing));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "无法读取 " + missing + "：No such file or directory (os error 2)");

    // The path ends at the first 0 unit; a path without one is used whole.
    common::WideText with_tail = clip("closed_gop");
    with_tail.push_back(u'\0');
    with_tail += u"ignored";
    EXPECT_TRUE(open_reader(with_tail).ok());
    const common::WideText whole = clip("closed_gop");
    EXPECT_TRUE(open_reader(std::u16string_view(whole.data(), whole.size())).ok());

    const auto directory = open_reader(common::wide(clips_dir().string()));
    ASSERT_FALSE(directory.ok());
    EXPECT_EQ(directory.error().rfind("无法读取 " + clips_dir().string() + "：", 0), 0u) << directory.error();
}

TEST(De265ErrorText, UsesTheLibraryText) {
    EXPECT_EQ(de265_error_text(0), "no error");
    EXPECT_EQ(de265_error_text(9), "DPB/output queue full");
    EXPECT_EQ(de265_error_text(-12345), "unknown error");
}

}  // namespace
