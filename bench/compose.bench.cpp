// compose_frame on the decoded pictures of the default character, side by side
// with what one would reach for: libswscale converting the colour half to the
// same box as BGRA, point-sampled and fast-bilinear (less work than ours: no
// matte, no premultiplication, no placement), and with the floor (clearing the
// window image). The contenders take turns picture by picture, so that a busy
// machine slows them alike; each prints its median time per picture and its
// ratio to swscale's.
//
//   compose_bench <clip.h265>...   (scripts/bench passes the default character's)
extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/text.h"
#include "kirrin/compose.h"
#include "kirrin/video.h"

namespace {

// Shared target of the contenders at the default size; each overwrites it in turn, so its contents
// mean nothing between samples.
std::array<std::uint8_t, kirrin::IMAGE_BYTES> IMAGE;

// A clip that cannot be opened is reported and yields an empty list, so main carries on with the
// remaining clips and gives up only when no clip produced a picture.
std::vector<kirrin::DecodedFrame> decode_all(const char* path) {
    std::vector<kirrin::DecodedFrame> frames;
    common::Result<kirrin::Decoder> decoder = kirrin::open_reader(common::wide(path));
    if (!decoder) {
        std::fprintf(stderr, "%s\n", decoder.error().c_str());
        return frames;
    }
    while (std::optional<kirrin::DecodedFrame> f = kirrin::next_picture(*decoder, 1)) frames.push_back(std::move(*f));
    return frames;
}

// One swscale contender. It owns its context, which the destructor frees, so copying is deleted:
// two copies would free the same context twice.
struct Swscale {
    SwsContext* context = nullptr;
    int w = 0, h = 0;
    kirrin::Placement fit{};
    Swscale(int width, int height, int flags) : w(width), h(height) {
        // The box is fitted from the full decoded size, but swscale is told the source is only w /
        // 2 columns wide, because the colour half is all it converts. A 640 x 360 picture is thus
        // a 320 x 360 source.
        fit = kirrin::fit_picture(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h));
        // Returns null on failure. The constructor cannot report that, so main checks both
        // contexts before the first convert.
        context = sws_getContext(w / 2, h, AV_PIX_FMT_YUV420P, static_cast<int>(fit.width),
                                 static_cast<int>(fit.height), AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr);
    }
    ~Swscale() { sws_freeContext(context); }
    Swscale(const Swscale&) = delete;
    Swscale& operator=(const Swscale&) = delete;

    // Expects a picture of exactly the size given to the constructor; main drops the others first.
    void convert(const kirrin::DecodedFrame& f) {
        const std::uint8_t* y = f.pixels.data();
        // The three planes lie back to back without padding, chroma halved both ways. For 640 x
        // 360, Cb starts at byte 230400 and Cr 57600 bytes later, at 288000.
        const std::uint8_t* cb = y + static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        const std::uint8_t* cr = cb + static_cast<std::size_t>(w / 2) * static_cast<std::size_t>(h / 2);
        const std::uint8_t* const src[4] = {y, cb, cr, nullptr};
        // The colour half: each plane's rows keep their full stride.
        const int src_stride[4] = {w, w / 2, w / 2, 0};
        // BGRA is a single packed plane, so only the first pointer is set: the box's top-left
        // pixel, top whole rows down and left * 4 bytes in.
        std::uint8_t* const dst[4] = {IMAGE.data() + fit.top * kirrin::ROW_BYTES + fit.left * 4, nullptr, nullptr,
                                      nullptr};
        // The stride is the window image's, not the box's, so that each converted row lands under
        // the previous one inside the larger image.
        const int dst_stride[4] = {static_cast<int>(kirrin::ROW_BYTES), 0, 0, 0};
        sws_scale(context, src, src_stride, 0, h, dst, dst_stride);
    }
};

// Takes its samples by value, so sorting leaves the caller's order alone. An even count gives the
// upper of the two middle values: {1, 2, 3, 4} yields 3. No samples yield 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Gives the mean of repeat runs as one sample: 20 runs taking 500 us together count as 25 us. The
// call through std::function is part of every contender's time alike.
double time_us(const std::function<void()>& work, int repeat) {
    const auto began = std::chrono::steady_clock::now();
    for (int k = 0; k < repeat; ++k) work();
    const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - began;
    return took.count() / repeat;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: compose_bench <clip.h265>...\n");
        return 2;
    }
    std::vector<kirrin::DecodedFrame> frames;
    for (int i = 1; i < argc; ++i) {
        std::vector<kirrin::DecodedFrame> clip = decode_all(argv[i]);
        // Moves the pictures across, so their pixel buffers are not copied.
        frames.insert(frames.end(), std::make_move_iterator(clip.begin()), std::make_move_iterator(clip.end()));
    }
    if (frames.empty()) {
        std::fprintf(stderr, "no pictures decoded\n");
        return 1;
    }
    const int w = static_cast<int>(frames[0].width), h = static_cast<int>(frames[0].height);
    // Each swscale context is built for one source size, so the first picture decides it and
    // pictures of any other size are left out.
    std::erase_if(frames, [&](const kirrin::DecodedFrame& f) {
        return static_cast<int>(f.width) != w || static_cast<int>(f.height) != h;
    });
    Swscale point(w, h, SWS_POINT), bilinear(w, h, SWS_FAST_BILINEAR);
    if (point.context == nullptr || bilinear.context == nullptr) {
        std::fprintf(stderr, "sws_getContext failed\n");
        return 1;
    }

    constexpr int REPEAT = 20;  // runs of one picture per sample, against timer resolution
    const std::vector<kirrin::ComposePath> paths = kirrin::compose_paths();
    // Runs parallel to paths: by_path[k] holds the samples of paths[k].
    std::vector<std::vector<double>> by_path(paths.size());
    std::vector<double> ours, pointed, bilinears, floor;
    // Every round visits every picture, so 100 pictures give each contender 500 samples of 20
    // runs.
    for (int round = 0; round < 5; ++round) {
        for (const kirrin::DecodedFrame& f : frames) {
            ours.push_back(time_us([&] { kirrin::compose_frame(f.pixels, f.width, f.height, IMAGE); }, REPEAT));
            pointed.push_back(time_us([&] { point.convert(f); }, REPEAT));
            bilinears.push_back(time_us([&] { bilinear.convert(f); }, REPEAT));
            floor.push_back(time_us([&] { std::memset(IMAGE.data(), 0, IMAGE.size()); }, REPEAT));
            for (std::size_t k = 0; k < paths.size(); ++k) {
                by_path[k].push_back(
                    time_us([&] { kirrin::compose_frame_on(paths[k], f.pixels, f.width, f.height, IMAGE); }, REPEAT));
            }
        }
    }
    const double p = median(pointed);
    std::printf("%zu decoded pictures of %d x %d, into a %u x %u box; median per picture:\n", frames.size(), w, h,
                point.fit.width, point.fit.height);
    std::printf("  %-32s %8.1f us\n", "clear the window image (floor)", median(floor));
    std::printf("  %-32s %8.1f us\n", "swscale SWS_POINT", p);
    std::printf("  %-32s %8.1f us\n", "swscale SWS_FAST_BILINEAR", median(bilinears));
    std::printf("  %-32s %8.1f us\n", "compose_frame", median(ours));
    // Indexed by the enumerator's numeric value, not by its position in paths, so the labels must
    // stay in the enum's order and grow with it.
    const char* names[] = {"base (SSE2)", "SSE4.1", "AVX2"};
    for (std::size_t k = 0; k < paths.size(); ++k) {
        std::printf("    %-30s %8.1f us\n", (std::string("on ") + names[static_cast<int>(paths[k])]).c_str(),
                    median(by_path[k]));
    }
    // Below 1 means compose_frame was the quicker: 8 us against 10 us prints 0.80.
    std::printf("ratio compose_frame / SWS_POINT: %.2f\n", median(ours) / p);
    std::printf("ratio compose_frame / SWS_FAST_BILINEAR: %.2f\n", median(ours) / median(bilinears));

    // The other sizes, against 100 % measured in the same rounds.
    constexpr std::array<std::uint32_t, 4> PERCENTS = {75, 100, 150, 200};
    // sized[k] belongs to PERCENTS[k].
    std::array<std::vector<double>, PERCENTS.size()> sized;
    // Sized once for 200 %, the largest entry of PERCENTS; a larger entry would need a larger
    // buffer. The first factor is widened to size_t so that the product is computed in that type.
    std::vector<std::uint8_t> window(std::size_t{kirrin::window_side(200)} * kirrin::window_side(200) * 4);
    kirrin::ComposeScratch scratch;
    for (int round = 0; round < 5; ++round) {
        for (const kirrin::DecodedFrame& f : frames) {
            for (std::size_t k = 0; k < PERCENTS.size(); ++k) {
                const std::uint32_t side = kirrin::window_side(PERCENTS[k]);
                // Smaller windows use only the front of the buffer, with rows packed at side * 4
                // bytes.
                const std::span<std::uint8_t> out(window.data(), std::size_t{side} * side * 4);
                sized[k].push_back(
                    time_us([&] { kirrin::compose_frame_sized(f.pixels, f.width, f.height, side, out, scratch); },
                            REPEAT));
            }
        }
    }
    // Index 1 is the 100 % entry of PERCENTS; reordering that list means changing this index.
    const double at_100 = median(sized[1]);
    std::printf("compose_frame_sized, median per picture and its ratio to 100 %%:\n");
    for (std::size_t k = 0; k < PERCENTS.size(); ++k) {
        const std::uint32_t side = kirrin::window_side(PERCENTS[k]);
        std::printf("  %3u %% (%u x %u window) %8.1f us  %5.2f\n", PERCENTS[k], side, side, median(sized[k]),
                    median(sized[k]) / at_100);
    }
    return 0;
}
