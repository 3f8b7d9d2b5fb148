#pragma once
// The settings program's reading and writing of mappings.json. Its records are
// narrower than the pet's: a save keeps what a page edits and the frame rates the
// pet plays at, and drops any other key of the root or of an action entry; event
// entries are kept whole because only their names matter here.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_value.h"
#include "common/result.h"

namespace settings {

struct ActionDef {
    std::string file;
    bool loop = false;
    std::optional<std::string> next;
    std::optional<std::string> walk;
    // As written: 15 stays 15, 14.6667 stays 14.6667.
    std::optional<common::json::Number> fps;
};

std::string default_edge();

struct Rule {
    std::string event;
    std::string edge = default_edge();
    std::string from;
    std::string play;
};

// Maps order their names byte by byte, which is also the order they are written in.
struct Mappings {
    std::string root_action;
    std::optional<common::json::Number> fps;
    std::map<std::string, ActionDef> actions;
    std::map<std::string, common::json::Value> events;
    std::vector<Rule> rules;
};

// The chosen character's mappings.json: the library folder's of the character
// chosen under HKCU\Software\Kirrin when it is installed, otherwise the one
// beside the executable (the default character's).
std::filesystem::path mappings_path();

// Every rule must name an existing event and actions and a valid edge; the first
// failing rule's first failing check is the message.
common::Result<void> validate(const Mappings& mappings);

// "JSON 解析失败：{reader's description}" when the text does not fit the records.
common::Result<Mappings> parse_mappings(std::string_view text);

// As the command layer answers it: compact, keys in record order.
std::string render_compact(const Mappings& mappings);
// As the file is written: indented by two spaces, no final line break.
std::string render_indented(const Mappings& mappings);

// The file beside the executable, or the built-in default when there is none
// (nothing is written then).
common::Result<Mappings> load_mappings();
// Parses and validates text, then replaces the file with its indented rendering.
common::Result<void> save_mappings(std::string_view text);

}  // namespace settings
