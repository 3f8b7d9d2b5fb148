// The libde265 we build decodes the test clips exactly as ffmpeg's own decoder does,
// driven the way the pet drives it.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "tests/unit/libde265/decode_yuv.h"

// Every allocation of this program starts with bytes of its own, never zeros or a
// fixed fill (as a fresh page or the sanitizer's fill would give): a decoder that
// reads memory it never wrote, as libde265 did when comparing a repeated SPS with
// the one it holds, then decodes differently instead of passing by luck.
void* operator new(std::size_t size) {
    static std::atomic<std::size_t> allocations{0};
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    auto* bytes = static_cast<unsigned char*>(p);
    const std::size_t seed = ++allocations * 0x9E3779B9u;
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>((seed >> (i % 24)) + i);
    return p;
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct ClipInfo {
    int width = 0;
    int height = 0;
    int frames = 0;
};

std::filesystem::path clips_dir() {
    const char* dir = std::getenv("KIRRIN_CLIPS_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

// NAME.json as make-clips writes it: {"width": W, "height": H, "frames": N}
ClipInfo read_info(const std::string& json) {
    auto number = [&](const char* key) {
        std::smatch m;
        const std::regex pattern(std::string("\"") + key + "\"\\s*:\\s*(\\d+)");
        return std::regex_search(json, m, pattern) ? std::stoi(m[1].str()) : 0;
    };
    return {number("width"), number("height"), number("frames")};
}

// The planes of one 4:2:0 frame; read_info's sizes are never negative.
std::size_t luma_bytes(const ClipInfo& info) {
    return static_cast<std::size_t>(info.width) * static_cast<std::size_t>(info.height);
}
std::size_t chroma_bytes(const ClipInfo& info) {
    return static_cast<std::size_t>(info.width / 2) * static_cast<std::size_t>(info.height / 2);
}
std::size_t frame_bytes(const ClipInfo& info) { return luma_bytes(info) + 2 * chroma_bytes(info); }

// Where the decoded pictures differ from the reference frames, in words; empty when
// they agree byte for byte.
std::string differences(const std::vector<decode_yuv::YuvPicture>& pictures, const std::string& reference,
                        const ClipInfo& info) {
    const std::size_t luma = luma_bytes(info);
    const std::size_t chroma = chroma_bytes(info);
    const std::size_t frame = frame_bytes(info);
    std::string out;
    for (std::size_t i = 0; i < pictures.size() && (i + 1) * frame <= reference.size(); ++i) {
        const auto& pic = pictures[i];
        if (pic.width != info.width || pic.height != info.height) {
            out += "picture " + std::to_string(i) + " is " + std::to_string(pic.width) + "x" +
                   std::to_string(pic.height) + "; ";
            continue;
        }
        const std::string_view want(reference.data() + i * frame, frame);
        if (pic.planes == want) continue;
        std::size_t bytes = 0;
        for (std::size_t b = 0; b < frame; ++b) bytes += pic.planes[b] != want[b];
        const std::size_t first = static_cast<std::size_t>(
            std::mismatch(want.begin(), want.end(), pic.planes.begin()).first - want.begin());
        const char* plane = first < luma ? "Y" : first < luma + chroma ? "Cb" : "Cr";
        out += "picture " + std::to_string(i) + ": " + std::to_string(bytes) + " bytes differ, first in " + plane +
               "; ";
    }
    return out;
}

class Libde265Clip : public testing::TestWithParam<const char*> {};

TEST_P(Libde265Clip, MatchesFfmpegPictureForPicture) {
    const auto dir = clips_dir();
    ASSERT_FALSE(dir.empty()) << "KIRRIN_CLIPS_DIR is not set (ctest sets it; fixture make_clips)";
    const std::string name = GetParam();
    auto stream = common::read_file(dir / (name + ".h265"));
    auto reference = common::read_file(dir / (name + ".yuv"));
    auto json = common::read_file(dir / (name + ".json"));
    ASSERT_TRUE(stream && reference && json) << "clip " << name << " is missing in " << dir;
    const ClipInfo info = read_info(*json);
    ASSERT_GT(info.frames, 0) << *json;
    ASSERT_EQ(reference->size(), frame_bytes(info) * static_cast<std::size_t>(info.frames));

    auto pictures = decode_yuv::decode_stream(*stream);
    ASSERT_TRUE(pictures) << pictures.error();
    EXPECT_EQ(pictures->size(), static_cast<std::size_t>(info.frames));
    EXPECT_EQ(differences(*pictures, *reference, info), "");
}

INSTANTIATE_TEST_SUITE_P(Clips, Libde265Clip, testing::Values("closed_gop", "open_gop"),
                         [](const auto& param) { return std::string(param.param); });

TEST(Libde265, IsVersion1_0_15) { EXPECT_STREQ(de265_get_version(), "1.0.15"); }

TEST(Libde265, EmptyInputYieldsNoPicture) {
    auto pictures = decode_yuv::decode_stream("");
    ASSERT_TRUE(pictures) << pictures.error();
    EXPECT_TRUE(pictures->empty());
}

}  // namespace
