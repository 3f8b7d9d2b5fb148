#pragma once
// The libde265 functions the pet uses, reached through one table. The Windows
// program loads libde265.dll by full path from its installation directory when
// the first clip opens, so that a missing or broken library becomes the pet's
// own start-up message instead of the system loader's; the host build takes
// the static library. Platform files: decoder_library_win32.cpp and
// decoder_library_posix.cpp.

#include <libde265/de265.h>

namespace kirrin {

struct DecoderLibrary {
    decltype(&de265_new_decoder) new_decoder;
    decltype(&de265_free_decoder) free_decoder;
    decltype(&de265_push_data) push_data;
    decltype(&de265_flush_data) flush_data;
    decltype(&de265_decode) decode;
    decltype(&de265_get_next_picture) get_next_picture;
    decltype(&de265_get_image_width) get_image_width;
    decltype(&de265_get_image_height) get_image_height;
    decltype(&de265_get_chroma_format) get_chroma_format;
    decltype(&de265_get_bits_per_pixel) get_bits_per_pixel;
    decltype(&de265_get_image_plane) get_image_plane;
    decltype(&de265_isOK) is_ok;
    decltype(&de265_get_error_text) get_error_text;
};

// Loaded on first use and kept for the rest of the process; nothing when the
// library cannot be loaded or lacks one of the functions.
const DecoderLibrary* decoder_library();

}  // namespace kirrin
