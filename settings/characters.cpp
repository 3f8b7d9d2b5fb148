/*
 * Answers the page about characters in JSON text and carries out its changes through the kirrin
 * library functions. Both ways of installing meet in one helper that takes the archive's bytes:
 * one reads them from disk, the other decodes them from base64. Which character is chosen is read
 * from the written value at each use and not kept here. The one piece of state is the path the
 * program was started with, and the script text stays empty until that has been set.
 */
#include "settings/characters.h"

#include <algorithm>

#include "common/file_io.h"
#include "common/json_writer.h"
#include "common/path_text.h"
#include "kirrin/character.h"
#include "kirrin/choice.h"
#include "kirrin/library.h"
#include "kirrin/package.h"
#include "kirrin/switching.h"

namespace settings {

namespace json = common::json;

namespace {

constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The one slot of the program: what it was started with.
std::optional<std::filesystem::path> OPENED_PACKAGE;

std::string chosen() { return kirrin::read_character_choice().value_or(std::string(kirrin::DEFAULT_CHARACTER)); }

// A preview that is missing, unreadable or over the size limit gives an empty address, so one bad
// picture does not fail the whole list.
std::string preview_address(const kirrin::InstalledCharacter& c) {
    if (c.info.preview.empty()) return "";
    const common::Result<std::string> bytes = common::read_file(c.folder / common::path_from_utf8(c.info.preview));
    if (!bytes || bytes->size() > kirrin::MAX_PREVIEW_BYTES) return "";
    return "data:image/png;base64," + to_base64(*bytes);
}

void write_optional(json::Writer& w, const std::optional<std::string>& text) {
    if (text) {
        w.string(*text);
    } else {
        w.null();
    }
}

// The pet reads its character again when the value is written, even unchanged.
void rechoose_if_chosen(const std::string& id) {
    if (chosen() == id) kirrin::write_character_choice(id);
}

common::Result<std::string> install(std::string_view archive, bool replace) {
    KIRRIN_TRY_ASSIGN(const kirrin::InstallOutcome outcome, kirrin::install_archive(archive, replace));
    if (outcome.installed) rechoose_if_chosen(outcome.info.id);
    json::Writer w;
    w.begin_object();
    w.key("installed");
    w.boolean(outcome.installed);
    w.key("id");
    w.string(outcome.info.id);
    w.key("name");
    w.string(outcome.info.name);
    w.key("version");
    w.string(outcome.info.version);
    w.key("existing");
    // Once installed, this is null whatever the outcome carries, so a non-null value tells the
    // page that nothing was replaced.
    if (outcome.existing && !outcome.installed) {
        w.begin_object();
        w.key("name");
        w.string(outcome.existing->name);
        w.key("version");
        w.string(outcome.existing->version);
        w.end_object();
    } else {
        w.null();
    }
    w.end_object();
    return w.take();
}

common::Err refused(const std::string& why) { return common::err("无法安装：" + why); }

}  // namespace

std::string list_characters() {
    const std::string wanted = chosen();
    std::optional<std::string> problem;
    std::string playing = wanted;
    // The default is not opened on trial: it is itself the fallback, so there is nothing else to
    // name.
    if (wanted != kirrin::DEFAULT_CHARACTER) {
        if (auto opened = kirrin::open_character(wanted, std::nullopt); !opened) {
            problem = kirrin::failure_text(wanted, opened.error()) + " 桌宠已改用默认角色。";
            playing = std::string(kirrin::DEFAULT_CHARACTER);
        }
    }
    json::Writer w;
    w.begin_object();
    w.key("chosen");
    w.string(wanted);
    w.key("current");
    w.string(playing);
    w.key("problem");
    write_optional(w, problem);
    w.key("size");
    w.unsigned_integer(kirrin::usable_size(kirrin::read_size_choice()));
    w.key("characters");
    w.begin_array();
    for (const kirrin::InstalledCharacter& c : kirrin::installed_characters()) {
        w.begin_object();
        w.key("id");
        w.string(c.info.id);
        w.key("name");
        w.string(c.info.name);
        w.key("author");
        w.string(c.info.author);
        w.key("version");
        w.string(c.info.version);
        w.key("description");
        w.string(c.info.description);
        w.key("licence");
        write_optional(w, c.info.licence);
        w.key("preview");
        w.string(preview_address(c));
        w.key("removable");
        w.boolean(c.info.id != kirrin::DEFAULT_CHARACTER);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return w.take();
}

common::Result<void> choose_character(std::string_view id) {
    if (id != kirrin::DEFAULT_CHARACTER && !kirrin::find_installed(id)) {
        return common::err("没有安装角色「" + std::string(id) + "」");
    }
    // The default skips the lookup above but not this trial. The write comes last, so a refusal
    // leaves the old choice.
    if (auto opened = kirrin::open_character(id, std::nullopt); !opened) {
        return common::err(kirrin::failure_text(id, opened.error()));
    }
    if (!kirrin::write_character_choice(id))
        return common::err("无法写入注册表 HKCU\\Software\\Kirrin 的 Character 值");
    return {};
}

common::Result<void> choose_size(std::uint32_t percent) {
    if (std::find(kirrin::SIZES.begin(), kirrin::SIZES.end(), percent) == kirrin::SIZES.end()) {
        return common::err("没有 " + std::to_string(percent) + "% 这个大小");
    }
    if (!kirrin::write_size_choice(percent)) return common::err("无法写入注册表 HKCU\\Software\\Kirrin 的 Size 值");
    return {};
}

common::Result<std::string> install_character_file(const std::filesystem::path& path, bool replace) {
    common::Result<std::string> bytes = common::read_file(path);
    if (!bytes) return refused("无法读取 " + common::path_text(path) + "：" + bytes.error());
    common::Result<std::string> installed = install(*bytes, replace);
    if (!installed) return refused(installed.error());
    return installed;
}

common::Result<std::string> install_character_data(std::string_view base64, bool replace) {
    // Judged before decoding, so oversized text costs no second buffer. Four characters count as
    // three bytes, up to two too many because of padding, hence the slack: ten bytes take 16
    // characters, counted as 12.
    if (base64.size() / 4 * 3 > kirrin::MAX_PACKAGE_BYTES + 3) {
        return refused("文件大于 " + std::to_string(kirrin::MAX_PACKAGE_BYTES / (1024 * 1024)) + " MB");
    }
    const std::optional<std::string> bytes = from_base64(base64);
    if (!bytes) return refused("页面传来的文件内容已损坏");
    common::Result<std::string> installed = install(*bytes, replace);
    if (!installed) return refused(installed.error());
    return installed;
}

common::Result<void> remove_character(std::string_view id) {
    // The choice moves to the default before the files go, so it does not name a removed
    // character; if that write fails, nothing is removed. Should the removal fail afterwards, the
    // default stays chosen.
    if (id != kirrin::DEFAULT_CHARACTER && chosen() == id) {
        if (!kirrin::write_character_choice(kirrin::DEFAULT_CHARACTER)) {
            return common::err("无法写入注册表 HKCU\\Software\\Kirrin 的 Character 值");
        }
    }
    return kirrin::remove_character(id);
}

void set_opened_package(std::filesystem::path path) { OPENED_PACKAGE = std::move(path); }

std::string opened_package_script() {
    if (!OPENED_PACKAGE) return "";
    json::Writer w;
    // Written as a JSON string so that quotes and a Windows path's backslashes are escaped inside
    // the script.
    w.string(common::path_text(*OPENED_PACKAGE));
    return "window.__kirrinOpenedPackage = " + w.take() + ";";
}

std::optional<std::string> from_base64(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            ++padding;
            continue;
        }
        const std::size_t at = ALPHABET.find(c);
        if (at == std::string_view::npos || padding > 0) return std::nullopt;
        // Each character adds six bits, and four make three bytes: "TWFu" is 19, 22, 5, 46, which
        // gives 0x4D616E, "Man".
        bits = (bits << 6) | static_cast<std::uint32_t>(at);
        if (++count == 4) {
            out += static_cast<char>((bits >> 16) & 0xff);
            out += static_cast<char>((bits >> 8) & 0xff);
            out += static_cast<char>(bits & 0xff);
            bits = 0;
            count = 0;
        }
    }
    // One left-over character holds six bits, too few for a byte. Two need two '=' and three need
    // one, so that the group comes to four.
    if (count == 1 || padding > 2 || (count != 0 && static_cast<std::size_t>(count) + padding != 4)) {
        return std::nullopt;
    }
    // Twelve bits hold one byte and four spare bits, which are dropped: "TQ==" gives 1232, shifted
    // to 77, "M".
    if (count == 2) out += static_cast<char>((bits >> 4) & 0xff);
    if (count == 3) {
        out += static_cast<char>((bits >> 10) & 0xff);
        out += static_cast<char>((bits >> 2) & 0xff);
    }
    return out;
}

std::string to_base64(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // Absent bytes count as zero. The cast keeps a char above 0x7f from turning negative
            // and setting the higher bits of v.
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            // n bytes need n + 1 characters and the rest is '=': for "M", v is 0x4D0000, giving
            // 'T', 'Q' and two '='.
            out += k <= n ? ALPHABET[(v >> (18 - 6 * k)) & 0x3f] : '=';
        }
    }
    return out;
}

}  // namespace settings
