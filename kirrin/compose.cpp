/*
 * Turns a YCbCr picture, colour in its left half and matte in its right, into a premultiplied BGRA
 * window image with transparent margins. At the standard window size compose_with picks the
 * nearest source sample for each pixel and converts row by row, through a function chosen for the
 * processor. At other sizes compose_frame_sized converts the whole colour half first, then filters
 * it across and down with integer weights, passing the stages along in the caller's
 * ComposeScratch. Both routes skip transparent stretches by tracking each row's first and last
 * visible column. A picture too small or too short gives all zeros.
 */
#include "kirrin/compose.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <vector>

// Paths for wider x86 instructions, chosen at run time.
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define KIRRIN_COMPOSE_X86 1
#else
// Elsewhere only the base path is built: the same macro removes the other cases from
// convert_row_for and compose_paths, so the two must stay in step.
#define KIRRIN_COMPOSE_X86 0
#endif

namespace kirrin {
namespace {

constexpr std::uint8_t clamp_byte(std::int32_t v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Stretches the matte's 16..235 to 0..255, where 4080 is 16 * 255: 16 gives 0, 126 gives 28050 /
// 219 = 128, and 235 gives 255. Values outside that range are clamped, so a slightly noisy black
// matte is still fully transparent.
constexpr std::uint8_t alpha_of(std::int32_t matte) { return clamp_byte((matte * 255 - 4080) / 219); }

bool drawable(std::span<const std::uint8_t> pixels, std::uint64_t w, std::uint64_t h) {
    // Below 2 x 2 there is no colour half beside a matte, or no chroma row.
    if (w < 2 || h < 2) return false;
    // One full-size luma plane and two chroma planes of half the width and height, rounded down: 4
    // x 4 needs 16 + 2 * 4 = 24 bytes. The readers below do no bounds checks of their own and rely
    // on this one.
    return pixels.size() >= w * h + 2 * ((w / 2) * (h / 2));
}

// The chroma row of luma row sy. With an odd height the packed picture has
// h / 2 chroma rows, one fewer than the last luma row needs: that row borrows
// the last chroma row instead of reading past the picture.
std::uint64_t chroma_row(std::uint64_t sy, std::uint64_t h) { return std::min(sy / 2, h / 2 - 1); }

// Borrowed pointers into the caller's pixels, valid only as long as those are. Rows of y are w
// bytes apart, rows of cb and cr w / 2.
struct Planes {
    const std::uint8_t* y;
    const std::uint8_t* cb;
    const std::uint8_t* cr;
};

// Call only after drawable has accepted the picture, because the offsets are not checked against
// the size of pixels.
Planes planes_of(std::span<const std::uint8_t> pixels, std::uint64_t w, std::uint64_t h) {
    const std::uint8_t* y = pixels.data();
    const std::uint8_t* cb = y + w * h;
    return {y, cb, cb + (w / 2) * (h / 2)};
}

// Per-byte results of the matte and luma formulas, so that the row loops look them up instead of
// multiplying and dividing for each sample.
struct Tables {
    std::array<std::uint8_t, 256> alpha{};
    std::array<std::int32_t, 256> luma{};  // 298 Y - 4640
};

constexpr Tables make_tables() {
    Tables t;
    for (std::size_t i = 0; i < 256; ++i) {
        const auto v = static_cast<std::int32_t>(i);
        t.alpha[i] = alpha_of(v);
        // 4640 is 16 * 298 less 128, so the later >> 8 both removes the black level and rounds to
        // nearest: Y = 16 leaves 128, which shifts to 0, and Y = 235 leaves 65390, which shifts to
        // 255.
        t.luma[i] = 298 * v - 4640;
    }
    return t;
}

// Computed at compile time, so it needs no set-up call and can be read from several threads.
constexpr Tables TABLES = make_tables();

// floor(x / 255) for 0 <= x <= 255 * 255, without a division.
constexpr std::uint32_t div255(std::uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// Pixels as bytes B, G, R, A whatever the machine's byte order.
void store_pixels(std::uint8_t* out, const std::uint32_t* bgra, std::uint32_t count) {
    // The word holds blue in its lowest byte and alpha in its highest, so little-endian memory
    // already has the order B, G, R, A and a plain copy will do.
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(out, bgra, count * sizeof *bgra);
        return;
    }
    for (std::uint32_t j = 0; j < count; ++j) {
        out[4 * j] = static_cast<std::uint8_t>(bgra[j]);
        out[4 * j + 1] = static_cast<std::uint8_t>(bgra[j] >> 8);
        out[4 * j + 2] = static_cast<std::uint8_t>(bgra[j] >> 16);
        out[4 * j + 3] = static_cast<std::uint8_t>(bgra[j] >> 24);
    }
}

}  // namespace

Placement fit_picture(std::uint64_t w, std::uint64_t h) { return fit_picture_in(w, h, WINDOW_SIZE); }

// Rounds to the nearest pixel. 100 percent gives exactly WINDOW_SIZE, which is what sends
// compose_frame_sized down its unfiltered route.
std::uint32_t window_side(std::uint32_t percent) { return (WINDOW_SIZE * percent + 50) / 100; }

// Scales the box in proportion to the window, rounded to nearest. For side = WINDOW_SIZE the
// result is exactly BOX_SIZE, and the fixed arrays in compose_with depend on that: the drawn width
// never exceeds the box.
std::uint32_t box_side(std::uint32_t side) { return (side * BOX_SIZE + WINDOW_SIZE / 2) / WINDOW_SIZE; }

// Fits the colour half, w / 2 by h, into the box with its proportions kept: the longer side fills
// the box and the other is scaled and rounded down. A half of 200 by 400 thus takes the box's full
// height and half its width.
Placement fit_picture_in(std::uint64_t w, std::uint64_t h, std::uint32_t side) {
    const std::uint64_t box = box_side(side);
    const std::uint64_t half = w / 2;
    std::uint64_t width = 0, height = 0;
    if (half < h) {
        height = box;
        width = half * box / h;
    } else {  // here half >= h >= 1, or half = h = 0, which nothing draws
        width = box;
        height = half == 0 ? 0 : h * box / half;
    }
    // A very thin picture can round down to 0, which would leave the callers dividing by zero when
    // they map drawn pixels back to source samples.
    width = std::max<std::uint64_t>(width, 1);
    height = std::max<std::uint64_t>(height, 1);
    // Centred in the window; an odd pixel left over goes to the right or the bottom.
    return {static_cast<std::uint32_t>((side - width) / 2), static_cast<std::uint32_t>((side - height) / 2),
            static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
}

// Works out each pixel straight from the formulas, without tables, spans or row functions.
// compose_with reaches the same bytes by a faster route, so a change to the arithmetic in one has
// to be made in the other.
void compose_frame_reference(std::span<const std::uint8_t> pixels, std::uint64_t w, std::uint64_t h,
                             std::span<std::uint8_t, IMAGE_BYTES> out) {
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    if (!drawable(pixels, w, h)) return;
    const Placement p = fit_picture(w, h);
    const Planes planes = planes_of(pixels, w, h);
    const std::uint64_t half = w / 2, cw = w / 2;
    for (std::uint64_t i = p.top; i < p.top + p.height; ++i) {
        for (std::uint64_t j = p.left; j < p.left + p.width; ++j) {
            // Nearest sample, rounded down: with h = 600 drawn 300 high, drawn row 1 reads source
            // row 2. The result stays below h because i - p.top is below p.height.
            const std::uint64_t sy = (i - p.top) * h / p.height;
            const std::uint64_t sx = (j - p.left) * half / p.width;
            const std::int32_t y = planes.y[sy * w + sx];
            const std::uint64_t cy = chroma_row(sy, h);
            const std::int32_t cb = planes.cb[cy * cw + sx / 2];
            const std::int32_t cr = planes.cr[cy * cw + sx / 2];
            // The matte sample lies half a picture to the right of its colour sample, in the same
            // luma row.
            const std::int32_t m = planes.y[sy * w + half + sx];
            const std::int32_t a = clamp_byte((m * 255 - 4080) / 219);
            // The factors are in 1/256, which >> 8 takes out. With both chroma samples at 128 the
            // chroma terms vanish and the three channels are equal: y = 126 gives 32908 >> 8 =
            // 128.
            const std::int32_t b = clamp_byte((298 * y + 541 * (cb - 128) - 4640) >> 8);
            const std::int32_t g = clamp_byte((298 * y - 55 * (cb - 128) - 136 * (cr - 128) - 4640) >> 8);
            const std::int32_t r = clamp_byte((298 * y + 459 * (cr - 128) - 4640) >> 8);
            std::uint8_t* px = out.data() + i * ROW_BYTES + j * 4;
            px[0] = static_cast<std::uint8_t>(b * a / 255);
            px[1] = static_cast<std::uint8_t>(g * a / 255);
            px[2] = static_cast<std::uint8_t>(r * a / 255);
            px[3] = static_cast<std::uint8_t>(a);
        }
    }
}

namespace {

// One row's conversion, written once and compiled for each instruction set the
// dispatch can choose (the compiler vectorises it to the widest registers).
[[gnu::always_inline]] inline void convert_row_body(const std::int32_t* luma, const std::int32_t* cb,
                                                    const std::int32_t* cr, const std::int32_t* alpha,
                                                    std::uint32_t* bgra, std::uint32_t count) {
    // Expects cb and cr with 128 already taken off and luma from TABLES. Each colour is clamped to
    // a byte before it is multiplied by alpha, which keeps the product within the range div255 is
    // exact for. A sample with alpha 0 comes out as a zero word.
    for (std::uint32_t j = 0; j < count; ++j) {
        const std::uint32_t a = static_cast<std::uint32_t>(alpha[j]);
        const std::uint32_t b = static_cast<std::uint32_t>(std::clamp((luma[j] + 541 * cb[j]) >> 8, 0, 255));
        const std::uint32_t g = static_cast<std::uint32_t>(
            std::clamp((luma[j] - 55 * cb[j] - 136 * cr[j]) >> 8, 0, 255));
        const std::uint32_t r = static_cast<std::uint32_t>(std::clamp((luma[j] + 459 * cr[j]) >> 8, 0, 255));
        bgra[j] = div255(b * a) | (div255(g * a) << 8) | (div255(r * a) << 16) | (a << 24);
    }
}

using ConvertRow = void (*)(const std::int32_t*, const std::int32_t*, const std::int32_t*, const std::int32_t*,
                            std::uint32_t*, std::uint32_t);

void convert_row_base(const std::int32_t* luma, const std::int32_t* cb, const std::int32_t* cr,
                      const std::int32_t* alpha, std::uint32_t* bgra, std::uint32_t count) {
    convert_row_body(luma, cb, cr, alpha, bgra, count);
}

#if KIRRIN_COMPOSE_X86
// The body must be inlined here to be compiled for this target; a call to a shared copy would run
// code built for the base instruction set.
[[gnu::target("sse4.1")]] void convert_row_sse41(const std::int32_t* luma, const std::int32_t* cb,
                                                 const std::int32_t* cr, const std::int32_t* alpha, std::uint32_t* bgra,
                                                 std::uint32_t count) {
    convert_row_body(luma, cb, cr, alpha, bgra, count);
}

[[gnu::target("avx2")]] void convert_row_avx2(const std::int32_t* luma, const std::int32_t* cb, const std::int32_t* cr,
                                              const std::int32_t* alpha, std::uint32_t* bgra, std::uint32_t count) {
    convert_row_body(luma, cb, cr, alpha, bgra, count);
}
#endif

// A path this build does not have falls back to base. Whether the processor can run the path is
// not checked here: that is what compose_paths is for.
ConvertRow convert_row_for(ComposePath path) {
    switch (path) {
#if KIRRIN_COMPOSE_X86
        case ComposePath::avx2: return convert_row_avx2;
        case ComposePath::sse41: return convert_row_sse41;
#endif
        default: return convert_row_base;
    }
}

// Writes every byte of out exactly where it belongs instead of clearing it first: the margin
// above, the margin below, then each drawn row with its own left and right edges. An early exit
// added here must still clear what it skips.
void compose_with(ConvertRow convert_row, std::span<const std::uint8_t> pixels, std::uint64_t w, std::uint64_t h,
                  std::span<std::uint8_t, IMAGE_BYTES> out) {
    if (!drawable(pixels, w, h)) {
        std::memset(out.data(), 0, IMAGE_BYTES);
        return;
    }
    const Placement p = fit_picture(w, h);
    const Planes planes = planes_of(pixels, w, h);
    const std::uint64_t half = w / 2, cw = w / 2;

    // Source column of every drawn column, computed once per frame.
    std::array<std::uint32_t, BOX_SIZE> sx{};
    for (std::uint32_t j = 0; j < p.width; ++j) sx[j] = static_cast<std::uint32_t>(j * half / p.width);

    std::uint8_t* const image = out.data();
    std::memset(image, 0, p.top * ROW_BYTES);
    const std::size_t bottom = p.top + p.height;
    std::memset(image + bottom * ROW_BYTES, 0, (WINDOW_SIZE - bottom) * ROW_BYTES);

    // Per row: the matte first; only the span between its first and last
    // opaque sample is converted (a transparent pixel is all zeros), from
    // samples gathered by table lookups.
    std::array<std::int32_t, BOX_SIZE> luma{}, cb{}, cr{}, alpha{};
    std::array<std::uint32_t, BOX_SIZE> bgra{};
    for (std::uint32_t i = 0; i < p.height; ++i) {
        const std::uint64_t sy = static_cast<std::uint64_t>(i) * h / p.height;
        const std::uint8_t* y_row = planes.y + sy * w;
        const std::uint8_t* m_row = y_row + half;
        const std::uint8_t* cb_row = planes.cb + chroma_row(sy, h) * cw;
        const std::uint8_t* cr_row = planes.cr + chroma_row(sy, h) * cw;
        // An empty span to begin with: the width is at least 1, so first stays above last unless a
        // visible sample is found. Here last is inclusive, unlike the end kept by the scaling
        // code.
        std::uint32_t first = p.width, last = 0;
        for (std::uint32_t j = 0; j < p.width; ++j) {
            const std::int32_t a = TABLES.alpha[m_row[sx[j]]];
            // Stored for transparent samples too, since gaps inside the span are converted along
            // with the rest and need their 0 to come out empty.
            alpha[j] = a;
            if (a != 0) {
                first = std::min(first, j);
                last = j;
            }
        }
        std::uint8_t* row = image + (p.top + i) * ROW_BYTES;
        if (first > last) {
            std::memset(row, 0, ROW_BYTES);
            continue;
        }
        for (std::uint32_t j = first; j <= last; ++j) {
            const std::uint32_t x = sx[j];
            luma[j] = TABLES.luma[y_row[x]];
            // One chroma sample serves two columns of luma. As x stays in the colour half, the
            // chroma beside the matte is never read.
            cb[j] = cb_row[x / 2] - 128;
            cr[j] = cr_row[x / 2] - 128;
        }
        const std::uint32_t count = last - first + 1;
        convert_row(luma.data() + first, cb.data() + first, cr.data() + first, alpha.data() + first,
                    bgra.data() + first, count);
        const std::size_t left_bytes = (p.left + first) * 4;
        const std::size_t drawn_bytes = count * 4;
        std::memset(row, 0, left_bytes);
        store_pixels(row + left_bytes, bgra.data() + first, count);
        std::memset(row + left_bytes + drawn_bytes, 0, ROW_BYTES - left_bytes - drawn_bytes);
    }
}

}  // namespace

// Lists the paths this processor can run, from narrowest to widest. Callers take back() as the
// best one, so a new path has to be added in that order.
std::vector<ComposePath> compose_paths() {
    std::vector<ComposePath> paths{ComposePath::base};
#if KIRRIN_COMPOSE_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("sse4.1")) paths.push_back(ComposePath::sse41);
    if (__builtin_cpu_supports("avx2")) paths.push_back(ComposePath::avx2);
#endif
    return paths;
}

// The path must be one that compose_paths returned; another could stop the program with an illegal
// instruction.
void compose_frame_on(ComposePath path, std::span<const std::uint8_t> pixels, std::uint64_t w, std::uint64_t h,
                      std::span<std::uint8_t, IMAGE_BYTES> out) {
    compose_with(convert_row_for(path), pixels, w, h, out);
}

void compose_frame(std::span<const std::uint8_t> pixels, std::uint64_t w, std::uint64_t h,
                   std::span<std::uint8_t, IMAGE_BYTES> out) {
    // The widest path this processor has, chosen once.
    static const ConvertRow best = convert_row_for(compose_paths().back());
    compose_with(best, pixels, w, h, out);
}

namespace {

// The weights of a tap add up to exactly this, 12 fraction bits, so an evenly coloured area keeps
// its value through both passes.
constexpr std::uint32_t WEIGHT_ONE = 4096;

// The taps of every output sample of a line of dst samples drawn from src:
// the area it covers when shrinking, the two nearest samples when enlarging.
void make_taps(std::uint32_t src, std::uint32_t dst, std::vector<ComposeScratch::Tap>& taps,
               std::vector<std::uint16_t>& weights) {
    taps.assign(dst, {});
    for (std::uint32_t i = 0; i < dst; ++i) {
        ComposeScratch::Tap& tap = taps[i];
        // Weights are appended, not replaced: both directions share one vector, and each tap
        // remembers where its own weights begin.
        tap.at = static_cast<std::uint32_t>(weights.size());
        // Shrinking 3 samples to 2, output 0 covers 0..3 in halves of a sample: all of source 0
        // and half of source 1. The weights 2730 and 1365 add up to 4095, and the missing 1 goes
        // to the first, making it 2731.
        if (dst < src) {
            // Output i covers [i src, (i + 1) src) and source j covers [j dst, (j + 1) dst), in 1/dst.
            const std::uint64_t from = std::uint64_t{i} * src, to = std::uint64_t{i + 1} * src;
            tap.first = static_cast<std::uint32_t>(from / dst);
            // The end is exclusive, hence to - 1. Without it the last output would also list
            // sample src, one past the line.
            const auto last = static_cast<std::uint32_t>((to - 1) / dst);
            // Weights rounded down; what that lost goes to the largest.
            std::uint32_t given = 0, largest = 0, best = 0;
            for (std::uint32_t j = tap.first; j <= last; ++j) {
                const std::uint64_t lo = std::max<std::uint64_t>(from, std::uint64_t{j} * dst);
                const std::uint64_t hi = std::min<std::uint64_t>(to, std::uint64_t{j + 1} * dst);
                const auto weight = static_cast<std::uint32_t>((hi - lo) * WEIGHT_ONE / src);
                if (weight > best) {
                    best = weight;
                    largest = j - tap.first;
                }
                weights.push_back(static_cast<std::uint16_t>(weight));
                given += weight;
            }
            tap.count = last - tap.first + 1;
            weights[tap.at + largest] = static_cast<std::uint16_t>(weights[tap.at + largest] + WEIGHT_ONE - given);
        } else {
            // The sample's centre, (i + 1/2) src / dst - 1/2, in 1/(2 dst).
            const std::int64_t centre = (2 * std::int64_t{i} + 1) * src - dst;
            const std::int64_t twice = 2 * std::int64_t{dst};
            const std::int64_t first = centre < 0 ? 0 : centre / twice;
            const std::int64_t fraction = centre < 0 ? 0 : (centre % twice) * WEIGHT_ONE / twice;
            tap.first = static_cast<std::uint32_t>(first);
            // At the far edge there is no second sample to blend with, so the last one is used
            // whole.
            if (first + 1 >= src || fraction == 0) {
                tap.count = 1;
                weights.push_back(static_cast<std::uint16_t>(WEIGHT_ONE));
            } else {
                tap.count = 2;
                weights.push_back(static_cast<std::uint16_t>(WEIGHT_ONE - fraction));
                weights.push_back(static_cast<std::uint16_t>(fraction));
            }
        }
    }
}

// Counts from the low byte: 0 is blue, 1 green, 2 red, 3 alpha, on any byte order.
std::uint32_t channel(std::uint32_t pixel, int k) { return (pixel >> (8 * k)) & 0xff; }

}  // namespace

namespace {

// Whether the tap reaches a sample of [from, to).
bool reaches(const ComposeScratch::Tap& tap, std::uint32_t from, std::uint32_t to) {
    return tap.first < to && tap.first + tap.count > from;
}

// The colour half at its own size, converted and premultiplied as compose_frame
// does, between the first and last sample of each row that is not transparent.
void convert_source(const Planes& planes, std::uint64_t w, std::uint64_t h, ComposeScratch& scratch) {
    static const ConvertRow convert_row = convert_row_for(compose_paths().back());
    const auto half = static_cast<std::uint32_t>(w / 2), rows = static_cast<std::uint32_t>(h);
    const std::uint64_t cw = w / 2;
    // Zeroed because a tap that straddles the edge of a span also reads samples outside it, and
    // those have to count as transparent. Colour is multiplied by alpha before any filtering, so
    // hidden colour cannot bleed into the outline.
    scratch.source.assign(std::size_t{half} * rows, 0);
    for (auto* v : {&scratch.luma, &scratch.cb, &scratch.cr, &scratch.alpha}) v->resize(half);
    scratch.source_first.assign(rows, 0);
    scratch.source_end.assign(rows, 0);
    for (std::uint32_t sy = 0; sy < rows; ++sy) {
        const std::uint8_t* y_row = planes.y + sy * w;
        const std::uint8_t* m_row = y_row + half;
        std::uint32_t first = half, end = 0;
        for (std::uint32_t x = 0; x < half; ++x) {
            if (TABLES.alpha[m_row[x]] != 0) {
                first = std::min(first, x);
                end = x + 1;
            }
        }
        // The row keeps the 0, 0 assigned above, which the next stage reads as empty. Otherwise
        // end is one past the last visible sample: samples 3 to 7 give 3 and 8.
        if (first >= end) continue;
        scratch.source_first[sy] = first;
        scratch.source_end[sy] = end;
        const std::uint8_t* cb_row = planes.cb + chroma_row(sy, h) * cw;
        const std::uint8_t* cr_row = planes.cr + chroma_row(sy, h) * cw;
        for (std::uint32_t x = first; x < end; ++x) {
            scratch.luma[x] = TABLES.luma[y_row[x]];
            scratch.cb[x] = cb_row[x / 2] - 128;
            scratch.cr[x] = cr_row[x / 2] - 128;
            scratch.alpha[x] = TABLES.alpha[m_row[x]];
        }
        convert_row(scratch.luma.data() + first, scratch.cb.data() + first, scratch.cr.data() + first,
                    scratch.alpha.data() + first, scratch.source.data() + std::size_t{sy} * half + first, end - first);
    }
}

// One sample of scratch.rows: the weighted sum of its taps, 8 fraction bits kept.
void across_sample(const ComposeScratch& scratch, const ComposeScratch::Tap& tap, const std::uint32_t* src,
                   std::uint16_t* dst) {
    // A sum is at most 255 * 4096, which fits easily. The shift by 4 drops 4 of the 12 weight bits
    // after rounding, so full value becomes 65280, 255 * 256, and still fits 16 bits.
    std::uint32_t sum[4] = {0, 0, 0, 0};
    for (std::uint32_t k = 0; k < tap.count; ++k) {
        const std::uint32_t pixel = src[tap.first + k];
        const std::uint32_t weight = scratch.weights[tap.at + k];
        for (int c = 0; c < 4; ++c) sum[c] += channel(pixel, c) * weight;
    }
    for (int c = 0; c < 4; ++c) dst[c] = static_cast<std::uint16_t>((sum[c] + 8) >> 4);
}

// Across: every source row to the drawn width, only where a tap reaches a
// sample that is not transparent.
void scale_across(std::uint32_t half, std::uint32_t rows, std::uint32_t width, ComposeScratch& scratch) {
    // Resized but not cleared, so samples outside a row's recorded span may be left from an
    // earlier frame. Readers must go by rows_first and rows_end.
    scratch.rows.resize(std::size_t{rows} * width * 4);
    scratch.rows_first.assign(rows, 0);
    scratch.rows_end.assign(rows, 0);
    for (std::uint32_t sy = 0; sy < rows; ++sy) {
        const std::uint32_t from = scratch.source_first[sy], to = scratch.source_end[sy];
        if (from >= to) continue;
        const std::uint32_t* src = scratch.source.data() + std::size_t{sy} * half;
        std::uint16_t* dst = scratch.rows.data() + std::size_t{sy} * width * 4;
        std::uint32_t first = width, end = 0;
        for (std::uint32_t x = 0; x < width; ++x) {
            if (!reaches(scratch.across[x], from, to)) continue;
            first = std::min(first, x);
            end = x + 1;
        }
        // Between first and end every column is written: the rest is never read.
        for (std::uint32_t x = first; x < end; ++x) {
            if (reaches(scratch.across[x], from, to)) {
                across_sample(scratch, scratch.across[x], src, dst + x * 4);
            } else {
                std::fill_n(dst + x * 4, 4, std::uint16_t{0});
            }
        }
        scratch.rows_first[sy] = first;
        scratch.rows_end[sy] = end;
    }
}

// Down: into the window image (cleared), the colour never above its alpha,
// over the columns any of the row's taps has drawn.
void scale_down(const Placement& p, std::size_t row_bytes, const ComposeScratch& scratch, std::uint8_t* image) {
    for (std::uint32_t y = 0; y < p.height; ++y) {
        const ComposeScratch::Tap& tap = scratch.down[y];
        // Joins the spans of the source rows this output row draws on; if all of them are empty
        // the loop below does nothing and the cleared image shows through.
        std::uint32_t first = p.width, end = 0;
        for (std::uint32_t k = 0; k < tap.count; ++k) {
            const std::uint32_t sy = tap.first + k;
            if (scratch.rows_first[sy] >= scratch.rows_end[sy]) continue;
            first = std::min(first, scratch.rows_first[sy]);
            end = std::max(end, scratch.rows_end[sy]);
        }
        std::uint8_t* row = image + std::size_t{p.top + y} * row_bytes + std::size_t{p.left} * 4;
        for (std::uint32_t x = first; x < end; ++x) {
            std::uint32_t sum[4] = {0, 0, 0, 0};
            for (std::uint32_t k = 0; k < tap.count; ++k) {
                const std::uint32_t sy = tap.first + k;
                // This sample was never written, so it must not be read. It counts as zero while
                // its weight still applies, which fades the edge.
                if (x < scratch.rows_first[sy] || x >= scratch.rows_end[sy]) continue;
                const std::uint16_t* src = scratch.rows.data() + (std::size_t{sy} * p.width + x) * 4;
                const std::uint32_t weight = scratch.weights[tap.at + k];
                for (int c = 0; c < 4; ++c) sum[c] += src[c] * weight;
            }
            // Takes out 20 bits, 8 from the pass across and 12 from the weights, with half a unit
            // added for rounding. An opaque sample sums to 65280 * 4096, which fits 32 bits and
            // gives 255 again.
            const std::uint32_t a = std::min<std::uint32_t>((sum[3] + (1u << 19)) >> 20, 255);
            for (int c = 0; c < 3; ++c) {
                row[x * 4 + static_cast<std::uint32_t>(c)] = static_cast<std::uint8_t>(
                    std::min<std::uint32_t>((sum[c] + (1u << 19)) >> 20, a));
            }
            row[x * 4 + 3] = static_cast<std::uint8_t>(a);
        }
    }
}

}  // namespace

// Each stage sets up the parts of scratch it uses, so its contents on entry do not matter, but two
// calls running at once must not share one.
void compose_frame_sized(std::span<const std::uint8_t> pixels, std::uint64_t w, std::uint64_t h, std::uint32_t side,
                         std::span<std::uint8_t> out, ComposeScratch& scratch) {
    if (side == WINDOW_SIZE && out.size() == IMAGE_BYTES) {
        compose_frame(pixels, w, h, std::span<std::uint8_t, IMAGE_BYTES>(out.data(), IMAGE_BYTES));
        return;
    }
    // Comes before the checks so that a refused frame is blank rather than stale, and scale_down
    // needs it too, as it writes only the visible spans.
    std::fill(out.begin(), out.end(), std::uint8_t{0});
    const std::size_t row_bytes = std::size_t{side} * 4;
    // With at most 4096 source samples a line, every sample wholly covered in shrinking keeps a
    // weight of at least 1: dst * 4096 / src.
    if (!drawable(pixels, w, h) || out.size() < row_bytes * side || w / 2 > 4096 || h > 4096) return;
    const Placement p = fit_picture_in(w, h, side);
    const auto half = static_cast<std::uint32_t>(w / 2), rows = static_cast<std::uint32_t>(h);
    convert_source(planes_of(pixels, w, h), w, h, scratch);
    // Cleared once for both directions. Clearing again between the two calls would leave the taps
    // in across pointing at the weights of down.
    scratch.weights.clear();
    make_taps(half, p.width, scratch.across, scratch.weights);
    make_taps(rows, p.height, scratch.down, scratch.weights);
    // Needs the converted rows and the taps across; scale_down in turn reads the rows and spans
    // written here, so the order is fixed.
    scale_across(half, rows, p.width, scratch);
    scale_down(p, row_bytes, scratch, out.data());
}

}  // namespace kirrin
