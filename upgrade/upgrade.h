#pragma once
// The upgrade program: asks the update server for the latest version and, when
// it differs from the installed one, downloads the installer into the temporary
// directory, checks its SHA-256 digest, stops this installation's pet and
// settings programs and starts the installer. Progress goes to standard output,
// warnings and the final error to standard error.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/json_reader.h"
#include "common/process.h"
#include "common/result.h"

namespace upgrade {

struct SetupEntry {
    std::int64_t id = 0;  // names the download
    std::string name;     // the installer's file name
    std::string sha256;   // 64 hexadecimal digits, either case
    // The publisher's signature over the whole entry (signed_message), in the
    // form of upgrade/signature.h; only a build with a key asks for it.
    std::optional<std::string> signature;
};

// The latest-version endpoint's answer.
struct Latest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<SetupEntry> setup;  // none: no installer published yet
};

common::Result<void> read_into(common::json::Reader& reader, SetupEntry& entry);
common::Result<void> read_into(common::json::Reader& reader, Latest& latest);

// The JSON reader's description of what is wrong, with its position.
common::Result<Latest> parse_latest(std::string_view body);

// Sets the console up, runs the upgrade and reports its error; the exit status.
int main_program();

common::Result<void> run();

// GET as "kirrin-upgrade/1.0" with 10-second time-outs; the body's bytes, only
// for status 200, and at most common::http::answer_limit of them.
common::Result<std::string> http_get(std::string_view url);

// GET of an installer into the file at path (created or emptied), hashed as it
// arrives, never held whole: its SHA-256 and size. The file is deleted on every
// failure, also when it stalls (common/http.h) or passes installer_size_limit.
struct Downloaded {
    std::string sha256;  // 64 lower-case hexadecimal digits
    std::uint64_t bytes = 0;
};
common::Result<Downloaded> download_file(std::string_view url, const std::filesystem::path& path);

// 64 lower-case hexadecimal digits.
common::Result<std::string> sha256_file(const std::filesystem::path& path);

// What the publisher signs for a setup entry of a version (docs/releasing.md):
// the product word, the version, the entry's name, its id in decimal and the
// installer's SHA-256 as 64 lower-case digits, each followed by a line feed.
// None when the version or the name holds a line break: such a text could be
// read as another entry's, so nothing signs it.
std::optional<std::string> signed_message(std::string_view version, const SetupEntry& entry, std::string_view digest);

// Whether the entry's signature, made with one of keys (update_public_keys'
// form), signs signed_message for that version and the installer's digest.
// With no key at all there is nothing to check and the answer is "no check
// made" (false) rather than an error.
common::Result<bool> verify_entry(std::string_view keys, std::string_view version, const SetupEntry& entry,
                                  std::string_view digest);

// Terminates the pet, its settings program and tovana.exe where they run from
// directory (and nowhere else), and waits for each to end; whether the pet was
// among them. A program whose path cannot be read is left alone and, like one
// that cannot be stopped, is a warning on standard error, not an error.
common::Result<bool> stop_programs(const std::filesystem::path& directory);

// A program as the messages name it: its name and PID.
std::string program_label(const common::FolderProgram& program);

// What stopping who (program_label) failed with.
std::string stop_failure_text(std::string_view who, const common::StopFailure& failure);

// A stopped program's files are free once it has ended; a terminated one ends at once.
inline constexpr std::chrono::milliseconds stop_wait{10000};

// The installer is stored under the server's name in the temporary directory,
// so the name must stay there: not empty, no directory, drive or stream part.
bool is_plain_file_name(std::string_view name);

// Digests compare ignoring the case of ASCII letters, and nothing else.
bool digests_match(std::string_view expected, std::string_view actual);

// Set to "1" in the installer's environment when the pet of this installation
// was stopped for it, so that the installer starts the pet again when it is
// done, cancelled or failed.
inline constexpr std::string_view restart_pet_variable = "KIRRIN_RESTART_PET";
// The installer's environment also says which update it was started for: the
// installed version, the new one and the server's release notes (empty for none).
inline constexpr std::string_view update_from_variable = "KIRRIN_UPDATE_FROM";
inline constexpr std::string_view update_to_variable = "KIRRIN_UPDATE_TO";
inline constexpr std::string_view update_notes_variable = "KIRRIN_UPDATE_NOTES";

// The release notes as the setup program's first page shows them: Windows line
// breaks, and at most wizard_notes_limit UTF-16 units (the setup program holds
// texts of 1,024 at most), longer notes cut at a character and ended with "…".
std::string wizard_notes(std::string_view notes);
inline constexpr std::size_t wizard_notes_limit = 1000;

// A release's setup program is a few MiB; a download past this is no installer
// of ours and is stopped before it fills the disk.
inline constexpr std::uint64_t installer_size_limit = std::uint64_t{256} << 20;

// The product word of the latest-version path, and the first line of every signed entry.
inline constexpr std::string_view product_word = "kirrin";

}  // namespace upgrade
