/*
 * Brings an installation up to date: asks the server for the latest version, downloads its
 * installer, checks it, stops the running programs and starts the installer. run holds that
 * sequence, and main_program turns its outcome into an exit status. Downloads are written and
 * hashed piece by piece, and a failed check deletes the file. Data reaches the installer through
 * environment variables, which must be set before it starts. Errors travel upwards as finished
 * text, with each layer adding its own context.
 */
#include "upgrade/upgrade.h"

#include <cstdio>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_io.h"
#include "common/http.h"
#include "common/json_record.h"
#include "common/path_text.h"
#include "common/syserr.h"
#include "common/text.h"
#include "common/update_key.h"
#include "common/update_server.h"
#include "common/version.h"
#include "upgrade/signature.h"
#include "upgrade/system.h"

namespace upgrade {
namespace {

namespace http = common::http;
namespace json = common::json;
using common::err;
using common::Result;

// Shared by the version query and the installer download, so a change here affects both.
constexpr http::ClientProfile upgrade_client{
    .user_agent = "kirrin-upgrade/1.0",
    .timeout_ms = 10000,
    .crack_before_open = false,
    .timeouts_required = false,
    .cracking = http::Cracking::fixed_buffers,
    .path = http::RequestPath::path,
    .body = http::BodyReading::fixed_reads_when_ok,
};

// Stopped in this order, and only where they run from the program directory.
constexpr std::string_view stopped_programs[] = {"tovana.exe", "kirrin.exe", "settings.exe"};
constexpr std::chrono::milliseconds pause_before_installer{500};

// Words one HTTP failure for the user. url appears only in the crack_url text and limit only in
// the too_large text, so callers pass the cap that applied to their own request.
std::string failure_text(const http::Failure& failure, std::string_view url, std::uint64_t limit) {
    const std::string code = std::to_string(failure.code);
    const std::string system = common::http_error_text(failure.code);
    switch (failure.step) {
        case http::Step::open_session: return "WinHttpOpen 失败（错误码 " + code + "）";
        case http::Step::crack_url: return "URL 解析失败（" + std::string(url) + "）：" + system;
        case http::Step::connect: return "WinHttpConnect 失败（错误码 " + code + "）";
        case http::Step::open_request: return "WinHttpOpenRequest 失败（错误码 " + code + "）";
        case http::Step::send: return "发送请求失败：" + system;
        case http::Step::receive: return "接收响应失败：" + system;
        case http::Step::query_status: return "读取响应状态码失败：" + system;
        case http::Step::read_body: return "读取响应数据失败：" + system;
        case http::Step::too_large: return "响应数据超过 " + std::to_string(limit) + " 字节的上限";
        case http::Step::stalled: return http::stalled_text();
        case http::Step::set_timeouts:    // ignored by this client
        case http::Step::refused: break;  // the sink words its own reason
    }
    return "HTTP 请求失败：" + system;
}

std::string status_text(std::uint32_t status) {
    // The longest result is "0x" plus eight digits, 10 characters and the terminator, which fits.
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", static_cast<unsigned>(status));
    return text;
}

// Names the BCrypt call behind the step, so a message reads as the call's name followed by its
// hexadecimal status.
std::string hash_failure_text(const system::HashFailure& failure) {
    const char* call = "";
    switch (failure.step) {
        case system::HashStep::open_provider: call = "BCryptOpenAlgorithmProvider"; break;
        case system::HashStep::create_hash: call = "BCryptCreateHash"; break;
        case system::HashStep::hash_data: call = "BCryptHashData"; break;
        case system::HashStep::finish_hash: call = "BCryptFinishHash"; break;
    }
    return std::string(call) + " 失败（" + status_text(failure.status) + "）";
}

std::string verify_failure_text(const system::VerifyFailure& failure) {
    const char* call = "";
    switch (failure.step) {
        case system::VerifyStep::open_provider: call = "BCryptOpenAlgorithmProvider"; break;
        case system::VerifyStep::import_key: call = "BCryptImportKeyPair"; break;
        case system::VerifyStep::verify: call = "BCryptVerifySignature"; break;
    }
    return std::string(call) + " 失败（" + status_text(failure.status) + "）";
}

// Gives 0 to 15, or -1 for anything that is not a hex digit; 'f' and 'F' both give 15. Callers
// must test for -1 before combining digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Takes exactly 64 hex digits, in either case, and nothing else: no prefix, no white space, no
// shorter text.
std::optional<system::Digest> digest_bytes(std::string_view hex) {
    system::Digest digest{};
    if (hex.size() != 2 * digest.size()) return std::nullopt;
    for (std::size_t i = 0; i < digest.size(); ++i) {
        const int high = hex_value(hex[2 * i]);
        const int low = hex_value(hex[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
        digest[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return digest;
}

// Gives lower-case digits, high half first, so the byte 0x3C becomes "3c".
std::string hex_digest(const system::Digest& digest) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : digest) {
        out += digits[byte >> 4];
        out += digits[byte & 0xF];
    }
    return out;
}

// In double quotes, with \" \\ and control characters escaped: the JSON
// reader's wording of a string, without its leading word.
std::string quoted_literal(std::string_view text) {
    constexpr std::string_view word = "string ";
    // Cuts off the seven characters of "string " by count, so this relies on describe_string
    // beginning its text with that word.
    return json::describe_string(text).substr(word.size());
}

void out(std::string_view text) { system::write_out(text); }

}  // namespace

// A missing signature is not a parse error; verify_entry decides whether one is needed, depending
// on the keys the build carries.
Result<void> read_into(json::Reader& reader, SetupEntry& entry) {
    return json::read_record(reader, "struct SetupEntry",
                             {
                                 json::required("id", entry.id),
                                 json::required("name", entry.name),
                                 json::required("sha256", entry.sha256),
                                 json::optional("signature", entry.signature),
                             });
}

// A version may be announced before its installer exists, so setup is optional and run reports its
// absence.
Result<void> read_into(json::Reader& reader, Latest& latest) {
    return json::read_record(reader, "struct Latest",
                             {
                                 json::required("version", latest.version),
                                 json::optional("notes", latest.notes),
                                 json::optional("setup", latest.setup),
                             });
}

Result<Latest> parse_latest(std::string_view body) { return json::read_document<Latest>(body); }

// The name comes from the server and is joined to the temporary directory. Separators, a colon or
// a dot name could make the path point somewhere else: "..\x.exe" and "C:x.exe" are refused,
// "setup.exe" passes.
bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

// The server may write its digest in capitals while hex_digest gives lower case, so "AB12" has to
// match "ab12".
bool digests_match(std::string_view expected, std::string_view actual) {
    return common::equal_ignoring_ascii_case(expected, actual);
}

Result<std::string> http_get(std::string_view url) {
    auto outcome = http::perform(upgrade_client, {.method = "GET", .url = url, .json_body = std::nullopt});
    if (!outcome) return err(failure_text(outcome.error(), url, http::answer_limit));
    http::Response& response = *outcome;
    // Only 200 counts as an answer; any other status, other 2xx codes included, becomes an error
    // and the body is dropped.
    if (response.status != 200) return err("服务器返回 HTTP " + std::to_string(response.status));
    return std::move(response.body);
}

namespace {

// Used on the way out of a failure, so it neither throws nor reports and the first error stays the
// one the user sees. A directory of that name is left alone.
void remove_quietly(const std::filesystem::path& path) {
    std::error_code ignored;
    if (std::filesystem::is_regular_file(path, ignored)) std::filesystem::remove(path, ignored);
}

// The file and the hash of one download, fed piece by piece.
struct Intake {
    // A reference, so the path must outlive the record; download_file builds both within one call.
    const std::filesystem::path& path;
    common::OutputFile file;
    system::Sha256 hash;
    std::string failure;  // why a piece was refused

    // Each piece goes to the file first and then into the hash, in order of arrival, so the digest
    // covers the bytes handed to the file without reading it back. A false return makes the
    // transfer fail as refused, and the reason waits in failure.
    bool take(std::string_view piece) {
        if (const auto written = common::append_output(*file, piece); !written) {
            failure = "写入临时文件 " + common::path_text(path) + " 失败：" + written.error();
            return false;
        }
        if (const auto hashed = system::sha256_add(*hash, piece); !hashed) {
            failure = "计算安装包 SHA-256 失败：" + hash_failure_text(hashed.error());
            return false;
        }
        return true;
    }
};

// Runs the transfer and completes file and hash. It leaves cleaning up to download_file, so any
// error return here may leave a partial file for that caller to remove.
Result<Downloaded> download_into(std::string_view url, Intake& intake) {
    const http::BodySink sink = [&intake](std::string_view piece) { return intake.take(piece); };
    auto outcome = http::perform(
        upgrade_client,
        {.method = "GET", .url = url, .json_body = std::nullopt, .body_limit = installer_size_limit, .sink = &sink});
    if (!outcome) {
        // Refused means that take turned a piece down; its own text says more than the HTTP layer
        // could.
        if (outcome.error().step == http::Step::refused) return err(intake.failure);
        return err("下载安装包失败：" + failure_text(outcome.error(), url, installer_size_limit));
    }
    if (outcome->status != 200) return err("下载安装包失败：服务器返回 HTTP " + std::to_string(outcome->status));
    // Closing is checked too, since buffered data may fail to reach the disk only now. The digest
    // is reported only once the file is complete.
    if (const auto closed = common::finish_output(std::move(intake.file)); !closed) {
        return err("写入临时文件 " + common::path_text(intake.path) + " 失败：" + closed.error());
    }
    const auto digest = system::sha256_finish(*intake.hash);
    if (!digest) return err("计算安装包 SHA-256 失败：" + hash_failure_text(digest.error()));
    return Downloaded{hex_digest(*digest), outcome->bytes};
}

}  // namespace

// Creates the file before the hash, so each later failure has a file to remove. On success the
// file is closed and stays at path, and the caller gets the digest and size to check.
Result<Downloaded> download_file(std::string_view url, const std::filesystem::path& path) {
    auto file = common::create_output(path);
    if (!file) return err("写入临时文件 " + common::path_text(path) + " 失败：" + file.error());
    auto hash = system::sha256_begin();
    if (!hash) {
        // Closed before removal, because Windows does not normally delete a file that is still
        // open.
        file->reset();
        remove_quietly(path);
        return err("计算安装包 SHA-256 失败：" + hash_failure_text(hash.error()));
    }
    // The braces follow the member order of Intake: path, file, hash, and an empty failure text.
    Intake intake{path, std::move(*file), std::move(*hash), {}};
    auto downloaded = download_into(url, intake);
    // Nothing half-done stays behind looking like a download.
    if (!downloaded) {
        // Closes the file if download_into returned before finishing it, so that the removal can
        // work.
        intake.file.reset();
        remove_quietly(path);
    }
    return downloaded;
}

// Loads the whole file into memory before hashing it, unlike download_file, which hashes as data
// arrives. An empty file skips the loop and yields the digest of no bytes.
Result<std::string> sha256_file(const std::filesystem::path& path) {
    const auto bytes = common::read_file(path);
    if (!bytes) return err("读取 " + common::path_text(path) + " 失败：" + bytes.error());
    auto hash = system::sha256_begin();
    if (!hash) return err(hash_failure_text(hash.error()));
    // BCrypt takes at most 4 GiB at a time.
    constexpr std::size_t piece = std::size_t{1} << 30;
    // With pieces of 1 GiB, a file of 2.5 GiB is hashed from offsets 0, 1 GiB and 2 GiB, the last
    // piece being the remaining half; substr shortens it by itself.
    for (std::size_t at = 0; at < bytes->size(); at += piece) {
        if (const auto added = system::sha256_add(**hash, std::string_view(*bytes).substr(at, piece)); !added) {
            return err(hash_failure_text(added.error()));
        }
    }
    const auto digest = system::sha256_finish(**hash);
    if (!digest) return err(hash_failure_text(digest.error()));
    return hex_digest(*digest);
}

// Builds the exact bytes the publisher signs: product word, version, file name, id and digest,
// each ended by "\n". For version 1.4.0, name setup.exe and id 12, the lines after the product
// word are 1.4.0, setup.exe, 12 and the digest. Any change in order, line ends or letter case
// invalidates existing signatures.
std::optional<std::string> signed_message(std::string_view version, const SetupEntry& entry, std::string_view digest) {
    const auto has_line_break = [](std::string_view text) { return text.find_first_of("\r\n") != text.npos; };
    // A line break inside a field would make the text ambiguous: version "1\n2" with name "3" and
    // version "1" with name "2\n3" would give the same lines. Such entries get no message at all.
    if (has_line_break(version) || has_line_break(entry.name)) return std::nullopt;
    std::string message;
    for (const std::string_view line : {product_word, version, std::string_view(entry.name)}) {
        message.append(line);
        message += '\n';
    }
    message += std::to_string(entry.id) + '\n';
    // Lower-cases the digest, so its spelling does not affect the signed bytes.
    for (const char c : digest) message += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    message += '\n';
    return message;
}

// Has three outcomes: true when a key confirms the signature, false when the build carries no key
// and nothing was checked, and an error for everything else. Callers must not read false as a
// mismatch, which is an error.
Result<bool> verify_entry(std::string_view keys, std::string_view version, const SetupEntry& entry,
                          std::string_view digest) {
    const auto blobs = signature::parse_public_keys(keys);
    if (!blobs) return err("内置的发布者公钥无效：" + blobs.error());
    // Comes before the signature is looked at, so a build without keys accepts entries that have
    // none.
    if (blobs->empty()) return false;
    if (!entry.signature) return err("服务器未提供安装包签名");
    const auto raw = signature::parse_signature(*entry.signature);
    if (!raw) return err("签名格式无效：" + raw.error());
    // Only the form matters here, 64 hex digits; the bytes are dropped because the message carries
    // the digest as text.
    if (!digest_bytes(digest)) return err("摘要无效：" + std::string(digest));
    const std::optional<std::string> message = signed_message(version, entry, digest);
    // An entry that cannot be put into a message cannot have been signed either, so it gets the
    // same words as a signature that does not fit.
    if (!message) return err("签名与发布者公钥不符");
    // ECDSA works on a digest, so what gets verified is the SHA-256 of the message, not the
    // installer's own digest, which is just one line inside it.
    auto hash = system::sha256_begin();
    if (!hash) return err(hash_failure_text(hash.error()));
    if (const auto added = system::sha256_add(**hash, *message); !added) return err(hash_failure_text(added.error()));
    const auto message_digest = system::sha256_finish(**hash);
    if (!message_digest) return err(hash_failure_text(message_digest.error()));
    // Any one of the keys will do: while a key is replaced, builds carry both.
    std::optional<system::VerifyFailure> failure;
    for (const auto& blob : *blobs) {
        const auto outcome = system::verify_p256(blob, *message_digest, *raw);
        if (outcome) {
            if (*outcome) return true;
        } else if (!failure) {
            // A failed call for one key does not end the search, since another key may still
            // match. The first failure is kept and reported only if none does, ahead of the plain
            // mismatch text.
            failure = outcome.error();
        }
    }
    if (failure) return err(verify_failure_text(*failure));
    return err("签名与发布者公钥不符");
}

// Prepares the notes for an environment variable: line breaks become "\r\n", and text beyond
// wizard_notes_limit is cut and ended with "…". The limit counts UTF-16 units, as Windows does,
// while the input is UTF-8, so units is tracked apart from the byte index.
std::string wizard_notes(std::string_view notes) {
    std::string out;
    std::size_t units = 0;
    for (std::size_t i = 0; i < notes.size();) {
        if (notes[i] == '\r' || notes[i] == '\n') {
            // "\r\n" is taken as one break, and a lone "\r" or "\n" also counts as one, so "a\nb"
            // becomes "a\r\nb".
            i += notes.substr(i, 2) == "\r\n" ? std::size_t{2} : std::size_t{1};
            // A break takes two units and must leave one for "…". With a limit of 10, a break
            // after 7 units fits and makes 9, while after 8 the text is cut.
            if (units + 2 > wizard_notes_limit - 1) return out + "…";
            out += "\r\n";
            units += 2;
            continue;
        }
        const auto lead = static_cast<unsigned char>(notes[i]);
        // The first byte of a UTF-8 character gives its length: 0x41 means one byte, 0xC3 two,
        // 0xE4 three and 0xF0 four. Characters are copied whole, so a cut never falls inside one.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::size_t needs = length == 4 ? 2 : 1;  // beyond U+FFFF: a surrogate pair
        const bool last = i + length >= notes.size();
        // The final character may fill the last unit, as no "…" follows it; earlier ones must
        // leave that unit free. With a limit of 10 and 9 units used, a one-unit character fits
        // only if it ends the notes.
        if (units + needs > wizard_notes_limit - (last ? 0 : 1)) return out + "…";
        out.append(notes.substr(i, length));
        units += needs;
        i += length;
    }
    return out;
}

std::string program_label(const common::FolderProgram& program) {
    return program.exe_name + "（PID " + std::to_string(program.pid) + "）";
}

// open and wait failures are explained with the system's text and terminate with the bare code. A
// wait that ran out of time gets its own wording, as it is not a system error.
std::string stop_failure_text(std::string_view who, const common::StopFailure& failure) {
    const std::string name(who);
    switch (failure.step) {
        case common::StopStep::open: return "打开 " + name + "失败：" + common::win32_error_text(failure.error);
        case common::StopStep::terminate:
            return "结束 " + name + "失败（错误码 " + std::to_string(failure.error) + "）";
        case common::StopStep::wait: break;
    }
    if (failure.error == common::wait_timeout_error) return "等待 " + name + "退出超时";
    return "等待 " + name + "退出失败：" + common::win32_error_text(failure.error);
}

// Returns whether the pet itself was ended, which run needs to have it started again. Only a
// failed process listing is an error; a program that cannot be stopped gives a warning and the
// upgrade goes on.
Result<bool> stop_programs(const std::filesystem::path& directory) {
    const auto programs = common::programs_in_folder(stopped_programs, directory);
    if (!programs) return err("创建进程快照失败：" + programs.error());
    bool pet_stopped = false;
    for (const common::FolderProgram& program : *programs) {
        const std::string who = program_label(program);
        // stop_process is given the image path along with the process id, so a program whose path
        // could not be read is skipped.
        if (!program.image) {
            system::write_err("[警告] 读取 " + who + "的程序路径失败：" + program.image.error() + "\n");
            continue;
        }
        const auto stopped = common::stop_process(program.pid, *program.image, stop_wait);
        if (!stopped) {
            system::write_err("[警告] " + stop_failure_text(who, stopped.error()) + "\n");
            continue;
        }
        // Any outcome other than ended was not this program's doing, so it is neither announced
        // nor counted as stopping the pet.
        if (*stopped != common::Stopped::ended) continue;
        out("已结束进程 " + who + "\n");
        if (common::same_file_name(program.exe_name, "kirrin.exe")) pet_stopped = true;
    }
    return pet_stopped;
}

namespace {

// Downloaded into the temporary directory and checked; nothing stays behind when
// a check fails.
Result<std::filesystem::path> download_installer(const std::string& base, const std::string& version,
                                                 const SetupEntry& setup) {
    out("下载安装包 " + setup.name + " ...\n");
    const auto temp = system::temp_dir();
    if (!temp) return err("获取临时目录失败：" + temp.error());
    // Relies on run having passed the name through is_plain_file_name; that is what keeps the path
    // inside the temporary directory.
    const std::filesystem::path installer_path = *temp / common::path_from_utf8(setup.name);
    KIRRIN_TRY_ASSIGN(const Downloaded downloaded,
                      download_file(base + "/api/version/download/" + std::to_string(setup.id), installer_path));
    // Compares with the digest of the bytes received. download_file removes the file on its own
    // failures; from here on, each failing check has to do it.
    if (!digests_match(setup.sha256, downloaded.sha256)) {
        remove_quietly(installer_path);
        return err("安装包校验失败：期望 " + setup.sha256 + "，实际 " + downloaded.sha256 +
                   "（已删除临时文件，未启动安装）");
    }
    out("安装包下载完成，SHA-256 校验通过（" + std::to_string(downloaded.bytes) + " 字节）\n");

    // The server's digest only shows that the download is whole; the signature,
    // made with a key the server never holds, that this entry (version, name,
    // id and digest together) is the publisher's.
    const auto verified = verify_entry(common::update_public_keys(), version, setup, downloaded.sha256);
    if (!verified) {
        remove_quietly(installer_path);
        return err("安装包签名校验失败：" + verified.error() + "（已删除临时文件，未启动安装）");
    }
    // Without built-in keys the result is false, and no line about a signature is printed.
    if (*verified) out("安装包签名校验通过\n");
    return installer_path;
}

}  // namespace

// The order limits what a failure can disturb: everything that may fail over the network or in a
// check comes before any program is stopped, so up to then the user's programs keep running.
Result<void> run() {
    const auto exe = system::executable_path();
    if (!exe) return err("获取自身路径失败：" + exe.error());
    if (!exe->has_parent_path()) return err("自身路径无父目录");
    const std::filesystem::path program_dir = exe->parent_path();
    out("升级程序目录：" + common::path_text(program_dir) + "\n");

    const std::string installed = common::installed_version(program_dir, common::EmptyVersion::kept);
    out("当前版本：" + installed + "\n");

    out("正在查询最新版本 ...\n");
    const std::string base(common::update_base_url());
    KIRRIN_TRY_ASSIGN(const std::string body, http_get(base + std::string(common::latest_version_path)));
    const auto latest = parse_latest(body);
    if (!latest) return err("版本响应 JSON 解析失败：" + latest.error());

    // Compares the version texts as they are, so "1.4" and "1.4.0" count as different.
    if (latest->version == installed) {
        out("已是最新版本（" + installed + "），无需升级。\n");
        return {};
    }
    out("发现新版本：" + installed + " -> " + latest->version + "\n");
    if (latest->notes && !latest->notes->empty()) out("更新说明：" + *latest->notes + "\n");
    if (!latest->setup) return err("版本 " + latest->version + " 尚未发布安装包");
    const SetupEntry& setup = *latest->setup;
    // Has to come before the download, which uses the name as part of a path. The name is quoted
    // with escapes, so control characters from the server do not reach the console raw.
    if (!is_plain_file_name(setup.name)) return err("响应中的文件名非法：" + quoted_literal(setup.name));

    KIRRIN_TRY_ASSIGN(const std::filesystem::path installer_path, download_installer(base, latest->version, setup));
    KIRRIN_TRY_ASSIGN(const bool pet_stopped, stop_programs(program_dir));
    system::pause(pause_before_installer);

    out("正在启动安装向导，请按提示完成安装 ...\n");
    // Set or removed, whatever came down from the program that started this one
    // (a pet that an installer started again carries the installer's).
    system::set_environment(restart_pet_variable, pet_stopped ? "1" : "");
    // The installer inherits this process's environment as it is at the start, so these values
    // have to be in place before start_detached.
    system::set_environment(update_from_variable, installed);
    system::set_environment(update_to_variable, latest->version);
    // Missing notes become empty text, which removes the variable, so notes left by an earlier
    // upgrade are not passed on.
    system::set_environment(update_notes_variable, wizard_notes(latest->notes.value_or("")));
    if (const common::SystemStatus started = common::start_detached(installer_path, program_dir,
                                                                    common::ConsoleWindow::shown);
        !started) {
        // The old version is still installed: the user keeps the pet.
        if (pet_stopped)
            (void)common::start_detached(program_dir / "kirrin.exe", program_dir, common::ConsoleWindow::shown);
        // Uses the error of the installer's start; whether the pet could be started again does not
        // change the message.
        return err("启动 " + common::path_text(installer_path) + " 失败：" + common::win32_error_text(started.error()));
    }
    out("升级程序退出，安装向导将继续完成后续安装。\n");
    return {};
}

// Prepares the console before anything is printed, since all messages are UTF-8. Being up to date
// already is a success as well and gives 0; every error from run is printed once here and gives 1.
int main_program() {
    system::prepare_console();
    if (const auto done = run(); !done) {
        system::write_err("[错误] 升级失败：" + done.error() + "\n");
        return 1;
    }
    return 0;
}

}  // namespace upgrade
