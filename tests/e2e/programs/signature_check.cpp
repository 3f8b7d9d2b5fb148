// Runs the upgrade program's signature check on one file, as it runs on a
// downloaded installer: the file's SHA-256 through BCrypt, then the signature
// against the keys.
//
//   signature_check KEYS SIGNATURE|- FILE     ("-": the server sent none)
//
// Prints "verified", "unchecked" (no key) or "refused: <the refusal>" on
// standard output as UTF-8 bytes; exit status 0, 0 and 1.

#include <filesystem>
#include <optional>
#include <string>

#include "common/text.h"
#include "common/wide_win32.h"
#include "upgrade/system.h"
#include "upgrade/upgrade.h"

namespace {

std::string utf8(const wchar_t* text) { return common::utf16_to_utf8(common::utf16_units(text)); }

}  // namespace

int wmain(int argc, wchar_t** argv) {
    upgrade::system::prepare_console();
    if (argc != 4) {
        upgrade::system::write_err("usage: signature_check KEYS SIGNATURE|- FILE\n");
        return 2;
    }
    const std::string signature_text = utf8(argv[2]);
    const std::optional<std::string> signature = signature_text == "-" ? std::nullopt
                                                                       : std::optional<std::string>(signature_text);
    const auto digest = upgrade::sha256_file(std::filesystem::path(argv[3]));
    if (!digest) {
        upgrade::system::write_out("refused: " + digest.error() + "\n");
        return 1;
    }
    const auto verified = upgrade::verify_installer(utf8(argv[1]), signature, *digest);
    if (!verified) {
        upgrade::system::write_out("refused: " + verified.error() + "\n");
        return 1;
    }
    upgrade::system::write_out(*verified ? "verified\n" : "unchecked\n");
    return 0;
}
