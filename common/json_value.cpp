/*
 * Builds, searches and compares JSON values held as a tree. parse sets up a reader and calls
 * read_value, which peeks at the next kind and either reads a scalar or hands over to read_array
 * or read_object; these call read_value for each child, so the recursion follows the nesting of
 * the text. Integers pass through set_integer, which settles the alternative they are stored in.
 */
#include "common/json_value.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace common::json {

// The variant's first alternative is nullptr_t, so a default Value is null.
Value::Value() = default;
Value::Value(std::nullptr_t) {}
Value::Value(bool value) : data(value) {}
Value::Value(double value) : data(value) {}
Value::Value(std::string value) : data(std::move(value)) {}
Value::Value(std::string_view value) : data(std::string(value)) {}
// Without this overload a string literal would convert to bool and be stored as true. The pointer
// must not be null.
Value::Value(const char* value) : data(std::string(value)) {}
Value::Value(Array value) : data(std::move(value)) {}
Value::Value(Object value) : data(std::move(value)) {}

void Value::set_integer(std::int64_t value) {
    // Value(5) from a signed int lands in the unsigned alternative, just as a 5 read from text
    // does; only negatives stay signed.
    if (value < 0) {
        data = value;
    } else {
        data = static_cast<std::uint64_t>(value);
    }
}

void Value::set_integer(std::uint64_t value) { data = value; }

const Value* Value::find(std::string_view key) const {
    const auto* object = get_if<Object>();
    if (object == nullptr) return nullptr;
    for (const Member& member : *object) {
        if (member.key == key) return &member.value;
    }
    return nullptr;
}

// as_const selects the const overload; without it this function would call itself forever. Casting
// const away is valid because this object is not const.
Value* Value::find(std::string_view key) { return const_cast<Value*>(std::as_const(*this).find(key)); }

bool operator==(const Value& a, const Value& b) {
    const auto* au = a.get_if<std::uint64_t>();
    const auto* ai = a.get_if<std::int64_t>();
    const auto* bu = b.get_if<std::uint64_t>();
    const auto* bi = b.get_if<std::int64_t>();
    if ((au || ai) && (bu || bi)) {
        if (au && bu) return *au == *bu;
        if (ai && bi) return *ai == *bi;
        // One side is signed and the other unsigned. The sign test comes before the cast, since -1
        // would otherwise wrap and equal 18446744073709551615.
        const std::int64_t negative = ai ? *ai : *bi;
        const std::uint64_t other = au ? *au : *bu;
        return negative >= 0 && static_cast<std::uint64_t>(negative) == other;
    }
    // Different alternatives are unequal here. Arrays and objects compare in order, so two objects
    // with the same members in another order differ.
    return a.data == b.data;
}

void insert_or_assign(Object& object, std::string key, Value value) {
    for (Member& member : object) {
        if (member.key == key) {
            member.value = std::move(value);
            return;
        }
    }
    object.push_back({std::move(key), std::move(value)});
}

namespace {

Result<Value> read_array(Reader& reader) {
    KIRRIN_TRY(reader.begin_array());
    Array array;
    for (;;) {
        KIRRIN_TRY_ASSIGN(const bool more, reader.next_element());
        if (!more) return Value{std::move(array)};
        KIRRIN_TRY_ASSIGN(Value element, read_value(reader));
        array.push_back(std::move(element));
    }
}

Result<Value> read_object(Reader& reader) {
    KIRRIN_TRY(reader.begin_object());
    Object object;
    // Finds repeated keys without a quadratic search in large objects.
    std::unordered_map<std::string, std::size_t> index;
    for (;;) {
        KIRRIN_TRY_ASSIGN(std::optional<std::string> key, reader.next_key());
        if (!key) return Value{std::move(object)};
        KIRRIN_TRY_ASSIGN(Value member, read_value(reader));
        // The key is passed as an lvalue and copied, so it is still whole for the move below. For
        // {"a":1,"b":2,"a":3} the index holds a at 0 and b at 1; the third member finds 0 and the
        // result is a:3, b:2.
        const auto [at, added] = index.try_emplace(*key, object.size());
        if (added) {
            object.push_back({std::move(*key), std::move(member)});
        } else {
            object[at->second].value = std::move(member);
        }
    }
}

}  // namespace

Result<Value> read_value(Reader& reader) {
    // Peeking consumes nothing, so each case still has to read its value, null included.
    KIRRIN_TRY_ASSIGN(const Kind kind, reader.peek());
    switch (kind) {
        case Kind::null: {
            KIRRIN_TRY(reader.skip_null());
            return Value{};
        }
        case Kind::boolean: {
            KIRRIN_TRY_ASSIGN(const bool value, reader.read_bool());
            return Value{value};
        }
        case Kind::number: {
            KIRRIN_TRY_ASSIGN(const Number number, reader.read_number("a number"));
            return std::visit([](auto n) { return Value{n}; }, number);
        }
        case Kind::string: {
            KIRRIN_TRY_ASSIGN(std::string text, reader.read_string());
            return Value{std::move(text)};
        }
        case Kind::array: return read_array(reader);
        case Kind::object: return read_object(reader);
    }
    return Value{};
}

Result<void> read_into(Reader& reader, Value& value) {
    KIRRIN_TRY_ASSIGN(value, read_value(reader));
    return {};
}

Result<Value> parse(std::string_view text) {
    Reader reader(text);
    auto value = read_value(reader);
    // Returned before finish is called, so the value's own error is the one reported.
    if (!value) return value;
    KIRRIN_TRY(reader.finish());
    return value;
}

}  // namespace common::json
