// Decodes every clip of the default character through the pet's clip reader,
// a number of times, and prints the pictures decoded and the time taken.
// scripts/bench-decoder builds it against our libde265 and against the
// unpatched one and compares the two.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "common/text.h"
#include "kirrin/video.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: decode_bench ASSETS_DIR ROUNDS\n");
        return 2;
    }
    std::vector<std::string> clips;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        if (entry.path().extension() == ".h265") clips.push_back(entry.path().string());
    }
    const int rounds = std::atoi(argv[2]);
    if (clips.empty() || rounds <= 0) {
        std::fprintf(stderr, "decode_bench: no clips in %s, or no rounds\n", argv[1]);
        return 2;
    }
    std::uint64_t pictures = 0, checksum = 0;
    // Processor time as well as wall time: on a busy machine the wall clock
    // mostly measures the wait for a core.
    const std::clock_t cpu_start = std::clock();
    const auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (const std::string& clip : clips) {
            common::Result<kirrin::Decoder> decoder = kirrin::open_reader(common::wide(clip));
            if (!decoder) {
                std::fprintf(stderr, "decode_bench: %s\n", decoder.error().c_str());
                return 1;
            }
            while (const auto frame = kirrin::next_picture(*decoder, 1)) {
                ++pictures;
                checksum += frame->pixels[frame->pixels.size() / 2];  // keeps the decode observable
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu_seconds = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    std::printf("%llu pictures in %.3f s of processor time (%.1f pictures/s; %.3f s wall, checksum %llu)\n",
                static_cast<unsigned long long>(pictures), cpu_seconds, pictures / cpu_seconds, seconds,
                static_cast<unsigned long long>(checksum));
    return 0;
}
