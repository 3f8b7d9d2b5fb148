/*
 * Appends JSON text to one string, from single calls or from a whole Value. Scalars and opening
 * brackets first pass through before_value, which uses the innermost frame's count to place commas
 * and line breaks. value visits the tree and calls the same public methods for every node, so both
 * ways of writing share one layout. Begin and end calls must pair up, because the frame stack
 * decides both separators and indentation.
 */
#include "common/json_writer.h"

#include "common/json_float.h"

#include <algorithm>
#include <cmath>

namespace common::json {
namespace {

void append_escaped(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (const char c : text) {
        // char may be signed, and a UTF-8 byte such as 0xC3 would then be negative and pass the
        // control character test below.
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    out += hex[byte >> 4];
                    out += hex[byte & 0xF];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

}  // namespace

Writer::Writer(Layout layout) : layout_(layout) {}

void Writer::new_line() {
    if (layout_ == Layout::compact) return;
    out_ += '\n';
    out_.append(2 * frames_.size(), ' ');
}

void Writer::before_value() {
    // key() has already written the comma and line break and counted the member, so its value only
    // clears the flag and stays on the same line.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (frames_.empty()) return;
    // The old count is tested, so the first element gets no comma.
    if (frames_.back().count++ > 0) out_ += ',';
    new_line();
}

void Writer::key(std::string_view name) {
    // Needs an open object, since back() on an empty stack is undefined.
    if (frames_.back().count++ > 0) out_ += ',';
    new_line();
    append_escaped(out_, name);
    out_ += layout_ == Layout::compact ? ":" : ": ";
    after_key_ = true;
}

void Writer::open(char bracket) {
    // Runs before the push, so that the container counts as an element of its parent and is
    // indented at the parent's level.
    before_value();
    out_ += bracket;
    frames_.push_back({});
}

void Writer::close(char bracket) {
    // The count is read before the frame goes, and the frame goes before the line break, so the
    // closing bracket lines up with the line that opened it. An empty container stays on one line.
    const bool empty = frames_.back().count == 0;
    frames_.pop_back();
    if (!empty) new_line();
    out_ += bracket;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::null() {
    before_value();
    out_ += "null";
}

void Writer::boolean(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void Writer::integer(std::int64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void Writer::unsigned_integer(std::uint64_t value) {
    before_value();
    out_ += std::to_string(value);
}

void Writer::floating(double value) {
    before_value();
    out_ += std::isfinite(value) ? float_text(value) : "null";
}

void Writer::string(std::string_view text) {
    before_value();
    append_escaped(out_, text);
}

void Writer::value(const Value& value, KeyOrder order) {
    struct Visit {
        Writer& w;
        KeyOrder order;
        void operator()(std::nullptr_t) const { w.null(); }
        void operator()(bool b) const { w.boolean(b); }
        void operator()(std::uint64_t u) const { w.unsigned_integer(u); }
        void operator()(std::int64_t i) const { w.integer(i); }
        void operator()(double d) const { w.floating(d); }
        void operator()(const std::string& s) const { w.string(s); }
        void operator()(const Array& array) const {
            w.begin_array();
            for (const Value& element : array) w.value(element, order);
            w.end_array();
        }
        void operator()(const Object& object) const {
            // Sorting pointers leaves the const object untouched and copies no members.
            std::vector<const Member*> members;
            members.reserve(object.size());
            for (const Member& member : object) members.push_back(&member);
            if (order == KeyOrder::sorted) {
                // Stable, so repeated keys in an object built by hand keep their given order.
                // Strings compare by unsigned bytes: "Z" comes before "a", and non-ASCII text
                // after both.
                std::stable_sort(members.begin(), members.end(),
                                 [](const Member* a, const Member* b) { return a->key < b->key; });
            }
            w.begin_object();
            for (const Member* member : members) {
                w.key(member->key);
                w.value(member->value, order);
            }
            w.end_object();
        }
    };
    std::visit(Visit{*this, order}, value.data);
}

std::string write_compact(const Value& value, KeyOrder order) {
    Writer writer(Layout::compact);
    writer.value(value, order);
    return writer.take();
}

std::string write_indented(const Value& value, KeyOrder order) {
    Writer writer(Layout::indented);
    writer.value(value, order);
    return writer.take();
}

}  // namespace common::json
