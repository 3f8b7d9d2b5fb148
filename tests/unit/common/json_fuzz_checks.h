#pragma once
// What any text must satisfy, for the fuzz test in ctest and the libFuzzer target
// (tests/fuzz): whatever the reader accepts comes back unchanged through both
// writers; whatever it refuses is refused at a position inside the text, as a
// record reader too. Each check returns what went wrong, or nothing.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_record.h"
#include "common/json_value.h"
#include "common/json_writer.h"

namespace json_fuzz {

namespace json = common::json;

struct Entry {
    std::string file;
    bool loop = false;
    std::optional<std::string> next;
    std::optional<std::uint32_t> count;
    std::optional<double> fps;
};

struct Root {
    std::string root_action;
    std::map<std::string, Entry> actions;
    std::vector<json::Value> extra;
    std::optional<std::int64_t> id;
};

inline common::Result<void> read_into(json::Reader& r, Entry& e) {
    return json::read_record(r, "struct Entry",
                             {json::required("file", e.file), json::optional("loop", e.loop),
                              json::optional("next", e.next), json::optional("count", e.count),
                              json::optional("fps", e.fps)});
}

inline common::Result<void> read_into(json::Reader& r, Root& root) {
    return json::read_record(r, "struct Root",
                             {json::required("root_action", root.root_action), json::required("actions", root.actions),
                              json::optional("extra", root.extra), json::optional("id", root.id)});
}

// The error ends in " at line L column C", naming a line of the text and a
// column (in characters) within it.
inline std::optional<std::string> position_problem(std::string_view text, const std::string& error) {
    const std::size_t at = error.rfind(" at line ");
    const std::size_t column_at = error.rfind(" column ");
    if (at == std::string::npos || column_at == std::string::npos || column_at < at) {
        return "no position: " + error;
    }
    const unsigned long line = std::strtoul(error.c_str() + at + 9, nullptr, 10);
    const unsigned long column = std::strtoul(error.c_str() + column_at + 8, nullptr, 10);
    std::vector<unsigned long> characters_per_line{0};
    for (const char c : text) {
        if (c == '\n') {
            characters_per_line.push_back(0);
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++characters_per_line.back();
        }
    }
    if (line < 1 || line > characters_per_line.size() || column > characters_per_line[line - 1]) {
        return "position outside the text: " + error;
    }
    return std::nullopt;
}

inline std::optional<std::string> problem(std::string_view text) {
    const auto value = json::parse(text);
    if (value.ok()) {
        const std::string canonical = json::write_compact(*value, json::KeyOrder::sorted);
        for (const std::string& written : {json::write_compact(*value), json::write_indented(*value),
                                           json::write_compact(*value, json::KeyOrder::sorted)}) {
            const auto again = json::parse(written);
            if (!again.ok()) return "written text not read back: " + written + "\n" + again.error();
            if (json::write_compact(*again, json::KeyOrder::sorted) != canonical) {
                return "written text reads as another value: " + written;
            }
        }
    } else if (auto wrong = position_problem(text, value.error())) {
        return wrong;
    }
    const auto record = json::read_document<Root>(text);
    if (!record.ok()) return position_problem(text, record.error());
    return std::nullopt;
}

}  // namespace json_fuzz
