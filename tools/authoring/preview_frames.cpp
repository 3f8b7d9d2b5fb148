/*
 * Blends the premultiplied window image onto a grey chequerboard, pixel by pixel, and returns
 * opaque RGB.
 */
#include "tools/authoring/preview_frames.h"

namespace authoring {

std::vector<std::uint8_t> over_checker(std::span<const std::uint8_t, kirrin::IMAGE_BYTES> image) {
    constexpr std::uint32_t side = kirrin::WINDOW_SIZE;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(side) * side * 3);
    for (std::uint32_t y = 0; y < side; ++y) {
        for (std::uint32_t x = 0; x < side; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * side + x);
            // Pixel (12, 5) lies in square (1, 0); the sum 1 is odd, so it is dark.
            const bool light = ((x / CHECKER_SQUARE) + (y / CHECKER_SQUARE)) % 2 == 0;
            const unsigned ground = light ? CHECKER_LIGHT : CHECKER_DARK;
            const std::uint8_t* px = &image[at * 4];  // B, G, R, A, colour already times alpha
            const unsigned keep = 255U - px[3];
            for (int c = 0; c < 3; ++c) {
                // Index 2 - c turns B, G, R into R, G, B.
                const unsigned colour = px[2 - c];
                // Adding 127 rounds to nearest. Colour 128 at alpha 128 over 204 gives 128 + 102 =
                // 230. The sum fits a byte only because premultiplied colour never exceeds alpha.
                rgb[at * 3 + static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(colour +
                                                                                      (ground * keep + 127U) / 255U);
            }
        }
    }
    return rgb;
}

}  // namespace authoring
