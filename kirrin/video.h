#pragma once
// Clips: an HEVC elementary stream per action, decoded with libde265 picture by
// picture on the calling thread. Which clip plays next is the state module's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/owner.h"
#include "common/result.h"
#include "kirrin/picture_memory.h"

namespace kirrin {

// A libde265 decoder context (de265_decoder_context*, which the library declares as void).
struct DecoderTraits {
    using Native = void*;
    static Native none() { return nullptr; }
    static bool close(Native ctx);
};
using DecoderContext = common::Owner<DecoderTraits>;

// Member order matters: the context is destroyed before the bytes it was fed.
// The bytes go to the decoder a piece at a time, as it asks for them: libde265
// gives every unit it splits off a buffer the size of the piece it came in, so
// a whole clip at once would cost its size once per picture.
struct Decoder {
    std::string stream;  // the clip's bytes, as read from its file
    DecoderContext ctx;
    std::size_t fed = 0;       // bytes of stream given to the decoder so far
    bool flushed = false;      // the decoder has been told the stream ends
    std::uint64_t frames = 0;  // pictures given so far
    // Why the stream broke off: the decoder refused a piece of it, or asked for
    // more after its end. Absent while it has not.
    std::optional<std::string> broke_off;
    // Why the last picture could not be shown (not 4:2:0, not 8 bits, too
    // large), when that ended the clip.
    std::optional<std::string> refused;
};

// How much of a clip the decoder is given at a time.
inline constexpr std::size_t FEED_BYTES = 8 * 1024;

// One picture, planar 4:2:0, rows packed: Y (w x h), then Cb and Cr ((w/2) x (h/2) each).
// It carries its own size, so that a picture whose size differs from the clip's
// first one is still composed from its own pixels.
struct DecodedFrame {
    PictureBytes pixels;
    std::int64_t pts = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The largest picture a clip may have, in luma samples each way: a colour image
// of up to 1024 x 2048 beside its matte, far more than the 189 px box needs. A
// larger picture is unusable like a 4:4:4 one: decoding it would stall the
// animation and take hundreds of megabytes.
inline constexpr std::int32_t MAX_PICTURE_SIDE = 2048;

// path: UTF-16 code units, used up to the first 0 unit.
common::Result<Decoder> open_reader(std::u16string_view path);

// A clip's bytes, worded as open_reader words a file that cannot be read.
common::Result<std::string> read_clip(std::u16string_view path);

// A digest of a clip's bytes: whether a file is unchanged since it was last read.
std::size_t stream_digest(std::string_view stream);

// A decoder fed with a clip's bytes already read.
common::Result<Decoder> open_decoder(std::string stream);

std::string de265_error_text(std::int32_t code);

// The decoder's next picture in output order, its timestamp its number
// in the stream times frame_interval (saturating); nothing at the end of the
// stream, when the stream breaks off (decoder.broke_off says why) or at a
// picture that cannot be shown (not 4:2:0, not 8 bits in every plane, larger
// than MAX_PICTURE_SIDE, planes that cannot be read; decoder.refused says which).
std::optional<DecodedFrame> next_picture(Decoder& decoder, std::int64_t frame_interval);

}  // namespace kirrin
