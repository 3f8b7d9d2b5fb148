/*
 * Loads a character's JSON description and accepts it only when its id, name and preview pass the
 * checks. read_character fetches the text from the folder and parse_character checks the encoding,
 * decodes the record and then tests the fields. The id returned is the normalised one, which may
 * differ from what the file says. Failures are returned as messages that mention character.json.
 */
#include "kirrin/character.h"

#include <array>

#include "common/file_io.h"
#include "common/json_record.h"
#include "common/text.h"
#include "kirrin/zip_reader.h"

namespace kirrin {

namespace json = common::json;

namespace {

// Names Windows reserves for devices. They are in lower case because sanitise_id compares after
// lowering, and only a whole id matches: "con" is refused, "con-1" is not.
constexpr std::array<std::string_view, 22> DEVICE_NAMES = {"con",  "prn",  "aux",  "nul",  "com1", "com2",
                                                           "com3", "com4", "com5", "com6", "com7", "com8",
                                                           "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5",
                                                           "lpt6", "lpt7", "lpt8", "lpt9"};

// Five characters at least, so a bare ".png" fails; "A.PNG" passes, as ASCII case is ignored.
bool ends_with_png(std::string_view name) {
    if (name.size() < 5) return false;
    std::string tail(name.substr(name.size() - 4));
    for (char& c : tail) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return tail == ".png";
}

}  // namespace

// Lowers ASCII letters and turns each run of other characters, including non-ASCII bytes, into one
// hyphen when a kept character follows: "My Cat!" becomes "my-cat". Hyphens already there are
// kept, so "a - b" becomes "a---b".
std::optional<std::string> sanitise_id(std::string_view id) {
    std::string out;
    bool gap = false;
    for (const char c : id) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        const bool upper = c >= 'A' && c <= 'Z';
        if (letter || upper) {
            if (gap && !out.empty()) out += '-';
            gap = false;
            out += upper ? static_cast<char>(c - 'A' + 'a') : c;
        } else {
            gap = true;
        }
    }
    const std::size_t first = out.find_first_not_of('-');
    // Covers both an id with no usable character and one made only of hyphens.
    if (first == std::string::npos) return std::nullopt;
    out = out.substr(first, out.find_last_not_of('-') - first + 1);
    // Measured after trimming, so outer hyphens do not count; a longer id is refused, not cut, as
    // cutting could make two ids equal.
    if (out.size() > MAX_ID_LENGTH || out == DEFAULT_CHARACTER) return std::nullopt;
    for (const std::string_view device : DEVICE_NAMES) {
        if (out == device) return std::nullopt;
    }
    return out;
}

common::Result<void> read_into(json::Reader& r, CharacterInfo& c) {
    return json::read_record(r, "struct CharacterInfo",
                             {json::required("id", c.id), json::required("name", c.name),
                              json::required("author", c.author), json::required("version", c.version),
                              json::required("description", c.description), json::required("preview", c.preview),
                              json::optional("licence", c.licence)});
}

common::Result<CharacterInfo> parse_character(std::string_view text) {
    if (!common::is_valid_utf8(text)) return common::err("character.json：不是有效的 UTF-8 文本");
    common::Result<CharacterInfo> parsed = json::read_document<CharacterInfo>(text);
    if (!parsed) return common::err("character.json：" + parsed.error());
    CharacterInfo info = std::move(parsed).value();
    // The exact default id skips sanitise_id, which would refuse it; a variant that only becomes
    // the default when normalised is still refused.
    if (info.id != DEFAULT_CHARACTER) {
        const std::optional<std::string> id = sanitise_id(info.id);
        if (!id) return common::err("character.json：id「" + info.id + "」不能用作角色名（不能为空或 default）");
        info.id = *id;
    }
    if (info.name.empty()) return common::err("character.json：name 不能为空");
    // The separate '/' test keeps the preview directly in the character's folder, even if
    // plain_relative_name accepts a path with subfolders.
    if (info.preview.find('/') != std::string::npos || !plain_relative_name(info.preview) ||
        !ends_with_png(info.preview)) {
        return common::err("character.json：preview「" + info.preview + "」须是角色文件夹中的 .png 文件名");
    }
    return info;
}

common::Result<CharacterInfo> read_character(const std::filesystem::path& folder) {
    common::Result<std::string> text = common::read_file(folder / CHARACTER_FILE);
    if (!text) return common::err("无法读取 character.json：" + text.error());
    return parse_character(*text);
}

}  // namespace kirrin
