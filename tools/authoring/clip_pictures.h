#pragma once
// Every picture of one clip as the pet reads it, through its own clip reader.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "common/result.h"
#include "kirrin/video.h"

namespace authoring {

// Far more pictures than any clip has; a reader that never ends stops here.
inline constexpr std::uint64_t MAX_PICTURES = 100'000;

// Called once per picture in order; returning false stops the reading.
using PictureSink = std::function<bool(const kirrin::DecodedFrame&)>;

// The number of pictures read, or the reader's error text.
common::Result<std::uint64_t> read_pictures(const std::filesystem::path& clip, const PictureSink& sink);

// What the decoder reports beyond the pictures the pet uses.
struct StreamFormat {
    int bits_per_pixel = 8;  // the largest over all pictures and planes
    bool all_420 = true;
};

common::Result<StreamFormat> read_stream_format(const std::filesystem::path& clip);

}  // namespace authoring
