// preview_clip CLIP: every picture of CLIP as the pet window shows it, over a
// chequered background: 210 x 210 RGB pictures, rows packed, on standard output
// (scripts/preview-clip turns them into an animation). The count goes to stderr.

#include <cstdio>
#include <vector>

#include "common/path_text.h"
#include "kirrin/compose.h"
#include "tools/authoring/clip_pictures.h"
#include "tools/authoring/preview_frames.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: preview_clip CLIP\n");
        return 2;
    }
    std::vector<std::uint8_t> image(kirrin::IMAGE_BYTES);
    const std::span<std::uint8_t, kirrin::IMAGE_BYTES> window(image.data(), kirrin::IMAGE_BYTES);
    bool written = true;
    const common::Result<std::uint64_t> read =
        authoring::read_pictures(common::path_from_utf8(argv[1]), [&](const kirrin::DecodedFrame& f) {
            kirrin::compose_frame(f.pixels, f.width, f.height, window);
            const std::vector<std::uint8_t> rgb = authoring::over_checker(window);
            written = std::fwrite(rgb.data(), 1, rgb.size(), stdout) == rgb.size();
            return written;
        });
    if (!read) {
        std::fprintf(stderr, "%s\n", read.error().c_str());
        return 1;
    }
    if (!written) {
        std::fprintf(stderr, "cannot write the pictures\n");
        return 1;
    }
    std::fprintf(stderr, "%llu\n", static_cast<unsigned long long>(*read));
    return *read > 0 ? 0 : 1;
}
