#include "kirrin/video.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

#include "common/file_io.h"
#include "common/path_text.h"
#include "common/text.h"
#include "kirrin/decoder_library.h"

namespace kirrin {
namespace {

static_assert(DE265_ERROR_IMAGE_BUFFER_FULL == 9);
static_assert(DE265_ERROR_WAITING_FOR_INPUT_DATA == 13);

bool copy_plane(const DecoderLibrary& de265, const de265_image* image, int channel, std::int32_t width,
                std::int32_t rows, std::uint8_t* out) {
    int stride = 0;
    const std::uint8_t* plane = de265.get_image_plane(image, channel, &stride);
    if (plane == nullptr || width < 0 || rows < 0 || stride < width) return false;
    const auto row_bytes = static_cast<std::size_t>(width);
    const auto step = static_cast<std::size_t>(stride);
    for (std::size_t r = 0; r < static_cast<std::size_t>(rows); ++r) {
        std::memcpy(out + r * row_bytes, plane + r * step, row_bytes);
    }
    return true;
}

// 8 bits in every plane: a deeper sample takes two bytes, which read as one
// would draw stripes.
bool eight_bit(const DecoderLibrary& de265, const de265_image* image) {
    for (int channel = 0; channel < 3; ++channel) {
        if (de265.get_bits_per_pixel(image, channel) != 8) return false;
    }
    return true;
}

// The picture packed as planar 4:2:0, or nothing when it is not a usable picture.
std::optional<PictureBytes> pack_picture(const DecoderLibrary& de265, const de265_image* image) {
    const std::int32_t w = de265.get_image_width(image, 0);
    const std::int32_t h = de265.get_image_height(image, 0);
    if (w <= 0 || h <= 0 || w > MAX_PICTURE_SIDE || h > MAX_PICTURE_SIDE) return std::nullopt;
    if (de265.get_chroma_format(image) != de265_chroma_420 || !eight_bit(de265, image)) return std::nullopt;
    const std::int64_t length = static_cast<std::int64_t>(w) * h * 3 / 2;
    if (length > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    PictureBytes pixels(static_cast<std::size_t>(length), 0);
    const std::int32_t cw = w / 2, ch = h / 2;
    std::uint8_t* y = pixels.data();
    std::uint8_t* cb = y + static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    std::uint8_t* cr = cb + static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch);
    if (!copy_plane(de265, image, 0, w, h, y) || !copy_plane(de265, image, 1, cw, ch, cb) ||
        !copy_plane(de265, image, 2, cw, ch, cr)) {
        return std::nullopt;
    }
    return pixels;
}

// Why pack_picture gave nothing, in the words of the checks it makes.
std::string unusable_reason(const DecoderLibrary& de265, const de265_image* image) {
    const std::int32_t w = de265.get_image_width(image, 0);
    const std::int32_t h = de265.get_image_height(image, 0);
    if (w <= 0 || h <= 0 || w > MAX_PICTURE_SIDE || h > MAX_PICTURE_SIDE) {
        return "画面 " + std::to_string(w) + "x" + std::to_string(h) + " 超出 " + std::to_string(MAX_PICTURE_SIDE) +
               " 像素";
    }
    if (de265.get_chroma_format(image) != de265_chroma_420) return "不是 4:2:0 色度";
    if (!eight_bit(de265, image)) return "不是 8 位";
    return "画面平面无法读取";
}

std::int64_t saturating_mul(std::uint64_t frames, std::int64_t interval) {
    const auto max = std::numeric_limits<std::int64_t>::max();
    if (interval > 0 && frames > static_cast<std::uint64_t>(max / interval)) return max;
    return static_cast<std::int64_t>(frames) * interval;
}

// Gives the decoder the next piece of the stream, or the end of it. An error
// when it takes neither; nothing to give (the end already told) is one too.
common::Result<void> feed(const DecoderLibrary& de265, Decoder& decoder) {
    if (decoder.flushed) return common::err("no more data");
    if (decoder.fed < decoder.stream.size()) {
        const std::size_t piece = std::min(FEED_BYTES, decoder.stream.size() - decoder.fed);
        const de265_error pushed = de265.push_data(decoder.ctx.get(), decoder.stream.data() + decoder.fed,
                                                   static_cast<int>(piece), 0, nullptr);
        if (!de265.is_ok(pushed)) return common::err("推入流数据失败：" + de265_error_text(pushed));
        decoder.fed += piece;
        return {};
    }
    const de265_error flushed = de265.flush_data(decoder.ctx.get());
    if (!de265.is_ok(flushed)) return common::err("flush 流数据失败：" + de265_error_text(flushed));
    decoder.flushed = true;
    return {};
}

}  // namespace

// A context exists only where the library was loaded.
bool DecoderTraits::close(Native ctx) {
    decoder_library()->free_decoder(ctx);
    return true;
}

std::string de265_error_text(std::int32_t code) {
    const DecoderLibrary* de265 = decoder_library();
    const char* text = de265 == nullptr ? nullptr : de265->get_error_text(static_cast<de265_error>(code));
    if (text == nullptr) return "libde265 错误码 " + std::to_string(code);
    return common::utf8_lossy(text);
}

common::Result<std::string> read_clip(std::u16string_view path) {
    if (const auto end = path.find(u'\0'); end != std::u16string_view::npos) path = path.substr(0, end);
    const std::string path_text = common::utf16_to_utf8(path);
    common::Result<std::string> bytes = common::read_file(common::path_from_utf8(path_text));
    if (!bytes) return common::err("无法读取 " + path_text + "：" + bytes.error());
    if (bytes->size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return common::err("无法读取 " + path_text + "：" + "file too large");
    }
    return bytes;
}

std::size_t stream_digest(std::string_view stream) { return std::hash<std::string_view>{}(stream); }

common::Result<Decoder> open_reader(std::u16string_view path) {
    KIRRIN_TRY_ASSIGN(std::string bytes, read_clip(path));
    return open_decoder(std::move(bytes));
}

common::Result<Decoder> open_decoder(std::string stream) {
    // A library that is missing or lacks a function gives no decoder either.
    const DecoderLibrary* de265 = decoder_library();
    Decoder decoder;
    decoder.stream = std::move(stream);
    if (de265 != nullptr) decoder.ctx = DecoderContext(de265->new_decoder());
    if (decoder.ctx.get() == nullptr) {
        return common::err("de265_new_decoder 失败（检查 libde265.dll 是否在 exe 同级目录）");
    }
    KIRRIN_TRY(feed(*de265, decoder));
    return decoder;
}

std::optional<DecodedFrame> next_picture(Decoder& decoder, std::int64_t frame_interval) {
    const DecoderLibrary& de265 = *decoder_library();  // a decoder exists only where it was loaded
    for (;;) {
        if (const de265_image* image = de265.get_next_picture(decoder.ctx.get())) {
            if (std::optional<PictureBytes> pixels = pack_picture(de265, image)) {
                const auto width = static_cast<std::uint32_t>(de265.get_image_width(image, 0));
                const auto height = static_cast<std::uint32_t>(de265.get_image_height(image, 0));
                DecodedFrame frame{std::move(*pixels), saturating_mul(decoder.frames, frame_interval), width, height};
                ++decoder.frames;
                return frame;
            }
            decoder.refused = unusable_reason(de265, image);
            return std::nullopt;  // a picture that cannot be shown ends the clip
        }
        int more = 0;
        const de265_error code = de265.decode(decoder.ctx.get(), &more);
        if (code == DE265_ERROR_WAITING_FOR_INPUT_DATA) {
            if (common::Result<void> fed = feed(de265, decoder); !fed) {
                decoder.broke_off = std::move(fed).error();
                return std::nullopt;
            }
            continue;
        }
        // A full picture buffer while no picture waits to be taken is a stream
        // the decoder can go no further with: calling again would spin forever.
        if (more != 0 && de265.is_ok(code)) continue;
        return std::nullopt;
    }
}

}  // namespace kirrin
