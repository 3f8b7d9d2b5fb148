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
