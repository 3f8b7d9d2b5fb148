#pragma once
// Turns one decoded picture (colour half beside its matte) into the pet window's
// 210 x 210 premultiplied BGRA image.

#include <cstddef>
#include <cstdint>
#include <span>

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

// The formula pixel by pixel, as written: the reference the fast path is tested against.
void compose_frame_reference(std::span<const std::uint8_t> pixels, std::uint64_t w,
                             std::uint64_t h, std::span<std::uint8_t, IMAGE_BYTES> out);

}  // namespace kirrin
