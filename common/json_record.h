#pragma once
// Reading the programs' records from JSON while the text is read, so that a type
// error is reported before anything that follows it in the text.
//
// A record reader lists its fields in declaration order and binds each to its
// target; the target's type decides how the value is read:
//
//   Result<void> read_into(json::Reader& r, ActionDef& a) {
//       return json::read_record(r, "struct ActionDef", {
//           json::required("file", a.file),
//           json::optional("loop", a.loop),    // absent: keeps its initial false
//           json::optional("next", a.next),    // std::optional: null counts as absent
//       });
//   }
//   auto mappings = json::read_document<Mappings>(text);
//
// Targets: bool ("a boolean"), std::string ("a string"), std::uint32_t ("u32"),
// std::int64_t ("i64"), std::uint64_t ("u64"), double ("f64", integers too),
// json::Number ("f64", integer or float as written),
// json::Value (anything, kept whole), std::optional<T> (null or T),
// std::vector<T> ("a sequence"), std::map / std::unordered_map from std::string
// to T ("a map"; a repeated key keeps the later entry), and any record type with a
// read_into found by argument-dependent lookup. The texts in parentheses are the
// expected texts of type errors.
//
// Errors of the record itself: "missing field `{name}`" at the record's closing
// brace, for the first required field in declaration order that never came;
// "duplicate field `{name}`" at the closing quote of a listed key given again.
// Keys that are not listed are skipped with their values, or handed to the
// record's reader of other keys when it has one.

#include "common/json_reader.h"
#include "common/json_value.h"
#include "common/result.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace common::json {

// Typed values; expected is the text a type or range error names.
Result<bool> read_bool(Reader& reader, std::string_view expected = "a boolean");
Result<std::string> read_string(Reader& reader, std::string_view expected = "a string");
Result<std::uint32_t> read_u32(Reader& reader, std::string_view expected = "u32");
Result<std::int64_t> read_i64(Reader& reader, std::string_view expected = "i64");
Result<std::uint64_t> read_u64(Reader& reader, std::string_view expected = "u64");
Result<double> read_f64(Reader& reader, std::string_view expected = "f64");

Result<void> read_into(Reader& reader, bool& target);
Result<void> read_into(Reader& reader, std::string& target);
Result<void> read_into(Reader& reader, std::uint32_t& target);
Result<void> read_into(Reader& reader, std::int64_t& target);
Result<void> read_into(Reader& reader, std::uint64_t& target);
Result<void> read_into(Reader& reader, double& target);
// A number as the reader gave it, so that writing it again keeps its kind.
Result<void> read_into(Reader& reader, Number& target);
template <class T>
Result<void> read_into(Reader& reader, std::optional<T>& target);
template <class T, class A>
Result<void> read_into(Reader& reader, std::vector<T, A>& target);
template <class T, class C, class A>
Result<void> read_into(Reader& reader, std::map<std::string, T, C, A>& target);
template <class T, class H, class E, class A>
Result<void> read_into(Reader& reader, std::unordered_map<std::string, T, H, E, A>& target);

// Each element in order: on_element(Reader&) -> Result<void> reads one value.
template <class OnElement>
Result<void> read_list(Reader& reader, OnElement&& on_element, std::string_view expected = "a sequence") {
    KIRRIN_TRY(reader.begin_array(expected));
    for (;;) {
        KIRRIN_TRY_ASSIGN(const bool more, reader.next_element());
        if (!more) return {};
        KIRRIN_TRY(on_element(reader));
    }
}

// Each entry in text order, repeated keys included: on_entry(std::string key,
// Reader&) -> Result<void> reads the value; the caller decides what a repeated key means.
template <class OnEntry>
Result<void> read_map(Reader& reader, OnEntry&& on_entry, std::string_view expected = "a map") {
    KIRRIN_TRY(reader.begin_object(expected));
    for (;;) {
        KIRRIN_TRY_ASSIGN(std::optional<std::string> key, reader.next_key());
        if (!key) return {};
        KIRRIN_TRY(on_entry(std::move(*key), reader));
    }
}

enum class Presence {
    required,  // absent: "missing field"
    optional,  // absent: the target keeps its initial value
};

struct Field {
    std::string_view name;
    Presence presence;
    std::function<Result<void>(Reader&)> read;  // reads the key's value
};

// Reads the value of a key the record does not list; a key may come more than once.
using OtherKey = std::function<Result<void>(std::string key, Reader&)>;

// One JSON object as a record named by expected ("struct ActionDef").
Result<void> read_record(Reader& reader, std::string_view expected, std::initializer_list<Field> fields,
                         const OtherKey& other = nullptr);

template <class T>
Field required(std::string_view name, T& target) {
    return {name, Presence::required, [&target](Reader& reader) { return read_into(reader, target); }};
}

// May be left out. Whether null is accepted is the target's matter: std::optional
// takes it as absent, any other type reports "invalid type: null".
template <class T>
Field optional(std::string_view name, T& target) {
    return {name, Presence::optional, [&target](Reader& reader) { return read_into(reader, target); }};
}

// A whole text as one T, with only white space after it.
template <class T>
Result<T> read_document(std::string_view text) {
    Reader reader(text);
    T value{};
    KIRRIN_TRY(read_into(reader, value));
    KIRRIN_TRY(reader.finish());
    return value;
}

template <class T>
Result<void> read_into(Reader& reader, std::optional<T>& target) {
    KIRRIN_TRY_ASSIGN(const bool was_null, reader.skip_null());
    if (was_null) {
        target.reset();
        return {};
    }
    T value{};
    KIRRIN_TRY(read_into(reader, value));
    target = std::move(value);
    return {};
}

template <class T, class A>
Result<void> read_into(Reader& reader, std::vector<T, A>& target) {
    return read_list(reader, [&target](Reader& r) -> Result<void> {
        T element{};
        KIRRIN_TRY(read_into(r, element));
        target.push_back(std::move(element));
        return {};
    });
}

template <class T, class C, class A>
Result<void> read_into(Reader& reader, std::map<std::string, T, C, A>& target) {
    return read_map(reader, [&target](std::string key, Reader& r) -> Result<void> {
        T value{};
        KIRRIN_TRY(read_into(r, value));
        target.insert_or_assign(std::move(key), std::move(value));
        return {};
    });
}

template <class T, class H, class E, class A>
Result<void> read_into(Reader& reader, std::unordered_map<std::string, T, H, E, A>& target) {
    return read_map(reader, [&target](std::string key, Reader& r) -> Result<void> {
        T value{};
        KIRRIN_TRY(read_into(r, value));
        target.insert_or_assign(std::move(key), std::move(value));
        return {};
    });
}

}  // namespace common::json
