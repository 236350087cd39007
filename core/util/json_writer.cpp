/*
 * Turns a parsed JSON tree into text, compact or indented by two spaces, by appending to one
 * string. The public functions choose the indentation and start a recursive walk at depth 0, which
 * handles each value by its type and passes the same output string down. Strings and object keys
 * share one escaping routine. Both library flavours go through the same template, so they differ
 * only in the order in which their objects keep keys.
 */
#include "core/util/json_writer.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

#include "core/util/number_text.hpp"

namespace quivane::util {

// The bytes from `plain` up to `i` are seen but not yet copied. For a"b the quote at 1 flushes
// "a", writes the escape and sets `plain` to 2, and the last append adds "b". Bytes from 0x80 up
// pass through without a check that they form UTF-8.
void append_json_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    // Runs of bytes that stand for themselves are copied whole: a publication writes megabytes of text,
    // and a byte at a time cost more than the rest of writing it.
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative, fail the 0x20 test
        // and give a negative index into `hex`.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out += '"';
}

namespace {

// An integer in decimal, without a string of its own: a publication writes hundreds of thousands of them.
template <class Integer> void append_integer(std::string& out, Integer value) {
    // The longest 64-bit values, -9223372036854775808 and 18446744073709551615, take 20
    // characters, so the conversion cannot run out of room and its error code needs no look.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<std::size_t>(written.ptr - digits));
}

template <class Json> void write(std::string& out, const Json& v, int indent, int depth) {
    // A negative `indent` means compact output, with no line breaks at all.
    auto newline = [&](int d) {
        if (indent < 0)
            return;
        out += '\n';
        out.append(static_cast<std::size_t>(d * indent), ' ');
    };
    switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        out += "null";
        break;
    case nlohmann::json::value_t::boolean:
        out += v.template get<bool>() ? "true" : "false";
        break;
    case nlohmann::json::value_t::number_integer:
        append_integer(out, v.template get<std::int64_t>());
        break;
    case nlohmann::json::value_t::number_unsigned:
        append_integer(out, v.template get<std::uint64_t>());
        break;
    case nlohmann::json::value_t::number_float:
        append_json_float(out, v.template get<double>());
        break;
    case nlohmann::json::value_t::string:
        append_json_string(out, v.template get_ref<const std::string&>());
        break;
    // JSON has no form for binary data, so its bytes are dropped and null stands in their place.
    case nlohmann::json::value_t::binary:
        out += "null";
        break;
    case nlohmann::json::value_t::array: {
        // Handled apart so that indented output shows [] on one line instead of brackets with a
        // line break between them.
        if (v.empty()) {
            out += "[]";
            break;
        }
        out += '[';
        bool first = true;
        // The containers themselves are walked: the library's own iterators cost more than the writing.
        for (const auto& item : v.template get_ref<const typename Json::array_t&>()) {
            if (!first)
                out += ',';
            first = false;
            newline(depth + 1);
            write(out, item, indent, depth + 1);
        }
        newline(depth);
        out += ']';
        break;
    }
    case nlohmann::json::value_t::object: {
        if (v.empty()) {
            out += "{}";
            break;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, value] : v.template get_ref<const typename Json::object_t&>()) {
            if (!first)
                out += ',';
            first = false;
            newline(depth + 1);
            append_json_string(out, key);
            out += indent < 0 ? ":" : ": ";
            write(out, value, indent, depth + 1);
        }
        // The closing brace lines up with the line that opened the object, one level out from the
        // members: {"a":1} is indented as "{", two spaces and "a": 1, then "}" at the margin.
        newline(depth);
        out += '}';
        break;
    }
    }
}

} // namespace

std::string write_json(const nlohmann::json& value) {
    std::string s;
    write(s, value, -1, 0);
    return s;
}
// Adds to what `out` already holds, which spares a caller building a larger text the temporary
// string.
void append_json(std::string& out, const nlohmann::json& value) {
    write(out, value, -1, 0);
}
std::string write_json_pretty(const nlohmann::json& value) {
    std::string s;
    write(s, value, 2, 0);
    return s;
}
// Keys come out in insertion order here, whereas nlohmann::json holds them sorted.
std::string write_json(const nlohmann::ordered_json& value) {
    std::string s;
    write(s, value, -1, 0);
    return s;
}
std::string write_json_pretty(const nlohmann::ordered_json& value) {
    std::string s;
    write(s, value, 2, 0);
    return s;
}

} // namespace quivane::util
