#include "tools/authoring/clip_pictures.h"

#include <libde265/de265.h>

#include <algorithm>
#include <string>

#include "common/path_text.h"
#include "common/text.h"
#include "kirrin/state.h"

namespace authoring {

common::Result<std::uint64_t> read_pictures(const std::filesystem::path& clip, const PictureSink& sink) {
    using namespace kirrin;
    // One looping action on the clip: the reader's own end of clip restarts it,
    // and the restart shows as a picture with timestamp 0 again.
    PetState state;
    state.mappings.root_action = "clip";
    state.mappings.actions = {{"clip", {"clip", true, {}, {}, {}}}};
    state.clip_paths = {{"clip", common::wide(common::path_text(clip))}};
    state.current = "clip";
    state.frame_interval = frame_interval_for(DEFAULT_FPS);
    common::Result<Decoder> opened = open_reader(state.clip_paths["clip"]);
    if (!opened) return common::err(opened.error());
    state.decoder = std::move(opened).value();

    for (std::uint64_t n = 0; n < MAX_PICTURES; ++n) {
        const std::optional<DecodedFrame> frame = read_frame(state);
        if (!frame || (n > 0 && frame->pts == 0)) return n;
        if (!sink(*frame)) return n + 1;
    }
    return common::err("more than " + std::to_string(MAX_PICTURES) + " pictures");
}

common::Result<StreamFormat> read_stream_format(const std::filesystem::path& clip) {
    common::Result<kirrin::Decoder> opened = kirrin::open_reader(common::wide(common::path_text(clip)));
    if (!opened) return common::err(opened.error());
    de265_decoder_context* ctx = static_cast<de265_decoder_context*>(opened->ctx.get());
    StreamFormat format;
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
        if (code == DE265_ERROR_WAITING_FOR_INPUT_DATA || more == 0) break;
        if (!de265_isOK(code) && code != DE265_ERROR_IMAGE_BUFFER_FULL) {
            return common::err(kirrin::err_text(code));
        }
    }
    return format;
}

}  // namespace authoring
