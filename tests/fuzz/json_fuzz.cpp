// Whatever the reader accepts must come back unchanged through both writers;
// whatever it refuses must be refused with a position inside the text.

#include "common/json_record.h"
#include "common/json_value.h"
#include "common/json_writer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace json = common::json;

namespace {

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

common::Result<void> read_into(json::Reader& r, Entry& e) {
    return json::read_record(r, "struct Entry",
                             {json::required("file", e.file), json::optional("loop", e.loop),
                              json::optional("next", e.next), json::optional("count", e.count),
                              json::optional("fps", e.fps)});
}

common::Result<void> read_into(json::Reader& r, Root& root) {
    return json::read_record(r, "struct Root",
                             {json::required("root_action", root.root_action), json::required("actions", root.actions),
                              json::optional("extra", root.extra), json::optional("id", root.id)});
}

void check_position(std::string_view text, const std::string& error) {
    const auto at = error.rfind(" at line ");
    const auto column_at = error.rfind(" column ");
    if (at == std::string::npos || column_at == std::string::npos || column_at < at) std::abort();
    const unsigned long line = std::strtoul(error.c_str() + at + 9, nullptr, 10);
    const unsigned long column = std::strtoul(error.c_str() + column_at + 8, nullptr, 10);
    unsigned long current_line = 1;
    unsigned long characters = 0;
    unsigned long line_characters = 0;
    for (const char c : text) {
        if (c == '\n') {
            if (current_line == line) line_characters = characters;
            ++current_line;
            characters = 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            ++characters;
        }
    }
    if (current_line == line) line_characters = characters;
    if (line < 1 || line > current_line || column > line_characters) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = json::parse(text);
    if (value.ok()) {
        const std::string canonical = json::write_compact(*value, json::KeyOrder::sorted);
        for (const std::string& written : {json::write_compact(*value), json::write_indented(*value)}) {
            const auto again = json::parse(written);
            if (!again.ok() || json::write_compact(*again, json::KeyOrder::sorted) != canonical) std::abort();
        }
    } else {
        check_position(text, value.error());
    }
    const auto record = json::read_document<Root>(text);
    if (!record.ok()) check_position(text, record.error());
    return 0;
}
