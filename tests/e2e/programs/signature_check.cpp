// Runs the upgrade program's signature check on one setup entry, as it runs on
// a downloaded installer: the file's SHA-256 through BCrypt, then the signature
// over the entry (version, name, id and that digest) against the keys.
//
//   signature_check KEYS SIGNATURE|- FILE VERSION ID NAME     ("-": the server sent none)
//
// Prints "verified", "unchecked" (no key) or "refused: <the refusal>" on
// standard output as UTF-8 bytes; exit status 0, 0 and 1.

#include <cstdlib>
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
    if (argc != 7) {
        upgrade::system::write_err("usage: signature_check KEYS SIGNATURE|- FILE VERSION ID NAME\n");
        return 2;
    }
    const std::string signature_text = utf8(argv[2]);
    const auto digest = upgrade::sha256_file(std::filesystem::path(argv[3]));
    if (!digest) {
        upgrade::system::write_out("refused: " + digest.error() + "\n");
        return 1;
    }
    const upgrade::SetupEntry entry{
        .id = std::strtoll(utf8(argv[5]).c_str(), nullptr, 10),
        .name = utf8(argv[6]),
        .sha256 = *digest,
        .signature = signature_text == "-" ? std::nullopt : std::optional<std::string>(signature_text),
    };
    const auto verified = upgrade::verify_entry(utf8(argv[1]), utf8(argv[4]), entry, *digest);
    if (!verified) {
        upgrade::system::write_out("refused: " + verified.error() + "\n");
        return 1;
    }
    upgrade::system::write_out(*verified ? "verified\n" : "unchecked\n");
    return 0;
}
