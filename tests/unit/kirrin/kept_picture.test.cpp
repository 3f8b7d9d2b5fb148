// Kept first pictures come back byte for byte, and the default character's
// are kept in a fraction of their decoded size (what keeping them costs).

#include "kirrin/kept_picture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <vector>

#include "common/text.h"

namespace fs = std::filesystem;
using namespace kirrin;

namespace {

DecodedFrame picture_of(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> pixels) {
    DecodedFrame f;
    f.width = width;
    f.height = height;
    // One frame at 24 fps in units of 100 ns; being other than zero, it shows whether the time
    // stamp survives the round trip.
    f.pts = 416'666;
    f.pixels.assign(pixels.begin(), pixels.end());
    return f;
}

void expect_restored(const DecodedFrame& original, const std::string& what) {
    const KeptPicture kept = keep_picture(original);
    const std::optional<DecodedFrame> back = restore_picture(kept);
    // A failed assertion leaves only this helper, so the calling test goes on with its next
    // checks.
    ASSERT_TRUE(back.has_value()) << what;
    EXPECT_EQ(back->width, original.width) << what;
    EXPECT_EQ(back->height, original.height) << what;
    EXPECT_EQ(back->pts, original.pts) << what;
    // Compared inside EXPECT_TRUE so that a failure names the picture without printing pixel
    // values.
    EXPECT_TRUE(back->pixels == original.pixels) << what;
}

}  // namespace

TEST(KeptPicture, EveryFirstPictureOfTheDefaultCharacterComesBackAsDecodedAndSmall) {
    std::size_t decoded = 0, kept = 0, clips = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(KIRRIN_SOURCE_DIR) / "assets")) {
        if (entry.path().extension() != ".h265") continue;
        const std::string name = entry.path().filename().string();
        common::Result<Decoder> reader = open_reader(common::wide(entry.path().string()));
        ASSERT_TRUE(reader) << name;
        const std::optional<DecodedFrame> first = next_picture(*reader, 416'666);
        ASSERT_TRUE(first.has_value()) << name;
        // Checks the round trip; the picture is then kept a second time below to look at the kept
        // form itself.
        expect_restored(*first, name);
        const KeptPicture k = keep_picture(*first);
        EXPECT_TRUE(k.deflated) << name;
        decoded += first->pixels.size();
        kept += k.bytes.size();
        ++clips;
    }
    // Guards against a pass on a nearly empty assets folder, where the total would say little.
    ASSERT_GE(clips, 10u);
    // 2.3 MB as decoded; the point of keeping them deflated.
    EXPECT_LT(kept * 4, decoded) << kept << " of " << decoded << " bytes";
}

TEST(KeptPicture, PicturesThatDoNotShrinkOrHoldNothingComeBackToo) {
    // The fixed seed gives the same noise in every run, so whether deflate shrinks it cannot vary.
    std::mt19937 noise(7);
    // One and a half bytes a pixel: 96 * 64 * 3 / 2 = 9216.
    std::vector<std::uint8_t> random(96 * 64 * 3 / 2);
    for (auto& b : random) b = static_cast<std::uint8_t>(noise());
    const struct {
        const char* what;
        DecodedFrame picture;
        bool deflated;
    } cases[] = {
        {"noise, which deflate cannot shrink", picture_of(96, 64, random), false},
        {"one flat value", picture_of(96, 64, std::vector<std::uint8_t>(96 * 64 * 3 / 2, 16)), true},
        {"no pixels at all", picture_of(0, 0, {}), false},
        {"a single byte", picture_of(1, 1, {200}), false},
    };
    for (const auto& c : cases) {
        expect_restored(c.picture, c.what);
        const KeptPicture k = keep_picture(c.picture);
        EXPECT_EQ(k.deflated, c.deflated) << c.what;
        // Bytes that deflate would not make smaller are kept raw, so keeping a picture costs at
        // most its decoded size. The single byte shows it: any deflate stream for it is longer
        // than one byte.
        EXPECT_LE(k.bytes.size(), c.picture.pixels.size()) << c.what;
    }
}

TEST(KeptPicture, DamagedKeptBytesGiveNothingRatherThanAWrongPicture) {
    const KeptPicture good = keep_picture(picture_of(96, 64, std::vector<std::uint8_t>(96 * 64 * 3 / 2, 16)));
    // The first two damaged copies are meant to go through inflating, which needs a deflated
    // original.
    ASSERT_TRUE(good.deflated);
    KeptPicture cut = good;
    cut.bytes.resize(cut.bytes.size() / 2);
    KeptPicture longer = good;
    // The stream is whole but yields 9216 bytes where 9217 are now claimed, so the size has to be
    // checked after inflating.
    longer.size += 1;
    KeptPicture raw_short = keep_picture(picture_of(1, 1, {200}));
    // Raw bytes are held to their size too: one byte is there and two are claimed.
    raw_short.size = 2;
    for (const KeptPicture* k : {&cut, &longer, &raw_short}) EXPECT_FALSE(restore_picture(*k).has_value());
}
