/*
 * Reads a clip in two independent ways, each with a reader of its own. read_pictures pulls
 * finished pictures through the pet's own reader and hands them to a sink, while
 * read_stream_format drives the libde265 context inside the reader directly, to learn properties
 * that a finished picture does not carry. Both are bounded by MAX_PICTURES.
 */
#include "tools/authoring/clip_pictures.h"

#include <libde265/de265.h>

#include <algorithm>
#include <string>

#include "common/path_text.h"
#include "common/text.h"
#include "kirrin/state.h"

namespace authoring {

common::Result<std::uint64_t> read_pictures(const std::filesystem::path& clip, const PictureSink& sink) {
    KIRRIN_TRY_ASSIGN(kirrin::Decoder opened, kirrin::open_reader(common::wide(common::path_text(clip))));
    const std::int64_t interval = kirrin::frame_interval_for(kirrin::DEFAULT_FPS);
    for (std::uint64_t n = 0; n < MAX_PICTURES; ++n) {
        const std::optional<kirrin::DecodedFrame> frame = kirrin::next_picture(opened, interval);
        // No picture can mean the end of the clip or a break in the decoding; only broke_off tells
        // them apart, so it is looked at before the normal end.
        if (!frame && opened.broke_off) {
            return common::err("cannot decode " + common::path_text(clip) + ": " + *opened.broke_off);
        }
        if (!frame) return n;
        // The refused picture was already delivered and counts: a sink that stops at the first one
        // gives 1.
        if (!sink(*frame)) return n + 1;
    }
    return common::err("more than " + std::to_string(MAX_PICTURES) + " pictures");
}

common::Result<StreamFormat> read_stream_format(const std::filesystem::path& clip) {
    KIRRIN_TRY_ASSIGN(kirrin::Decoder opened, kirrin::open_reader(common::wide(common::path_text(clip))));
    de265_decoder_context* ctx = static_cast<de265_decoder_context*>(opened.ctx.get());
    StreamFormat format;
    // Only pictures raise n; decode steps that yield none do not.
    for (std::uint64_t n = 0; n < MAX_PICTURES;) {
        if (const de265_image* image = de265_get_next_picture(ctx)) {
            ++n;
            for (int plane = 0; plane < 3; ++plane) {
                format.bits_per_pixel = std::max(format.bits_per_pixel, de265_get_bits_per_pixel(image, plane));
            }
            if (de265_get_chroma_format(image) != de265_chroma_420) format.all_420 = false;
            continue;
        }
        int more = 0;
        const de265_error code = de265_decode(ctx, &more);
        // Nothing in this loop feeds the decoder, so a wish for more input means that the stream
        // is used up.
        if (code == DE265_ERROR_WAITING_FOR_INPUT_DATA || more == 0) break;
        // A full image buffer is no failure: the next rounds take pictures out, which makes room
        // to go on.
        if (!de265_isOK(code) && code != DE265_ERROR_IMAGE_BUFFER_FULL) {
            return common::err(kirrin::de265_error_text(code));
        }
    }
    return format;
}

}  // namespace authoring
