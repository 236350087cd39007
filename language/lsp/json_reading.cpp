#include "language/lsp/json_reading.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/utf8.hpp"

namespace quivane::language {

namespace {

using nlohmann::json;

// Whether any of the eight bytes of `v` is below 0x20 or a backslash (exact for the whole word, which is
// all the scan below asks).
bool has_special_byte(std::uint64_t v) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    std::uint64_t control = (v - ones * 0x20) & ~v & highs;
    std::uint64_t slash = v ^ (ones * '\\');
    return ((control | ((slash - ones) & ~slash)) & highs) != 0;
}

// The first byte of `text` at or above 0x80, or its size.
std::size_t ascii_prefix(std::string_view text) {
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t v;
        std::memcpy(&v, text.data() + i, 8);
        if ((v & 0x8080808080808080u) != 0)
            break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80)
        ++i;
    return i;
}

// Writes the UTF-8 form of a code point (never a surrogate) at `out`; the byte after it.
char* put_utf8(char* out, char32_t cp) {
    auto byte = [](char32_t v) { return static_cast<char>(static_cast<unsigned char>(v)); };
    if (cp < 0x80) {
        *out++ = byte(cp);
    } else if (cp < 0x800) {
        *out++ = byte(0xC0 | cp >> 6);
        *out++ = byte(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = byte(0xE0 | cp >> 12);
        *out++ = byte(0x80 | (cp >> 6 & 0x3F));
        *out++ = byte(0x80 | (cp & 0x3F));
    } else {
        *out++ = byte(0xF0 | cp >> 18);
        *out++ = byte(0x80 | (cp >> 12 & 0x3F));
        *out++ = byte(0x80 | (cp >> 6 & 0x3F));
        *out++ = byte(0x80 | (cp & 0x3F));
    }
    return out;
}

// The value of one string token from the bytes between its quotes, checked as the library's reader checks
// them: valid UTF-8, no control character unescaped, escapes among the eight of JSON and \u with four hex
// digits, a high surrogate only followed by a low one. None when the token is not valid JSON.
std::optional<std::string> decode_string_token(std::string_view raw) {
    // An ASCII prefix needs no check; the rest starts at the first byte of a character.
    if (!util::is_valid_utf8(raw.substr(ascii_prefix(raw))))
        return std::nullopt;
    // No escape makes its text longer: the value fits in the token's size.
    std::string out(raw.size(), '\0');
    char* put = out.data();
    auto hex4 = [&](std::size_t at) -> std::optional<char32_t> {
        if (at + 4 > raw.size())
            return std::nullopt;
        char32_t value = 0;
        for (std::size_t i = at; i < at + 4; ++i) {
            char c = raw[i];
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0)
                return std::nullopt;
            value = value << 4 | static_cast<char32_t>(digit);
        }
        return value;
    };
    std::size_t i = 0;
    while (i < raw.size()) {
        // The plain run up to the next escape or control character goes over as it is, eight bytes at a
        // time while none of them is one.
        std::size_t run = i;
        for (std::uint64_t v; run + 8 <= raw.size(); run += 8) {
            std::memcpy(&v, raw.data() + run, 8);
            if (has_special_byte(v))
                break;
        }
        while (run < raw.size() && raw[run] != '\\' && static_cast<unsigned char>(raw[run]) >= 0x20)
            ++run;
        std::memcpy(put, raw.data() + i, run - i);
        put += run - i;
        i = run;
        if (i == raw.size())
            break;
        if (raw[i] != '\\' || i + 1 == raw.size())
            return std::nullopt;
        char kind = raw[i + 1];
        i += 2;
        switch (kind) {
        case '"':
        case '\\':
        case '/':
            *put++ = kind;
            continue;
        case 'b':
            *put++ = '\b';
            continue;
        case 'f':
            *put++ = '\f';
            continue;
        case 'n':
            *put++ = '\n';
            continue;
        case 'r':
            *put++ = '\r';
            continue;
        case 't':
            *put++ = '\t';
            continue;
        case 'u':
            break;
        default:
            return std::nullopt;
        }
        std::optional<char32_t> unit = hex4(i);
        if (!unit)
            return std::nullopt;
        i += 4;
        char32_t cp = *unit;
        if (cp >= 0xDC00 && cp <= 0xDFFF)
            return std::nullopt;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 2 > raw.size() || raw[i] != '\\' || raw[i + 1] != 'u')
                return std::nullopt;
            std::optional<char32_t> low = hex4(i + 2);
            if (!low || *low < 0xDC00 || *low > 0xDFFF)
                return std::nullopt;
            i += 6;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        }
        put = put_utf8(put, cp);
    }
    out.resize(static_cast<std::size_t>(put - out.data()));
    return out;
}

// The body with the contents of its long string tokens taken out (each left as ""), and those contents
// decoded, by the position of their token among all string tokens (keys included). A string token starts
// at every quote outside another one, in any JSON text; the library then reads the short skeleton, and the
// megabytes of a document's text are not fed to it byte by byte. None when a long token is not valid.
struct Skeleton {
    std::string text;
    std::vector<std::pair<std::size_t, std::string>> strings; // token position, decoded value
};

std::optional<Skeleton> take_long_strings(std::string_view body, std::size_t long_bytes, bool& any) {
    Skeleton skeleton;
    any = false;
    std::size_t copied = 0; // bytes of `body` before this are in the skeleton already
    std::size_t token = 0;
    std::size_t at = 0;
    for (;;) {
        const void* quote = std::memchr(body.data() + at, '"', body.size() - at);
        if (quote == nullptr)
            break;
        std::size_t open = static_cast<std::size_t>(static_cast<const char*>(quote) - body.data());
        // The closing quote: the next one not escaped (preceded by an even run of backslashes).
        std::size_t close = open;
        for (;;) {
            const void* next = std::memchr(body.data() + close + 1, '"', body.size() - close - 1);
            if (next == nullptr)
                return std::nullopt; // unterminated: not JSON
            close = static_cast<std::size_t>(static_cast<const char*>(next) - body.data());
            std::size_t slashes = 0;
            while (body[close - 1 - slashes] == '\\')
                ++slashes;
            if (slashes % 2 == 0)
                break;
        }
        std::string_view raw = body.substr(open + 1, close - open - 1);
        if (raw.size() >= long_bytes) {
            std::optional<std::string> value = decode_string_token(raw);
            if (!value)
                return std::nullopt;
            if (!any)
                skeleton.text.reserve(body.size() - raw.size());
            any = true;
            skeleton.text.append(body, copied, open + 1 - copied);
            copied = close;
            skeleton.strings.emplace_back(token, std::move(*value));
        }
        ++token;
        at = close + 1;
    }
    if (any)
        skeleton.text.append(body, copied);
    return skeleton;
}

// Builds the value and counts the depth on the way, so that the reader refuses a deep body while reading
// it (no recursion is involved: the reader keeps its own stack). Strings are moved into the value, and the
// long ones taken out of the body beforehand are put back at their places.
class DepthLimitedBuilder {
public:
    DepthLimitedBuilder(json& root, std::vector<std::pair<std::size_t, std::string>>& long_strings)
        : root_(root), long_strings_(long_strings) {}

    bool null() { return add(nullptr); }
    bool boolean(bool value) { return add(value); }
    bool number_integer(json::number_integer_t value) {
        // The reader hands non-negative integers to number_unsigned: a signed zero here was written "-0".
        if (value == 0)
            return add(-0.0);
        return add(value);
    }
    bool number_unsigned(json::number_unsigned_t value) { return add(value); }
    bool number_float(json::number_float_t value, const std::string&) {
        return std::isfinite(value) && add(value);
    }
    bool string(std::string& value) { return add(std::move(take_string(value))); }
    bool binary(json::binary_t&) { return false; }
    bool start_object(std::size_t) { return enter(json::value_t::object); }
    bool key(std::string& value) {
        // A repeated key keeps its last value.
        element_ = &(*stack_.back())[std::move(take_string(value))];
        return true;
    }
    bool end_object() { return leave(); }
    bool start_array(std::size_t) { return enter(json::value_t::array); }
    bool end_array() { return leave(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    std::string& take_string(std::string& value) {
        if (next_long_ < long_strings_.size() && long_strings_[next_long_].first == strings_)
            value = std::move(long_strings_[next_long_++].second);
        ++strings_;
        return value;
    }

    template <typename Value> json* place(Value&& value) {
        if (stack_.empty()) {
            root_ = json(std::forward<Value>(value));
            return &root_;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            auto& items = parent.get_ref<json::array_t&>();
            items.emplace_back(std::forward<Value>(value));
            return &items.back();
        }
        *element_ = json(std::forward<Value>(value));
        return element_;
    }

    template <typename Value> bool add(Value&& value) {
        place(std::forward<Value>(value));
        return true;
    }

    bool enter(json::value_t kind) {
        if (stack_.size() >= kMaxJsonDepth)
            return false;
        stack_.push_back(place(kind));
        return true;
    }

    bool leave() {
        stack_.pop_back();
        return true;
    }

    json& root_;
    std::vector<std::pair<std::size_t, std::string>>& long_strings_;
    std::vector<json*> stack_;
    json* element_ = nullptr;
    std::size_t strings_ = 0;   // string tokens read so far, keys included
    std::size_t next_long_ = 0; // the next entry of long_strings_
};

} // namespace

std::optional<json> parse_protocol_json(std::string_view body, std::size_t long_string_bytes) {
    // The library skips a byte-order mark before the value; a protocol body is JSON text and has none.
    if (body.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    bool any = false;
    std::optional<Skeleton> skeleton = take_long_strings(body, long_string_bytes, any);
    if (!skeleton)
        return std::nullopt;
    std::string_view read = any ? std::string_view(skeleton->text) : body;
    json value;
    DepthLimitedBuilder builder(value, skeleton->strings);
    // Strict: the value must be followed by nothing but white space.
    bool ok = json::sax_parse(read.begin(), read.end(), &builder, json::input_format_t::json, true, false);
    if (!ok)
        return std::nullopt;
    return value;
}

const nlohmann::json& json_member(const nlohmann::json& object, const char* key) {
    static const nlohmann::json null_value;
    if (!object.is_object())
        return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

} // namespace quivane::language
