/*
 * Turns a picture's alpha into a bit mask, merges it with what the clip has drawn so far, and
 * fills the picture's gaps against that merged mask. clip_outline finds the record for an action,
 * and keep_outline then takes that record with one composed picture after another, changing both.
 * A record marked loose stays so until its clip comes with another digest.
 */
#include "kirrin/outline.h"

#include <algorithm>
#include <bit>

namespace kirrin {
namespace {

using Row = std::array<std::uint64_t, PixelMask::WORDS>;

// The row with every bit also set up to OUTLINE_BAND places either side.
Row widened(const Row& row) {
    Row out = row;
    for (std::int32_t shift = 1; shift <= OUTLINE_BAND; ++shift) {
        for (std::size_t w = 0; w < PixelMask::WORDS; ++w) {
            const auto s = static_cast<unsigned>(shift);
            // Bit x % 64 of word x / 64 stands for pixel x, so pixel 63 moved one place up leaves
            // word 0 and enters word 1 as bit 0, by the carry below. shift starts at 1 because a
            // shift by 64 - 0 would be undefined.
            out[w] |= row[w] << s | row[w] >> s;
            if (w > 0) out[w] |= row[w - 1] >> (64 - s);
            if (w + 1 < PixelMask::WORDS) out[w] |= row[w + 1] << (64 - s);
        }
    }
    return out;
}

// Whether every pixel of outline lies within OUTLINE_BAND of a pixel of drawn.
bool within_band(const PixelMask& outline, const PixelMask& drawn) {
    // Widening along the rows first and joining rows afterwards makes the band a square: a pixel 4
    // across and 4 down is still near, one 5 across is not.
    std::array<Row, WINDOW_SIZE> near{};
    for (std::size_t y = 0; y < WINDOW_SIZE; ++y) near[y] = widened(drawn.rows[y]);
    for (std::size_t y = 0; y < WINDOW_SIZE; ++y) {
        // y is unsigned, so the subtraction would wrap near the top; row 2 looks at rows 0 to 6.
        const std::size_t first = y >= OUTLINE_BAND ? y - OUTLINE_BAND : 0;
        const std::size_t last = std::min<std::size_t>(WINDOW_SIZE - 1, y + OUTLINE_BAND);
        for (std::size_t w = 0; w < PixelMask::WORDS; ++w) {
            std::uint64_t reach = 0;
            for (std::size_t r = first; r <= last; ++r) reach |= near[r][w];
            if ((outline.rows[y][w] & ~reach) != 0) return false;
        }
    }
    return true;
}

}  // namespace

PixelMask drawn_pixels(std::span<const std::uint8_t, IMAGE_BYTES> image) {
    PixelMask mask;
    for (std::size_t y = 0; y < WINDOW_SIZE; ++y) {
        const std::uint8_t* alpha = image.data() + y * ROW_BYTES + 3;
        for (std::size_t w = 0; w < PixelMask::WORDS; ++w) {
            const std::size_t end = std::min<std::size_t>(WINDOW_SIZE, (w + 1) * 64);
            std::uint64_t word = 0;
            for (std::size_t x = w * 64; x < end; ++x) word |= std::uint64_t{alpha[x * 4] != 0} << (x - w * 64);
            mask.rows[y][w] = word;
        }
    }
    return mask;
}

ClipOutline& clip_outline(Outlines& outlines, const std::string& action, std::size_t digest) {
    ClipOutline& outline = outlines.clips[action];
    // The whole record is replaced, so new bytes also clear loose.
    if (outline.digest != digest) outline = ClipOutline{digest, {}, false};
    return outline;
}

void keep_outline(ClipOutline& outline, std::span<std::uint8_t, IMAGE_BYTES> image) {
    if (outline.loose) return;
    const PixelMask drawn = drawn_pixels(image);
    // The merge is tried on a copy, and nothing is written to the picture until the band test has
    // passed.
    PixelMask grown = outline.drawn;
    for (std::size_t y = 0; y < WINDOW_SIZE; ++y) {
        for (std::size_t w = 0; w < PixelMask::WORDS; ++w) grown.rows[y][w] |= drawn.rows[y][w];
    }
    if (!within_band(grown, drawn)) {
        outline.loose = true;
        return;
    }
    outline.drawn = grown;
    // Only the kept pixels are touched: those of the outline the picture leaves out.
    for (std::size_t y = 0; y < WINDOW_SIZE; ++y) {
        for (std::size_t w = 0; w < PixelMask::WORDS; ++w) {
            // kept &= kept - 1 clears the lowest set bit, so 10100 in binary visits bit 2, then
            // bit 4.
            for (std::uint64_t kept = grown.rows[y][w] & ~drawn.rows[y][w]; kept != 0; kept &= kept - 1) {
                const std::size_t x = w * 64 + static_cast<std::size_t>(std::countr_zero(kept));
                std::uint8_t* pixel = image.data() + y * ROW_BYTES + x * 4;
                pixel[0] = pixel[1] = pixel[2] = 0;
                // Alpha 1 counts as drawn in drawn_pixels, so a picture must come here freshly
                // composed, not a second time.
                pixel[3] = 1;
            }
        }
    }
}

}  // namespace kirrin
