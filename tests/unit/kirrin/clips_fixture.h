#pragma once
// Where the clips made at test time by tests/fixtures/make-clips are
// (KIRRIN_CLIPS_DIR, which ctest sets): NAME.h265, ffmpeg's decode NAME.yuv,
// and NAME.json with the size.

#include <cstdlib>
#include <filesystem>

namespace clips_fixture {

inline std::filesystem::path clips_dir() {
    const char* dir = std::getenv("KIRRIN_CLIPS_DIR");
    return dir != nullptr ? std::filesystem::path(dir) : std::filesystem::path();
}

}  // namespace clips_fixture
