#pragma once
// The pet's behaviour configuration (mappings.json): its records, where the
// character's files are found, and reading them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/json_value.h"
#include "common/result.h"

namespace kirrin {

struct ActionDef {
    std::string file;
    bool loop = false;
    std::optional<std::string> next;
    std::optional<std::string> walk;
    std::optional<double> fps;
};

struct EventDef {
    std::string type;
    std::optional<std::uint32_t> count;
    // Every other key of the entry as written (a key given twice: the later):
    // notes, and the settings of the event types that have some (event_types.h).
    // Whatever they hold, the file loads as it would without them.
    common::json::Object settings{};
};

struct Rule {
    std::string event;
    std::string edge;
    std::string from;
    std::string play;
};

struct Mappings {
    std::string root_action;
    std::optional<double> fps;
    std::unordered_map<std::string, ActionDef> actions;
    std::unordered_map<std::string, EventDef> events;
    std::vector<Rule> rules;
};

inline constexpr double DEFAULT_FPS = 24.0;

// The entry next to the executable when there is one, otherwise name unchanged.
std::filesystem::path resolve_file(const std::filesystem::path& name);
// The same with a character's folder in the installation folder's place.
std::filesystem::path resolve_file_in(const std::filesystem::path& folder, const std::filesystem::path& name);
// assets/<file>_hevc.h265, not resolved.
std::filesystem::path clip_relative_path(std::string_view file);
// assets/<file>_hevc.h265, resolved.
std::filesystem::path action_video_path(std::string_view file);

common::Result<Mappings> load_mappings();
// The same from a given file.
common::Result<Mappings> load_mappings_from(const std::filesystem::path& path);
// The read step alone: the file's text, worded as load_mappings_from words a
// file that cannot be read or is not UTF-8.
common::Result<std::string> read_mappings_text(const std::filesystem::path& path);
// The parse step alone; display_path names the file inside the message.
common::Result<Mappings> parse_mappings(std::string_view text, std::string_view display_path);

// The action's own rate, else the file's, else the default.
double fps_for(const Mappings& mappings, std::string_view name);

}  // namespace kirrin
