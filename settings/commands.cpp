/*
 * Turns a command name and its JSON arguments into a call of the matching settings function, and
 * the answer into JSON text. Control runs down a chain of name tests; a branch that takes
 * arguments fetches and checks them first, then calls, then words the result. Failures leave as
 * the error text, except in the commands that answer with a success-and-message record: there a
 * failed operation is an ordinary answer.
 */
#include "settings/commands.h"

#include <array>
#include <cstdint>

#include "common/path_text.h"

#include "settings/autostart.h"
#include "settings/characters.h"
#include "settings/mappings_io.h"
#include "settings/restart.h"
#include "settings/update.h"

namespace settings {

namespace json = common::json;

namespace {

// Kept apart from the chain in dispatch(), which does not consult it: a new command needs an entry
// here, a branch there and a larger array size.
constexpr std::array<std::string_view, 13> NAMES = {"load_mappings",   "save_mappings",     "get_autostart",
                                                    "set_autostart",   "check_update",      "run_update",
                                                    "restart_pet",     "list_characters",   "choose_character",
                                                    "choose_size",     "install_character", "install_character_file",
                                                    "remove_character"};

// The words of the reader's type errors, for a value already read.
std::string describe_value(const json::Value& value) {
    // Numbers go back into json::Number whichever of the three types they were held as, so
    // json::describe words them all alike.
    struct Visit {
        std::string operator()(std::nullptr_t) const { return "null"; }
        std::string operator()(bool b) const { return b ? "boolean `true`" : "boolean `false`"; }
        std::string operator()(std::uint64_t u) const { return json::describe(json::Number(u)); }
        std::string operator()(std::int64_t i) const { return json::describe(json::Number(i)); }
        std::string operator()(double d) const { return json::describe(json::Number(d)); }
        std::string operator()(const std::string& s) const { return json::describe_string(s); }
        std::string operator()(const json::Array&) const { return "sequence"; }
        std::string operator()(const json::Object&) const { return "map"; }
    };
    return std::visit(Visit{}, value.data);
}

// For choose_size with a too large percent: "invalid args `percent` for command `choose_size`: out
// of range for u32".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view why) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(why);
}

// The argument's value of that JSON kind, or the layer's message naming command and key.
template <class T>
common::Result<const T*> argument(std::string_view command, const json::Value& arguments, std::string_view key,
                                  std::string_view expected) {
    const json::Value* value = arguments.find(key);
    if (value == nullptr) {
        return common::err(invalid_args(command, key, "missing required key " + std::string(key)));
    }
    // A value of another kind is refused, not converted: a string such as "true" does not pass for
    // a boolean.
    const T* typed = value->get_if<T>();
    if (typed == nullptr) {
        return common::err(
            invalid_args(command, key,
                         "invalid type: " + describe_value(*value) + ", expected " + std::string(expected)));
    }
    // Points into the caller's arguments, so it holds just as long as they live.
    return typed;
}

}  // namespace

std::span<const std::string_view> command_names() { return NAMES; }

common::Result<std::string> dispatch(std::string_view name, const json::Value& arguments) {
    if (name == "load_mappings") {
        KIRRIN_TRY_ASSIGN(const Mappings mappings, load_mappings());
        return render_compact(mappings);
    }
    if (name == "save_mappings") {
        KIRRIN_TRY_ASSIGN(const std::string* text, argument<std::string>(name, arguments, "json", "a string"));
        // The mappings arrive as JSON text inside a JSON string, so save_mappings() parses them
        // separately from the arguments around them.
        KIRRIN_TRY(save_mappings(*text));
        // The JSON text for a command that has nothing to tell beyond its success.
        return std::string("null");
    }
    if (name == "get_autostart") return std::string(get_autostart() ? "true" : "false");
    if (name == "set_autostart") {
        KIRRIN_TRY_ASSIGN(const bool* enable, argument<bool>(name, arguments, "enable", "a boolean"));
        return to_json(set_autostart(*enable));
    }
    if (name == "check_update") return to_json(check_update());
    if (name == "run_update") return to_json(run_update());
    if (name == "restart_pet") {
        KIRRIN_TRY_ASSIGN(const bool was_running, restart_pet());
        return std::string(was_running ? "true" : "false");
    }
    if (name == "list_characters") return list_characters();
    if (name == "choose_character") {
        KIRRIN_TRY_ASSIGN(const std::string* id, argument<std::string>(name, arguments, "id", "a string"));
        KIRRIN_TRY(choose_character(*id));
        return std::string("null");
    }
    if (name == "choose_size") {
        KIRRIN_TRY_ASSIGN(const std::uint64_t* percent, argument<std::uint64_t>(name, arguments, "percent", "u32"));
        // Checked before the narrowing cast, which would keep the low 32 bits: 4294967396 would
        // arrive as 100.
        if (*percent > UINT32_MAX) return common::err(invalid_args(name, "percent", "out of range for u32"));
        KIRRIN_TRY(choose_size(static_cast<std::uint32_t>(*percent)));
        return std::string("null");
    }
    if (name == "install_character" || name == "install_character_file") {
        // The two installs differ in the key their text comes under and in what it means: a path,
        // or the package in base64.
        const bool from_file = name == "install_character_file";
        KIRRIN_TRY_ASSIGN(const std::string* text,
                          argument<std::string>(name, arguments, from_file ? "path" : "data", "a string"));
        KIRRIN_TRY_ASSIGN(const bool* replace, argument<bool>(name, arguments, "replace", "a boolean"));
        if (from_file) return install_character_file(common::path_from_utf8(*text), *replace);
        return install_character_data(*text, *replace);
    }
    if (name == "remove_character") {
        KIRRIN_TRY_ASSIGN(const std::string* id, argument<std::string>(name, arguments, "id", "a string"));
        KIRRIN_TRY(remove_character(*id));
        return std::string("null");
    }
    return common::err("command " + std::string(name) + " not found");
}

}  // namespace settings
