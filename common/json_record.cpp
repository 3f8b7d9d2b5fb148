#include "common/json_record.h"

#include <limits>

namespace common::json {
namespace {

Err invalid_value(Reader& reader, const Number& number, std::string_view expected) {
    return reader.error_here("invalid value: " + describe(number) + ", expected " + std::string(expected));
}

Err invalid_float(Reader& reader, const Number& number, std::string_view expected) {
    return reader.error_here("invalid type: " + describe(number) + ", expected " + std::string(expected));
}

// An integer target: a float is a type error, an integer outside [low, high] a value error.
template <class T>
Result<T> read_integer(Reader& reader, std::string_view expected) {
    KIRRIN_TRY_ASSIGN(const Number number, reader.read_number(expected));
    if (const auto* u = std::get_if<std::uint64_t>(&number)) {
        // Compared as unsigned, so one test serves every T: 4294967296 is refused for u32 and
        // 9223372036854775808 for i64, while for u64 it can never fail.
        if (*u > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
            return invalid_value(reader, number, expected);
        }
        return static_cast<T>(*u);
    }
    if (const auto* i = std::get_if<std::int64_t>(&number)) {
        // The signed alternative holds negative numbers, so an unsigned target refuses -1 as a
        // value error. A signed target gets no lower bound check, which suits int64_t; a narrower
        // signed T would need one.
        if constexpr (std::numeric_limits<T>::is_signed) {
            return static_cast<T>(*i);
        } else {
            return invalid_value(reader, number, expected);
        }
    }
    // Neither integer alternative matched, so 3.0 is a type error even though its value is whole.
    return invalid_float(reader, number, expected);
}

template <class T>
Result<void> assign(Result<T> read, T& target) {
    KIRRIN_TRY_ASSIGN(target, std::move(read));
    return {};
}

}  // namespace

Result<bool> read_bool(Reader& reader, std::string_view expected) { return reader.read_bool(expected); }

Result<std::string> read_string(Reader& reader, std::string_view expected) { return reader.read_string(expected); }

Result<std::uint32_t> read_u32(Reader& reader, std::string_view expected) {
    return read_integer<std::uint32_t>(reader, expected);
}

Result<std::int64_t> read_i64(Reader& reader, std::string_view expected) {
    return read_integer<std::int64_t>(reader, expected);
}

Result<std::uint64_t> read_u64(Reader& reader, std::string_view expected) {
    return read_integer<std::uint64_t>(reader, expected);
}

Result<double> read_f64(Reader& reader, std::string_view expected) {
    KIRRIN_TRY_ASSIGN(const Number number, reader.read_number(expected));
    // Integers beyond 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
    return std::visit([](auto n) { return static_cast<double>(n); }, number);
}

Result<void> read_into(Reader& reader, bool& target) { return assign(read_bool(reader), target); }
Result<void> read_into(Reader& reader, std::string& target) { return assign(read_string(reader), target); }
Result<void> read_into(Reader& reader, std::uint32_t& target) { return assign(read_u32(reader), target); }
Result<void> read_into(Reader& reader, std::int64_t& target) { return assign(read_i64(reader), target); }
Result<void> read_into(Reader& reader, std::uint64_t& target) { return assign(read_u64(reader), target); }
Result<void> read_into(Reader& reader, double& target) { return assign(read_f64(reader), target); }
Result<void> read_into(Reader& reader, Number& target) { return assign(reader.read_number("f64"), target); }

Result<void> read_record(Reader& reader, std::string_view expected, std::initializer_list<Field> fields,
                         const OtherKey& other) {
    KIRRIN_TRY(reader.begin_object(expected));
    std::vector<bool> seen(fields.size(), false);
    for (;;) {
        KIRRIN_TRY_ASSIGN(const std::optional<std::string> key, reader.next_key());
        if (!key) break;
        std::size_t index = 0;
        const Field* field = nullptr;
        for (const Field& candidate : fields) {
            if (candidate.name == *key) {
                field = &candidate;
                break;
            }
            ++index;
        }
        if (field == nullptr) {
            KIRRIN_TRY(other ? other(*key, reader) : reader.skip_value());
            continue;
        }
        if (seen[index]) return reader.error_here("duplicate field `" + std::string(field->name) + "`");
        seen[index] = true;
        KIRRIN_TRY(field->read(reader));
    }
    std::size_t index = 0;
    for (const Field& field : fields) {
        if (field.presence == Presence::required && !seen[index]) {
            return reader.error_here("missing field `" + std::string(field.name) + "`");
        }
        ++index;
    }
    return {};
}

}  // namespace common::json
