#pragma once
// An action's first picture, kept for the pet's life so that starting the
// action shows it at once. Kept as decoded, the default character's 21 first
// pictures held 2.3 MB of private memory; deflated they hold about 340 KB, and
// giving one back takes a fraction of a millisecond.

#include <cstdint>
#include <optional>
#include <vector>

#include "kirrin/video.h"

namespace kirrin {

struct KeptPicture {
    std::vector<std::uint8_t> bytes;  // the pixels, deflated when that made them smaller
    bool deflated = false;
    std::size_t size = 0;  // the pixels' length as decoded
    std::int64_t pts = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

KeptPicture keep_picture(const DecodedFrame& picture);

// The picture as it was decoded, byte for byte; nothing when zlib has no
// memory for its state.
std::optional<DecodedFrame> restore_picture(const KeptPicture& kept);

}  // namespace kirrin
