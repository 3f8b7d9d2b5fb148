// Decodes an HEVC clip with libde265.dll as the pet drives it and writes every picture
// as packed yuv420p, for the end-to-end decoding test.
// Usage: decode_dump CLIP OUTPUT. Prints the picture count; on failure a message on
// standard error and exit status 1.

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/file_io.h"
#include "common/path_text.h"
#include "tests/unit/libde265/decode_yuv.h"

namespace {

int fail(const std::string& message) {
    std::fputs(("decode_dump: " + message + "\n").c_str(), stderr);
    return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return fail("usage: decode_dump CLIP OUTPUT");
    const std::filesystem::path clip(argv[1]), output(argv[2]);

    auto stream = common::read_file(clip);
    if (!stream) return fail("cannot read " + common::path_text(clip) + ": " + stream.error());
    auto pictures = decode_yuv::decode_stream(*stream);
    if (!pictures) return fail(common::path_text(clip) + ": " + pictures.error());

    std::string yuv;
    for (const auto& pic : *pictures) yuv += pic.planes;
    auto written = common::write_file(output, yuv);
    if (!written) return fail("cannot write " + common::path_text(output) + ": " + written.error());

    std::string summary = std::to_string(pictures->size()) + " pictures";
    if (!pictures->empty())
        summary += " of " + std::to_string(pictures->front().width) + "x" + std::to_string(pictures->front().height);
    std::fputs((summary + "\n").c_str(), stdout);
    return 0;
}
