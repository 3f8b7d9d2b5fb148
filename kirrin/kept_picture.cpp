#include "kirrin/kept_picture.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <utility>

namespace kirrin {
namespace {

// Level 1 with a 4 KB window: the flat matte and background are what shrinks
// a picture, and the small window keeps deflate's own state at about 40 KB.
constexpr int LEVEL = 1;
constexpr int WINDOW_BITS = 12;
constexpr int MEMORY_LEVEL = 5;

std::optional<std::vector<std::uint8_t>> deflated(const PictureBytes& pixels) {
    if (pixels.size() > UINT_MAX) return std::nullopt;
    z_stream z{};
    if (deflateInit2(&z, LEVEL, Z_DEFLATED, WINDOW_BITS, MEMORY_LEVEL, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    // Anything not smaller than the picture is not worth keeping deflated; the
    // scratch is picture-sized, so it comes from where pictures live.
    PictureBytes out(pixels.size());
    z.next_in = const_cast<Bytef*>(pixels.data());
    z.avail_in = static_cast<uInt>(pixels.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    const std::size_t length = out.size() - z.avail_out;
    deflateEnd(&z);
    if (status != Z_STREAM_END) return std::nullopt;
    return std::vector<std::uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length));
}

}  // namespace

KeptPicture keep_picture(const DecodedFrame& picture) {
    KeptPicture kept;
    kept.size = picture.pixels.size();
    kept.pts = picture.pts;
    kept.width = picture.width;
    kept.height = picture.height;
    if (std::optional<std::vector<std::uint8_t>> packed = deflated(picture.pixels)) {
        kept.bytes = std::move(*packed);
        kept.deflated = true;
    } else {
        kept.bytes.assign(picture.pixels.begin(), picture.pixels.end());
    }
    return kept;
}

std::optional<DecodedFrame> restore_picture(const KeptPicture& kept) {
    DecodedFrame picture;
    picture.pts = kept.pts;
    picture.width = kept.width;
    picture.height = kept.height;
    picture.pixels.resize(kept.size);
    if (!kept.deflated) {
        if (kept.bytes.size() != kept.size) return std::nullopt;
        if (kept.size != 0) std::memcpy(picture.pixels.data(), kept.bytes.data(), kept.size);
        return picture;
    }
    if (kept.size > UINT_MAX || kept.bytes.size() > UINT_MAX) return std::nullopt;
    z_stream z{};
    if (inflateInit2(&z, WINDOW_BITS) != Z_OK) return std::nullopt;
    z.next_in = const_cast<Bytef*>(kept.bytes.data());
    z.avail_in = static_cast<uInt>(kept.bytes.size());
    z.next_out = picture.pixels.data();
    z.avail_out = static_cast<uInt>(picture.pixels.size());
    const int status = inflate(&z, Z_FINISH);
    const bool whole = status == Z_STREAM_END && z.avail_out == 0;
    inflateEnd(&z);
    if (!whole) return std::nullopt;
    return picture;
}

}  // namespace kirrin
