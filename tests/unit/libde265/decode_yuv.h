#pragma once
// Decodes a whole HEVC elementary stream with libde265 the way the pet drives it
// (every byte pushed at once, end of input signalled, default parameters, no worker
// threads) into packed yuv420p pictures. Shared by the host decoding test and the
// Windows program decode_dump.

#include <libde265/de265.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace decode_yuv {

struct YuvPicture {
    int width = 0;
    int height = 0;
    std::string planes;  // Y (w x h), then Cb and Cr ((w / 2) x (h / 2) each), rows back to back
};

struct DecoderFree {
    void operator()(de265_decoder_context* ctx) const { de265_free_decoder(ctx); }
};
using DecoderOwner = std::unique_ptr<de265_decoder_context, DecoderFree>;

inline std::string de265_text(de265_error code) {
    const char* text = de265_get_error_text(code);
    return (text ? std::string(text) : std::string("libde265 error")) + " (" + std::to_string(static_cast<int>(code)) +
           ")";
}

// Appends rows of one plane, dropping the bytes past the width in each source row.
inline bool append_plane(const de265_image* img, int channel, int width, int height, std::string& out) {
    int stride = 0;
    const std::uint8_t* plane = de265_get_image_plane(img, channel, &stride);
    if (!plane || stride < width) return false;
    for (int row = 0; row < height; ++row) {
        const auto* start = reinterpret_cast<const char*>(plane) + static_cast<std::ptrdiff_t>(row) * stride;
        out.append(start, static_cast<std::size_t>(width));
    }
    return true;
}

inline common::Result<YuvPicture> copy_picture(const de265_image* img, std::size_t index) {
    YuvPicture pic;
    pic.width = de265_get_image_width(img, 0);
    pic.height = de265_get_image_height(img, 0);
    const std::string which = "picture " + std::to_string(index);
    if (pic.width <= 0 || pic.height <= 0) return common::err(which + " has no size");
    if (de265_get_chroma_format(img) != de265_chroma_420) return common::err(which + " is not 4:2:0");
    const int cw = pic.width / 2, ch = pic.height / 2;
    const auto w = static_cast<std::size_t>(pic.width), h = static_cast<std::size_t>(pic.height);  // positive
    pic.planes.reserve(w * h + 2 * (w / 2) * (h / 2));
    if (!append_plane(img, 0, pic.width, pic.height, pic.planes) || !append_plane(img, 1, cw, ch, pic.planes) ||
        !append_plane(img, 2, cw, ch, pic.planes))
        return common::err(which + ": a plane cannot be read");
    return pic;
}

inline common::Result<std::vector<YuvPicture>> decode_stream(std::string_view stream) {
    DecoderOwner ctx(de265_new_decoder());
    if (!ctx) return common::err("de265_new_decoder gave no context");
    de265_error code = de265_push_data(ctx.get(), stream.data(), static_cast<int>(stream.size()), 0, nullptr);
    if (!de265_isOK(code)) return common::err("de265_push_data: " + de265_text(code));
    code = de265_flush_data(ctx.get());
    if (!de265_isOK(code)) return common::err("de265_flush_data: " + de265_text(code));

    std::vector<YuvPicture> pictures;
    for (;;) {
        if (const de265_image* img = de265_get_next_picture(ctx.get())) {
            KIRRIN_TRY_ASSIGN(YuvPicture picture, copy_picture(img, pictures.size()));
            pictures.push_back(std::move(picture));
            continue;
        }
        int more = 0;
        code = de265_decode(ctx.get(), &more);
        if (code != DE265_ERROR_WAITING_FOR_INPUT_DATA && code != DE265_ERROR_IMAGE_BUFFER_FULL && !de265_isOK(code))
            return common::err("de265_decode after " + std::to_string(pictures.size()) +
                               " pictures: " + de265_text(code));
        if (code == DE265_ERROR_WAITING_FOR_INPUT_DATA || more == 0) break;
    }
    return pictures;
}

}  // namespace decode_yuv
