#include "kirrin/outline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "common/text.h"
#include "kirrin/video.h"

using namespace kirrin;

namespace {

using Image = std::array<std::uint8_t, IMAGE_BYTES>;

std::vector<Image> composed_pictures(const char* clip) {
    const std::string path = std::string(KIRRIN_SOURCE_DIR) + "/assets/" + clip + "_hevc.h265";
    common::Result<Decoder> decoder = open_reader(common::wide(path));
    EXPECT_TRUE(decoder.ok()) << decoder.error();
    std::vector<Image> out;
    if (!decoder) return out;
    while (std::optional<DecodedFrame> f = next_picture(*decoder, 1)) {
        out.emplace_back();
        compose_frame(f->pixels, f->width, f->height, out.back());
    }
    return out;
}

bool draws(const Image& image, std::size_t x, std::size_t y) { return image[(y * WINDOW_SIZE + x) * 4 + 3] != 0; }

// Whether a pixel that image draws lies within OUTLINE_BAND of (x, y), in any direction.
bool near_drawn(const Image& image, std::size_t x, std::size_t y) {
    const auto band = static_cast<std::size_t>(OUTLINE_BAND);
    for (std::size_t v = y - std::min(y, band); v <= std::min<std::size_t>(WINDOW_SIZE - 1, y + band); ++v) {
        for (std::size_t u = x - std::min(x, band); u <= std::min<std::size_t>(WINDOW_SIZE - 1, x + band); ++u) {
            if (draws(image, u, v)) return true;
        }
    }
    return false;
}

struct Played {
    std::size_t kept_pixels = 0;  // pixels given alpha 1, over every picture
    bool loose = false;
    bool constant_outline = true;  // in the second play
};

// Two plays of a clip through one outline. Each kept image differs from the
// composed one only where that is fully transparent, there only as alpha 1
// over black, and only within OUTLINE_BAND of what the picture draws and where
// a picture of the clip drew before.
Played play_twice(const std::vector<Image>& pictures) {
    Played played;
    ClipOutline outline;
    PixelMask seen;
    std::optional<PixelMask> outline_shown;
    for (int play = 0; play < 2; ++play) {
        for (std::size_t k = 0; k < pictures.size(); ++k) {
            const Image& exact = pictures[k];
            const PixelMask drawn = drawn_pixels(exact);
            for (std::size_t y = 0; y < WINDOW_SIZE; ++y) {
                for (std::size_t w = 0; w < PixelMask::WORDS; ++w) seen.rows[y][w] |= drawn.rows[y][w];
            }
            Image kept = exact;
            keep_outline(outline, kept);
            std::size_t wrong = 0;
            for (std::size_t y = 0; y < WINDOW_SIZE; ++y) {
                for (std::size_t x = 0; x < WINDOW_SIZE; ++x) {
                    const std::uint8_t* a = exact.data() + (y * WINDOW_SIZE + x) * 4;
                    const std::uint8_t* b = kept.data() + (y * WINDOW_SIZE + x) * 4;
                    if (std::equal(a, a + 4, b)) continue;
                    const bool transparent = a[0] == 0 && a[1] == 0 && a[2] == 0 && a[3] == 0;
                    const bool faint_black = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 1;
                    if (!transparent || !faint_black || !seen.test(x, y) || !near_drawn(exact, x, y)) ++wrong;
                    ++played.kept_pixels;
                }
            }
            EXPECT_EQ(wrong, 0u) << "play " << play << ", picture " << k;
            if (play == 1) {
                const PixelMask shown = drawn_pixels(kept);
                if (outline_shown && shown != *outline_shown) played.constant_outline = false;
                outline_shown = shown;
            }
        }
    }
    played.loose = outline.loose;
    return played;
}

// The default character's standing clip moves within the band: it keeps one
// outline from its second play on. Clips that move farther than the band go
// loose and are shown as composed; what they kept before stayed within it.
TEST(Outline, KeepsOnlyARimAlongWhatThePictureDraws) {
    const struct {
        const char* clip;
        bool keeps;
    } cases[] = {{"stand", true}, {"deep_think", false}, {"wave", false}, {"go_left", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.clip);
        const std::vector<Image> pictures = composed_pictures(c.clip);
        ASSERT_GT(pictures.size(), 20u);
        const Played played = play_twice(pictures);
        EXPECT_EQ(played.loose, !c.keeps);
        if (c.keeps) {
            EXPECT_GT(played.kept_pixels, 0u) << "the clip moves: some transparent pixels are kept";
            EXPECT_TRUE(played.constant_outline);
        }
    }
}

// A square that moves by the band keeps the outline of both places; one that
// moves farther is shown as composed, then and after.
TEST(Outline, AClipThatMovesPastTheBandGoesLoose) {
    auto square_at = [](std::size_t left) {
        Image image{};
        for (std::size_t y = 50; y < 100; ++y) {
            for (std::size_t x = left; x < left + 50; ++x) image[(y * WINDOW_SIZE + x) * 4 + 3] = 255;
        }
        return image;
    };
    const auto band = static_cast<std::size_t>(OUTLINE_BAND);
    for (const std::size_t moved : {band, band + 1}) {
        SCOPED_TRACE(moved);
        ClipOutline outline;
        Image first = square_at(60);
        keep_outline(outline, first);
        EXPECT_EQ(first, square_at(60));
        Image second = square_at(60 + moved);
        keep_outline(outline, second);
        const bool kept = moved <= band;
        EXPECT_EQ(outline.loose, !kept);
        EXPECT_EQ(second[(60 * WINDOW_SIZE + 60) * 4 + 3], kept ? 1 : 0);  // where the square was
        Image back = square_at(60);
        keep_outline(outline, back);
        EXPECT_EQ(back[(60 * WINDOW_SIZE + 110) * 4 + 3], kept ? 1 : 0);  // where it moved to
    }
}

// Pictures of other bytes start an outline of their own; each action has its own.
TEST(Outline, IsForgottenWithTheClipsBytes) {
    Outlines outlines;
    Image image{};
    image[3] = 255;  // the top left pixel drawn
    image[7] = 255;  // and its neighbour, which the next pictures draw
    keep_outline(clip_outline(outlines, "stand", 7), image);
    const struct {
        const char* action;
        std::size_t digest;
        bool keeps;
    } cases[] = {{"stand", 7, true}, {"wave", 7, false}, {"stand", 8, false}, {"stand", 7, false}};
    for (const auto& c : cases) {
        Image kept{};
        kept[7] = 255;
        keep_outline(clip_outline(outlines, c.action, c.digest), kept);
        EXPECT_EQ(kept[3], c.keeps ? 1 : 0) << c.action << " " << c.digest;
    }
}

}  // namespace
