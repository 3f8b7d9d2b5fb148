#pragma once
// Clips: an HEVC elementary stream per action, decoded with libde265 picture by
// picture on the calling thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace kirrin {

struct PetState;

// Owns one libde265 decoder context.
class DecoderContext {
public:
    DecoderContext() = default;
    explicit DecoderContext(void* ctx) : ctx_(ctx) {}
    DecoderContext(DecoderContext&& other) noexcept : ctx_(other.ctx_) { other.ctx_ = nullptr; }
    DecoderContext& operator=(DecoderContext&& other) noexcept;
    DecoderContext(const DecoderContext&) = delete;
    DecoderContext& operator=(const DecoderContext&) = delete;
    ~DecoderContext();

    void* get() const { return ctx_; }

private:
    void* ctx_ = nullptr;
};

// Member order matters: the context is destroyed before the bytes it was fed.
struct Decoder {
    std::vector<std::uint8_t> stream;
    DecoderContext ctx;
    std::uint64_t frames = 0;
};

// One picture, planar 4:2:0, rows packed: Y (w x h), then Cb and Cr ((w/2) x (h/2) each).
// It carries its own size, so that a picture whose size differs from the clip's
// first one is still composed from its own pixels.
struct DecodedFrame {
    std::vector<std::uint8_t> pixels;
    std::int64_t pts = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// path: UTF-16 code units, used up to the first 0 unit.
common::Result<Decoder> open_reader(std::u16string_view path);

std::string err_text(std::int32_t code);

// The next picture of the current clip; at the end of a clip the behaviour engine
// picks and opens the next one. Gives up (no frame) after more consecutive clip
// switches without a picture than there are actions.
std::optional<DecodedFrame> read_frame(PetState& state);

}  // namespace kirrin
