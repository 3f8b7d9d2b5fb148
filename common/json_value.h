#pragma once
// A JSON value held whole: for documents read without a record of their own and
// for parts of a record that are kept as they are.

#include "common/json_reader.h"
#include "common/result.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace common::json {

struct Value;
struct Member;
using Array = std::vector<Value>;
// Members in the order they were read or added; keys are unique when read.
using Object = std::vector<Member>;

struct Value {
    // Integers keep the reader's convention: signed only when negative.
    std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data;

    Value();
    Value(std::nullptr_t);
    Value(bool value);
    template <std::integral I>
        requires(!std::same_as<I, bool>)
    Value(I value) {
        if constexpr (std::signed_integral<I>) {
            set_integer(static_cast<std::int64_t>(value));
        } else {
            set_integer(static_cast<std::uint64_t>(value));
        }
    }
    Value(double value);
    Value(std::string value);
    Value(std::string_view value);
    Value(const char* value);
    Value(Array value);
    Value(Object value);

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(data); }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&data);
    }
    template <class T>
    T* get_if() {
        return std::get_if<T>(&data);
    }

    // The member's value in an object; null when this is no object or has no such key.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);

    // Integers compare by their value whichever way they are stored; an integer
    // never equals a float (3 and 3.0 differ).
    friend bool operator==(const Value& a, const Value& b);

private:
    // Out of line: the variant cannot be assigned before Member is complete.
    void set_integer(std::int64_t value);
    void set_integer(std::uint64_t value);
};

struct Member {
    std::string key;
    Value value;

    friend bool operator==(const Member& a, const Member& b) = default;
};

// Replaces the value of an existing key in place, or appends the member.
void insert_or_assign(Object& object, std::string key, Value value);

// One value of any kind from the reader; an object's repeated key keeps the
// later value at the first one's place.
Result<void> read_into(Reader& reader, Value& value);
Result<Value> read_value(Reader& reader);

// A whole text as one value, with only white space after it.
Result<Value> parse(std::string_view text);

}  // namespace common::json
