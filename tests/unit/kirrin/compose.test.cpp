#include "kirrin/compose.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "common/text.h"
#include "kirrin/video.h"

using namespace kirrin;

namespace {

using Image = std::array<std::uint8_t, IMAGE_BYTES>;

// A picture of w x h whose colour half is one colour and whose matte is one value.
std::vector<std::uint8_t> flat_picture(std::uint32_t w, std::uint32_t h, std::uint8_t y, std::uint8_t cb,
                                       std::uint8_t cr, std::uint8_t matte) {
    std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h + 2 * (w / 2) * (h / 2));
    for (std::uint32_t r = 0; r < h; ++r) {
        for (std::uint32_t c = 0; c < w; ++c) p[r * w + c] = c < w / 2 ? y : matte;
    }
    std::fill(p.begin() + w * h, p.begin() + w * h + (w / 2) * (h / 2), cb);
    std::fill(p.begin() + w * h + (w / 2) * (h / 2), p.end(), cr);
    return p;
}

struct Box {
    std::uint32_t left, top, right, bottom;  // right and bottom exclusive
};

// The rectangle of pixels with a non-zero alpha.
Box drawn_box(const Image& image) {
    Box b{WINDOW_SIZE, WINDOW_SIZE, 0, 0};
    for (std::uint32_t i = 0; i < WINDOW_SIZE; ++i) {
        for (std::uint32_t j = 0; j < WINDOW_SIZE; ++j) {
            if (image[i * ROW_BYTES + j * 4 + 3] == 0) continue;
            b = {std::min(b.left, j), std::min(b.top, i), std::max(b.right, j + 1), std::max(b.bottom, i + 1)};
        }
    }
    return b;
}

TEST(ComposeFrame, FitsTheColourHalfIntoTheBox) {
    const struct {
        std::uint32_t w, h;
        Placement expected;
    } cases[] = {
        {840, 420, {10, 10, 189, 189}},  {720, 640, {52, 10, 106, 189}},
        {1280, 360, {10, 52, 189, 106}}, {4, 2000, {104, 10, 1, 189}},  // extremely thin: width 0 becomes 1
        {4000, 2, {10, 104, 189, 1}},                                   // extremely flat
        {385, 192, {10, 10, 189, 189}},                                 // odd width: halves of 192
        {8, 3, {10, 34, 189, 141}},  // odd height: the last row has no chroma row of its own
    };
    Image image;
    for (const auto& c : cases) {
        const Placement p = fit_picture(c.w, c.h);
        EXPECT_EQ(p.left, c.expected.left) << c.w << "x" << c.h;
        EXPECT_EQ(p.top, c.expected.top) << c.w << "x" << c.h;
        EXPECT_EQ(p.width, c.expected.width) << c.w << "x" << c.h;
        EXPECT_EQ(p.height, c.expected.height) << c.w << "x" << c.h;

        image.fill(0xAB);  // every byte must be written
        const auto picture = flat_picture(c.w, c.h, 128, 128, 128, 255);
        compose_frame(picture, c.w, c.h, image);
        const Box b = drawn_box(image);
        EXPECT_EQ(b.left, p.left);
        EXPECT_EQ(b.top, p.top);
        EXPECT_EQ(b.right, p.left + p.width);
        EXPECT_EQ(b.bottom, p.top + p.height);
        std::size_t zero_pixels = 0;
        for (std::size_t k = 0; k < IMAGE_BYTES; k += 4) {
            zero_pixels += image[k] == 0 && image[k + 1] == 0 && image[k + 2] == 0 && image[k + 3] == 0;
        }
        EXPECT_EQ(zero_pixels, WINDOW_SIZE * WINDOW_SIZE - p.width * p.height) << c.w << "x" << c.h;
    }
}

TEST(ComposeFrame, MatteBecomesAlphaAndColourIsPremultiplied) {
    const struct {
        const char* name;
        std::uint8_t y, cb, cr, matte;
        std::array<std::uint8_t, 4> bgra;
    } cases[] = {
        {"matte 0 hides any colour", 200, 90, 240, 0, {0, 0, 0, 0}},
        {"matte 16 is transparent", 235, 128, 128, 16, {0, 0, 0, 0}},
        {"matte 17 gives alpha 1", 235, 128, 128, 17, {1, 1, 1, 1}},
        {"matte 126 half", 235, 128, 128, 126, {128, 128, 128, 128}},
        {"matte 234", 235, 128, 128, 234, {253, 253, 253, 253}},
        {"matte 235 opaque", 235, 128, 128, 235, {255, 255, 255, 255}},
        {"matte 255 opaque", 235, 128, 128, 255, {255, 255, 255, 255}},
        {"black", 16, 128, 128, 255, {0, 0, 0, 255}},
        {"white", 235, 128, 128, 255, {255, 255, 255, 255}},
        {"below black clamps", 0, 128, 128, 255, {0, 0, 0, 255}},
        // BT.709 limited-range red; the integer formula leaves G at 1.
        {"red", 63, 102, 240, 255, {0, 1, 255, 255}},
        {"red at half alpha", 63, 102, 240, 126, {0, 0, 128, 128}},
        // B = (24138 + 60592 - 4640) >> 8 = 312, clamped; G = (24138 - 6160 - 4640) >> 8 = 52
        {"strong blue", 81, 240, 128, 255, {255, 52, 76, 255}},
    };
    Image image;
    for (const auto& c : cases) {
        const auto picture = flat_picture(8, 4, c.y, c.cb, c.cr, c.matte);
        compose_frame(picture, 8, 4, image);
        const std::uint8_t* px = image.data() + 105 * ROW_BYTES + 105 * 4;
        EXPECT_EQ((std::array<std::uint8_t, 4>{px[0], px[1], px[2], px[3]}), c.bgra) << c.name;
        Image reference;
        compose_frame_reference(picture, 8, 4, reference);
        EXPECT_EQ(image, reference) << c.name;
    }
}

TEST(ComposeFrame, SamplesNearestNeighbourAndIgnoresTheLastOddColumn) {
    // 5 x 2: colour columns 0-1, matte columns 2-3, column 4 read by neither half.
    std::vector<std::uint8_t> p = {
        16,  235, 255, 0, 7,  //
        16,  235, 255, 0, 7,  //
        128, 128,             // Cb (2 x 1)
        128, 128,             // Cr
    };
    Image image;
    compose_frame(p, 5, 2, image);
    // Drawn 189 x 189 at 10, 10: the left half of columns comes from source column 0
    // (black, opaque), the right half from column 1 (white, transparent).
    const std::uint8_t* left = image.data() + 50 * ROW_BYTES + 10 * 4;
    const std::uint8_t* right = image.data() + 50 * ROW_BYTES + 198 * 4;
    EXPECT_EQ((std::array<std::uint8_t, 4>{left[0], left[1], left[2], left[3]}),
              (std::array<std::uint8_t, 4>{0, 0, 0, 255}));
    EXPECT_EQ(right[3], 0);
    p[4] = p[9] = 200;  // changing the unread column changes nothing
    Image again;
    compose_frame(p, 5, 2, again);
    EXPECT_EQ(image, again);
}

TEST(ComposeFrame, UnusablePicturesGiveATransparentImage) {
    const std::vector<std::uint8_t> short_picture(10, 200);
    Image image;
    const struct { std::uint64_t w, h; } cases[] = {{0, 0}, {0, 10}, {10, 0}, {1, 10}, {10, 1}, {840, 420}};
    for (const auto& c : cases) {
        image.fill(0xAB);
        compose_frame(short_picture, c.w, c.h, image);
        EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](std::uint8_t b) { return b == 0; }))
            << c.w << "x" << c.h;
    }
}

// Every path the processor runs must give the reference's bytes; fast.fill
// shows a byte left unwritten.
void expect_every_path_equals_the_reference(std::span<const std::uint8_t> p, std::uint32_t w, std::uint32_t h,
                                            const std::string& what) {
    static Image fast, reference;
    compose_frame_reference(p, w, h, reference);
    for (const ComposePath path : compose_paths()) {
        fast.fill(0xCD);
        compose_frame_on(path, p, w, h, fast);
        ASSERT_EQ(fast, reference) << what << " " << w << "x" << h << " path " << static_cast<int>(path);
    }
    fast.fill(0xCD);
    compose_frame(p, w, h, fast);
    ASSERT_EQ(fast, reference) << what << " " << w << "x" << h << " (chosen path)";
}

TEST(ComposeFrame, EveryPathEqualsTheReferenceOnRandomPictures) {
    std::mt19937 random(20261220);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> size(1, 900);
    for (int round = 0; round < 120; ++round) {
        const std::uint32_t w = static_cast<std::uint32_t>(size(random));
        const std::uint32_t h = static_cast<std::uint32_t>(size(random) / (round % 3 + 1));
        std::vector<std::uint8_t> p(static_cast<std::size_t>(w) * h + 2 * (w / 2) * (h / 2));
        for (auto& b : p) b = static_cast<std::uint8_t>(byte(random));
        if (round % 2 == 1) {
            // Transparent margins of random width on each row of the matte, and
            // some rows transparent throughout, as around a character.
            for (std::uint32_t r = 0; r < h; ++r) {
                const std::uint32_t half = w / 2;
                const std::uint32_t a = half == 0 ? 0 : static_cast<std::uint32_t>(random() % (half + 1));
                const std::uint32_t b = half == 0 ? 0 : static_cast<std::uint32_t>(random() % (half + 1));
                for (std::uint32_t c = 0; c < half; ++c) {
                    if (c < std::min(a, b) || c > std::max(a, b) || r % 7 == 3) p[r * w + half + c] = 0;
                }
            }
        }
        expect_every_path_equals_the_reference(p, w, h, round % 2 ? "margins" : "noise");
    }
}

// The pictures the pet shows: every picture of the default character's clips.
TEST(ComposeFrame, EveryPathEqualsTheReferenceOnTheDefaultCharacter) {
    int pictures = 0;
    for (const char* clip : {"stand", "go_left", "deep_think", "nap"}) {
        const std::string path = std::string(KIRRIN_SOURCE_DIR) + "/assets/" + clip + "_hevc.h265";
        common::Result<Decoder> decoder = open_reader(common::wide(path));
        ASSERT_TRUE(decoder.ok()) << decoder.error();
        int k = 0;
        while (std::optional<DecodedFrame> f = next_picture(*decoder, 1)) {
            // Every fourth picture: the clips change slowly, and the reference is slow under the sanitizers.
            if (k++ % 4 == 0) {
                expect_every_path_equals_the_reference(f->pixels, f->width, f->height, clip);
                ++pictures;
            }
        }
    }
    EXPECT_GT(pictures, 50);
}

}  // namespace

// ---- sizes other than 100 %

// The drawn box of an image of side x side.
Box drawn_box_of(const std::vector<std::uint8_t>& image, std::uint32_t side) {
    Box b{side, side, 0, 0};
    for (std::uint32_t i = 0; i < side; ++i) {
        for (std::uint32_t j = 0; j < side; ++j) {
            if (image[(i * side + j) * 4 + 3] == 0) continue;
            b = {std::min(b.left, j), std::min(b.top, i), std::max(b.right, j + 1), std::max(b.bottom, i + 1)};
        }
    }
    return b;
}

TEST(ComposeSized, TheWindowAndItsBoxScaleWithThePercentage) {
    const struct {
        std::uint32_t percent, side, box;
    } cases[] = {{75, 158, 142}, {100, 210, 189}, {150, 315, 284}, {200, 420, 378}};
    for (const auto& c : cases) {
        EXPECT_EQ(window_side(c.percent), c.side) << c.percent;
        EXPECT_EQ(box_side(c.side), c.box) << c.percent;
        const Placement p = fit_picture_in(384, 192, c.side);
        EXPECT_EQ(p.width, c.box);
        EXPECT_EQ(p.left, (c.side - c.box) / 2);
    }
}

TEST(ComposeSized, At210ItIsComposeFrameBitForBit) {
    std::mt19937 random(7);
    std::vector<std::uint8_t> picture(384 * 192 * 3 / 2);
    for (auto& b : picture) b = static_cast<std::uint8_t>(random());
    Image expected;
    compose_frame(picture, 384, 192, expected);
    std::vector<std::uint8_t> out(IMAGE_BYTES, 0xAB);
    ComposeScratch scratch;
    compose_frame_sized(picture, 384, 192, WINDOW_SIZE, out, scratch);
    EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin()));
}

// One colour stays that colour at every size, filling the scaled box, with
// nothing outside it: the filters' weights add up to exactly one.
TEST(ComposeSized, OneColourFillsTheScaledBoxExactly) {
    const std::vector<std::uint8_t> picture = flat_picture(384, 192, 120, 90, 160, 235);
    Image reference;
    compose_frame(picture, 384, 192, reference);
    const std::array<std::uint8_t, 4> colour = {reference[100 * ROW_BYTES + 100 * 4], reference[100 * ROW_BYTES + 401],
                                                reference[100 * ROW_BYTES + 402], reference[100 * ROW_BYTES + 403]};
    ComposeScratch scratch;
    for (const std::uint32_t percent : {75u, 150u, 200u}) {
        SCOPED_TRACE(percent);
        const std::uint32_t side = window_side(percent);
        std::vector<std::uint8_t> out(std::size_t{side} * side * 4, 0xAB);
        compose_frame_sized(picture, 384, 192, side, out, scratch);
        const Placement p = fit_picture_in(384, 192, side);
        const Box b = drawn_box_of(out, side);
        EXPECT_EQ(b.left, p.left);
        EXPECT_EQ(b.top, p.top);
        EXPECT_EQ(b.right, p.left + p.width);
        EXPECT_EQ(b.bottom, p.top + p.height);
        for (std::uint32_t i = p.top; i < p.top + p.height; ++i) {
            for (std::uint32_t j = p.left; j < p.left + p.width; ++j) {
                const std::uint8_t* px = out.data() + (std::size_t{i} * side + j) * 4;
                ASSERT_TRUE(std::equal(px, px + 4, colour.begin())) << i << "," << j;
            }
        }
    }
}

// Shrinking averages what each pixel covers; enlarging blends the two
// nearest. Columns alternating black and white shrink to grey; an edge between
// two colours enlarges to a ramp that never leaves them.
TEST(ComposeSized, ShrinkingAveragesAndEnlargingBlends) {
    constexpr std::uint32_t W = 384, H = 192;
    std::vector<std::uint8_t> stripes = flat_picture(W, H, 16, 128, 128, 255);
    for (std::uint32_t r = 0; r < H; ++r) {
        for (std::uint32_t c = 0; c < W / 2; c += 2) stripes[r * W + c] = 235;
    }
    ComposeScratch scratch;
    const std::uint32_t small = window_side(75);
    std::vector<std::uint8_t> out(std::size_t{small} * small * 4);
    compose_frame_sized(stripes, W, H, small, out, scratch);
    const Placement p = fit_picture_in(W, H, small);
    // Each pixel covers 1.35 columns: never one column alone, as nearest-pixel
    // sampling would give (0 or 255), and grey on average.
    double total = 0;
    for (std::uint32_t j = p.left; j < p.left + p.width; ++j) {
        const std::uint8_t grey = out[(std::size_t{p.top + 20} * small + j) * 4];
        EXPECT_GT(grey, 40) << j;
        EXPECT_LT(grey, 215) << j;
        total += grey;
    }
    EXPECT_NEAR(total / p.width, 127.5, 4);

    std::vector<std::uint8_t> edge = flat_picture(W, H, 16, 128, 128, 255);
    for (std::uint32_t r = 0; r < H; ++r) {
        for (std::uint32_t c = W / 4; c < W / 2; ++c) edge[r * W + c] = 235;
    }
    const std::uint32_t large = window_side(200);
    out.assign(std::size_t{large} * large * 4, 0);
    compose_frame_sized(edge, W, H, large, out, scratch);
    const Placement q = fit_picture_in(W, H, large);
    std::vector<int> row;
    for (std::uint32_t j = q.left; j < q.left + q.width; ++j)
        row.push_back(out[(std::size_t{q.top + 50} * large + j) * 4]);
    EXPECT_EQ(row.front(), 0);
    EXPECT_EQ(row.back(), 255);
    EXPECT_TRUE(std::is_sorted(row.begin(), row.end()));
    const auto between = std::count_if(row.begin(), row.end(), [](int v) { return v > 0 && v < 255; });
    EXPECT_GE(between, 1);  // blended, not a hard step
    EXPECT_LE(between, 3);  // but no wider than the two nearest samples make it
}

// Premultiplied: a colour channel never exceeds its alpha, also where the
// filter mixes opaque and transparent pixels.
TEST(ComposeSized, ColourNeverExceedsAlpha) {
    std::mt19937 random(11);
    std::vector<std::uint8_t> picture(384 * 192 * 3 / 2);
    for (auto& b : picture) b = static_cast<std::uint8_t>(random());
    ComposeScratch scratch;
    for (const std::uint32_t percent : {75u, 150u, 200u}) {
        const std::uint32_t side = window_side(percent);
        std::vector<std::uint8_t> out(std::size_t{side} * side * 4);
        compose_frame_sized(picture, 384, 192, side, out, scratch);
        for (std::size_t i = 0; i < out.size(); i += 4) {
            ASSERT_LE(std::max({out[i], out[i + 1], out[i + 2]}), out[i + 3]) << percent << " at " << i / 4;
        }
    }
}

// Only what is not transparent is scaled, and nothing of it is lost: the
// opacity of a square in a transparent field adds up to its scaled area, the
// colour of transparent samples never shows, and inside the square it is its colour.
TEST(ComposeSized, AnOpaqueShapeKeepsItsAreaAndNothingLeaksFromTransparency) {
    constexpr std::uint32_t W = 384, H = 192;
    std::vector<std::uint8_t> square = flat_picture(W, H, 180, 100, 150, 0);
    std::mt19937 random(3);
    for (std::uint32_t r = 0; r < H; ++r) {
        for (std::uint32_t c = 0; c < W / 2; ++c) square[r * W + c] = static_cast<std::uint8_t>(random());
    }
    for (std::uint32_t r = 64; r < 128; ++r) {
        for (std::uint32_t c = 64; c < 128; ++c) {
            square[r * W + c] = 180;
            square[r * W + W / 2 + c] = 255;
        }
    }
    Image reference;
    compose_frame(square, W, H, reference);
    const std::uint8_t* inside = reference.data() + 105 * ROW_BYTES + 105 * 4;
    ComposeScratch scratch;
    for (const std::uint32_t percent : {75u, 150u, 200u}) {
        SCOPED_TRACE(percent);
        const std::uint32_t side = window_side(percent);
        std::vector<std::uint8_t> out(std::size_t{side} * side * 4);
        compose_frame_sized(square, W, H, side, out, scratch);
        double opacity = 0;
        for (std::size_t i = 3; i < out.size(); i += 4) opacity += out[i] / 255.0;
        const double scale = box_side(side) / 192.0;
        EXPECT_NEAR(opacity, 64 * 64 * scale * scale, 0.03 * 64 * 64 * scale * scale);
        const std::uint8_t* middle = out.data() + (std::size_t{side / 2} * side + side / 2) * 4;
        EXPECT_TRUE(std::equal(middle, middle + 4, inside));
        const Box b = drawn_box_of(out, side);
        const Placement p = fit_picture_in(W, H, side);
        EXPECT_GE(b.left, p.left + static_cast<std::uint32_t>(63 * scale));
        EXPECT_LE(b.right, p.left + static_cast<std::uint32_t>(129 * scale) + 1);
    }
}
