// Reads a message table through the programs' own lookup, so that the end-to-end
// tests see FormatMessageW with FORMAT_MESSAGE_FROM_HMODULE answer under Wine.
//
//   message_probe DLL CODE...     loads DLL, then for each code prints one line:
//                                 <code> <module_message of the DLL's file name>|<http_error_text>
//
// Output is UTF-8 bytes; exit status 2 when the DLL cannot be loaded.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/syserr.h"
#include "common/text.h"
#include "common/wide_win32.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 3 || LoadLibraryW(argv[1]) == nullptr) return 2;
    const std::string name = common::utf16_to_utf8(
        common::utf16_units(std::filesystem::path(argv[1]).filename().c_str()));
    std::string out;
    for (int i = 2; i < argc; ++i) {
        const auto code = static_cast<std::uint32_t>(std::wcstoul(argv[i], nullptr, 10));
        out += std::to_string(code) + " " + common::module_message(name, code) + "|" + common::http_error_text(code) +
               "\n";
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
