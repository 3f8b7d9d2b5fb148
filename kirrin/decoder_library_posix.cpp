// Host build: the static library, linked in.
#include "kirrin/decoder_library.h"

namespace kirrin {

namespace {

// As on Windows: the library's tables are kept for the process, not built again
// whenever no decoder is left.
DecoderLibrary initialised(DecoderLibrary library) {
    (void)de265_init();
    return library;
}

}  // namespace

const DecoderLibrary* decoder_library() {
    static const DecoderLibrary linked = initialised({
        de265_new_decoder,
        de265_free_decoder,
        de265_push_data,
        de265_flush_data,
        de265_decode,
        de265_get_next_picture,
        de265_get_image_width,
        de265_get_image_height,
        de265_get_chroma_format,
        de265_get_bits_per_pixel,
        de265_get_image_plane,
        de265_isOK,
        de265_get_error_text,
    });
    return &linked;
}

}  // namespace kirrin
