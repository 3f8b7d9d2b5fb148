#pragma once
// The pet window's image of a picture laid over a chequered background, so that
// transparent and half-transparent parts show in a preview.

#include <cstdint>
#include <span>
#include <vector>

#include "kirrin/compose.h"

namespace authoring {

inline constexpr std::uint32_t CHECKER_SQUARE = 10;
inline constexpr std::uint8_t CHECKER_LIGHT = 204;
inline constexpr std::uint8_t CHECKER_DARK = 153;

// image: the 210 x 210 premultiplied BGRA window image; gives packed RGB rows.
std::vector<std::uint8_t> over_checker(std::span<const std::uint8_t, kirrin::IMAGE_BYTES> image);

}  // namespace authoring
