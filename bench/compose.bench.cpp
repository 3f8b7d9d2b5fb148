// compose_frame against the floor (clearing the window image) and against what
// one would reach for: libswscale converting the colour half to 189 x 189 BGRA
// with point sampling (less work than ours: no matte, no premultiplication, no placement).
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "kirrin/compose.h"

namespace {

struct Picture {
    int w, h;
    std::vector<std::uint8_t> pixels;
};

Picture random_picture(int w, int h) {
    Picture p{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 3 / 2)};
    std::mt19937 random(7);
    for (auto& b : p.pixels) b = static_cast<std::uint8_t>(random());
    return p;
}

std::array<std::uint8_t, kirrin::IMAGE_BYTES> IMAGE;

void compose(benchmark::State& state) {
    const Picture p = random_picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        kirrin::compose_frame(p.pixels, static_cast<std::uint64_t>(p.w), static_cast<std::uint64_t>(p.h), IMAGE);
        benchmark::DoNotOptimize(IMAGE.data());
        benchmark::ClobberMemory();
    }
}

void clear_image(benchmark::State& state) {
    for (auto _ : state) {
        std::memset(IMAGE.data(), 0, IMAGE.size());
        benchmark::DoNotOptimize(IMAGE.data());
        benchmark::ClobberMemory();
    }
}

void swscale_point(benchmark::State& state) {
    const Picture p = random_picture(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const int half = p.w / 2;
    const kirrin::Placement fit = kirrin::fit_picture(static_cast<std::uint64_t>(p.w), static_cast<std::uint64_t>(p.h));
    SwsContext* sws = sws_getContext(half, p.h, AV_PIX_FMT_YUV420P, static_cast<int>(fit.width),
                                     static_cast<int>(fit.height), AV_PIX_FMT_BGRA, SWS_POINT, nullptr,
                                     nullptr, nullptr);
    if (sws == nullptr) {
        state.SkipWithError("sws_getContext failed");
        return;
    }
    const std::uint8_t* y = p.pixels.data();
    const std::uint8_t* cb = y + static_cast<std::size_t>(p.w) * p.h;
    const std::uint8_t* cr = cb + static_cast<std::size_t>(p.w / 2) * (p.h / 2);
    const std::uint8_t* const src[4] = {y, cb, cr, nullptr};
    const int src_stride[4] = {p.w, p.w / 2, p.w / 2, 0};
    std::uint8_t* const dst[4] = {IMAGE.data() + fit.top * kirrin::ROW_BYTES + fit.left * 4, nullptr, nullptr, nullptr};
    const int dst_stride[4] = {static_cast<int>(kirrin::ROW_BYTES), 0, 0, 0};
    for (auto _ : state) {
        sws_scale(sws, src, src_stride, 0, p.h, dst, dst_stride);
        benchmark::DoNotOptimize(IMAGE.data());
        benchmark::ClobberMemory();
    }
    sws_freeContext(sws);
}

}  // namespace

BENCHMARK(clear_image);
BENCHMARK(compose)->Args({384, 192})->Args({840, 420});
BENCHMARK(swscale_point)->Args({384, 192})->Args({840, 420});

BENCHMARK_MAIN();
