#pragma once
// Under Wine without a compositor, the window's outline (its X shape) is cut
// from the alpha at every present, and whenever the outline changes Wine
// computes it again and gets a burst of Expose events, each repeating that
// work: about half of what the pet costs there. So, under Wine, the outline
// is kept for the length of a clip: every pixel that a picture of the clip
// has drawn keeps alpha 1 (premultiplied black at 1/255) where the picture on
// screen draws none, so the outline grows while the clip is first played and
// changes only with the clip after that.
//
// Without a compositor Wine draws every alpha above 0 opaque: those pixels
// show black, and clicks on them land on the pet. A clip keeps its outline only
// as long as every pixel kept lies within OUTLINE_BAND pixels of what the
// picture draws (a rim along the character's edge, where its own dark edge
// is); the first picture that would show more makes the clip loose, and its
// pictures are shown as composed from then on. Elsewhere (on Windows) no
// outline is kept and the images stay as composed.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>

#include "kirrin/compose.h"

namespace kirrin {

// How far (in pixels, in any direction) a kept pixel may lie from the nearest
// pixel that the picture on screen draws.
inline constexpr std::int32_t OUTLINE_BAND = 4;

// One bit per window pixel, row by row.
struct PixelMask {
    static constexpr std::size_t WORDS = (WINDOW_SIZE + 63) / 64;
    std::array<std::array<std::uint64_t, WORDS>, WINDOW_SIZE> rows{};
    bool test(std::size_t x, std::size_t y) const { return (rows[y][x / 64] >> (x % 64)) & 1U; }
    bool operator==(const PixelMask&) const = default;
};

// The pixels an image draws (alpha above 0).
PixelMask drawn_pixels(std::span<const std::uint8_t, IMAGE_BYTES> image);

// What the pictures of one clip (of the bytes with digest) have drawn, while
// it keeps its outline.
struct ClipOutline {
    std::size_t digest = 0;
    PixelMask drawn;
    bool loose = false;  // a picture moved farther than OUTLINE_BAND from the outline
};

struct Outlines {
    bool kept = false;  // under Wine: see above
    std::unordered_map<std::string, ClipOutline> clips;
};

// The outline of the clip of action; one of other bytes (digest) is forgotten.
ClipOutline& clip_outline(Outlines& outlines, const std::string& action, std::size_t digest);

// Adds the pixels image draws to outline and gives every pixel of the outline
// that image leaves fully transparent alpha 1 over black; or, when that would
// keep a pixel farther than OUTLINE_BAND from what image draws, makes the
// clip loose and leaves image as it is, as for every later picture.
void keep_outline(ClipOutline& outline, std::span<std::uint8_t, IMAGE_BYTES> image);

// Platform (outline_win32.cpp): whether the program runs under Wine, whose
// ntdll exports wine_get_version.
bool running_under_wine();

}  // namespace kirrin
