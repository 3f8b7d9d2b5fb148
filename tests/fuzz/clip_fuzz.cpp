// libFuzzer: any bytes as a clip file, through the pet's clip reader and
// composition, with libde265 itself built under AddressSanitizer and UBSan.
// Besides the sanitizers' reports, every picture must keep the reader's
// contract, and the fast composition must agree with the reference one.

#include <libde265/de265.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/text.h"
#include "kirrin/compose.h"
#include "kirrin/video.h"

namespace {

// Enough pictures for every reference structure a short clip can have.
constexpr int MAX_PICTURES = 64;

std::string CLIP_PATH;  // this process's scratch clip file

[[noreturn]] void fail(const char* what, std::uint64_t picture) {
    std::fprintf(stderr, "clip_fuzz: picture %llu: %s\n", static_cast<unsigned long long>(picture), what);
    std::abort();
}

void remove_clip() {
    if (!CLIP_PATH.empty()) std::remove(CLIP_PATH.c_str());
}

bool write_clip(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(CLIP_PATH.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

void check_picture(const kirrin::DecodedFrame& frame, std::uint64_t picture) {
    const std::uint64_t w = frame.width, h = frame.height;
    if (w == 0 || h == 0) fail("a picture of no size", picture);
    if (frame.pixels.size() != w * h + 2 * (w / 2) * (h / 2)) fail("pixels do not match the size", picture);
    static std::array<std::uint8_t, kirrin::IMAGE_BYTES> fast, reference;
    kirrin::compose_frame(frame.pixels, w, h, fast);
    kirrin::compose_frame_reference(frame.pixels, w, h, reference);
    if (fast != reference) fail("composition differs from the reference", picture);
    for (std::size_t i = 0; i < fast.size(); i += 4) {
        const std::uint8_t alpha = fast[i + 3];
        if (fast[i] > alpha || fast[i + 1] > alpha || fast[i + 2] > alpha) fail("colour above alpha", picture);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The library's tables are built when its first user starts and dropped with
    // the last; one reference held here keeps them for the whole run.
    de265_init();
    const std::filesystem::path dir = std::filesystem::temp_directory_path();
    CLIP_PATH = (dir / ("kirrin-clip-fuzz-" + std::to_string(::getpid()) + ".h265")).string();
    std::atexit(remove_clip);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!write_clip(data, size)) {
        std::fprintf(stderr, "clip_fuzz: cannot write %s\n", CLIP_PATH.c_str());
        std::abort();
    }
    common::Result<kirrin::Decoder> decoder = kirrin::open_reader(common::wide(CLIP_PATH));
    if (!decoder) return 0;
    constexpr std::int64_t interval = 416'667;  // 24 pictures a second, in 100 ns ticks
    for (std::uint64_t n = 0; n < MAX_PICTURES; ++n) {
        const std::optional<kirrin::DecodedFrame> frame = kirrin::next_picture(*decoder, interval);
        if (!frame) break;
        if (frame->pts != static_cast<std::int64_t>(n) * interval) fail("timestamp out of sequence", n);
        check_picture(*frame, n);
    }
    return 0;
}
