#pragma once
// Turns one decoded picture (colour half beside its matte) into the pet window's
// 210 x 210 premultiplied BGRA image.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kirrin {

// The pet window's side in pixels; its image fills it.
inline constexpr std::uint32_t WINDOW_SIZE = 210;
inline constexpr std::uint32_t BOX_SIZE = 189;
inline constexpr std::size_t ROW_BYTES = WINDOW_SIZE * 4;
inline constexpr std::size_t IMAGE_BYTES = ROW_BYTES * WINDOW_SIZE;

struct Placement {
    std::uint32_t left, top, width, height;
};

// Where a picture of w x h (both halves) is drawn inside the window image.
Placement fit_picture(std::uint64_t w, std::uint64_t h);

// The window at a size other than 100 %: its side, round(210 x percent / 100),
// and the box its picture fills, the same share of it (189 of 210).
std::uint32_t window_side(std::uint32_t percent);
std::uint32_t box_side(std::uint32_t side);
// The same fitting in a window of that side.
Placement fit_picture_in(std::uint64_t w, std::uint64_t h, std::uint32_t side);

// What the scaled composition keeps between frames, so that a frame allocates
// nothing once the buffers have their size.
struct ComposeScratch {
    std::vector<std::uint32_t> source;  // the colour half, premultiplied BGRA
    std::vector<std::uint16_t> rows;    // scaled across, 8 fraction bits per channel
    std::vector<std::int32_t> luma, cb, cr, alpha;
    // Per row of source and of rows: the first and one past the last column
    // that is not transparent (first == end: none), so that only those are scaled.
    std::vector<std::uint32_t> source_first, source_end, rows_first, rows_end;
    struct Tap {
        std::uint32_t first = 0, count = 0;  // source samples, weights in weights[at..]
        std::uint32_t at = 0;
    };
    std::vector<Tap> across, down;
    std::vector<std::uint16_t> weights;  // in 1/4096, each tap's summing to 4096
};

// compose_frame for a window of side x side pixels (out: side * side * 4
// bytes). At 210 it is compose_frame, bit for bit. Otherwise the colour half is
// converted and premultiplied at its own size and then scaled to its place,
// each way by the area it covers when shrinking and bilinearly when enlarging.
void compose_frame_sized(std::span<const std::uint8_t> pixels, std::uint64_t w, std::uint64_t h, std::uint32_t side,
                         std::span<std::uint8_t> out, ComposeScratch& scratch);

// Writes every byte of out. pixels is planar 4:2:0 with packed rows; a picture
// too small for its stated size, or of no size, gives a fully transparent image.
void compose_frame(std::span<const std::uint8_t> pixels, std::uint64_t w, std::uint64_t h,
                   std::span<std::uint8_t, IMAGE_BYTES> out);

// The instruction sets compose_frame can use: the base (SSE2 on x86-64), SSE4.1
// and AVX2. compose_frame takes the widest the processor has.
enum class ComposePath { base, sse41, avx2 };

// The paths this processor runs, narrowest first; always the base.
std::vector<ComposePath> compose_paths();

// compose_frame on one given path (for tests and benchmarks); it must be one of compose_paths().
void compose_frame_on(ComposePath path, std::span<const std::uint8_t> pixels, std::uint64_t w, std::uint64_t h,
                      std::span<std::uint8_t, IMAGE_BYTES> out);

// The formula pixel by pixel, as written: the reference the fast path is tested against.
void compose_frame_reference(std::span<const std::uint8_t> pixels, std::uint64_t w, std::uint64_t h,
                             std::span<std::uint8_t, IMAGE_BYTES> out);

}  // namespace kirrin
