/*
 * Parses JSON text in one forward pass by recursive descent, and has a shortcut that turns a flat
 * numeric array straight into list cells. Both roads share one cursor, one white-space rule and
 * one number scanner. On the full road `parse_value` dispatches on the first byte, and containers
 * call back into it with their depth. A null output pointer travels down the same calls, so
 * checking without building applies the same syntax rules. The first failure is stored as a
 * message with its position, and `false` then unwinds the recursion up to `read`, which hands the
 * message out.
 */
#include "core/data/json_reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/data/data_number.hpp"
#include "core/util/suggest.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

using Json = nlohmann::ordered_json;

// Objects with more keys than this find repeated keys through a hash index instead of a linear scan.
constexpr std::size_t kLinearKeyLimit = 16;

// A reader serves one text and one call: the cursor and the stored error are not reset, so both
// entry points at the end of the file make a fresh one. The methods that consume text leave `pos_`
// just after what they accepted, and the next method relies on that.
class JsonReader {
public:
    // Keeps a view, not a copy, so the text must outlive the reader.
    explicit JsonReader(std::string_view text) : text_(text) {}

    // The fast road for one flat array of numbers and nulls: the cells go straight into `out` without a
    // JSON tree in between. False, with `out` in any state, as soon as the text is anything else or breaks
    // the exact-number rule; the caller then reads the text in full, which gives the same values or the
    // error, so this road changes no result and no message.
    bool read_number_list(List& out) {
        skip_space();
        if (at_end() || text_[pos_] != '[')
            return false;
        // Only bytes of numbers, nulls, separators and white space may follow; count the separators to
        // size the list once.
        std::size_t commas = 0;
        // This pass over the whole text comes before anything is stored, so a file of rows,
        // strings or objects is refused at its first foreign byte and costs no allocation. It
        // checks bytes, not grammar: `[1-2]` or `[nul]` gets through here and is refused by the
        // loop below.
        for (std::size_t i = pos_ + 1; i < text_.size(); ++i) {
            const char c = text_[i];
            if (c == ',') {
                ++commas;
            } else if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E' ||
                         c == 'n' || c == 'u' || c == 'l' || c == ' ' || c == '\t' || c == '\n' ||
                         c == '\r' || c == ']')) {
                return false;
            }
        }
        ++pos_;
        skip_space();
        // An empty array is left to the full read as well, since this road promises at least one
        // cell.
        if (at_end() || text_[pos_] == ']')
            return false;
        // One cell more than commas: `[1, null, 3]` has two commas and gets room for three cells.
        out.reserve(commas + 1);
        for (;;) {
            skip_space();
            if (at_end())
                return false;
            const char c = text_[pos_];
            if (c == 'n') {
                if (text_.substr(pos_, 4) != "null")
                    return false;
                pos_ += 4;
                out.emplace_back();
            } else {
                NumberToken number;
                // `scan_number` reads its first byte without a bounds or character check, so the
                // caller makes sure it is a minus sign or a digit. This test also refuses a
                // trailing comma: in `[1,]` the byte here is `]`.
                if (c != '-' && (c < '0' || c > '9'))
                    return false;
                if (!scan_number(number))
                    return false;
                const double v = number.as_double();
                if (!is_exact_data_number(v))
                    return false;
                out.emplace_back(NumberValue{v, {}});
            }
            skip_space();
            if (at_end())
                return false;
            // The byte is consumed before it is judged, so after the closing bracket the cursor
            // stands on whatever follows the array.
            const char next = text_[pos_++];
            if (next == ']')
                break;
            if (next != ',')
                return false;
        }
        // White space may follow the array, but `[1] 2` leaves the cursor on the `2` and gives
        // false.
        skip_space();
        return at_end();
    }

    Result<Json, std::string> read(JsonTop expect) {
        Json out;
        skip_space();
        // A top-level container of another kind than the caller takes is only checked: the caller refuses
        // it whatever it holds, and a tree of a large file would cost seconds and a multiple of its size.
        const char first = at_end() ? '\0' : text_[pos_];
        // With `JsonTop::any` this stays false and everything is built. A top-level string, number
        // or word is also built whatever the caller expects, since only the opposite container is
        // costly enough to skip.
        const bool other_container =
            (expect == JsonTop::object && first == '[') || (expect == JsonTop::array && first == '{');
        // The empty container is set here because the null pointer passed below leaves `out`
        // untouched. For `[1,2]` with an object expected, the caller gets `[]` and can see that
        // the kind is wrong.
        if (other_container)
            out = first == '[' ? Json::array() : Json::object();
        if (!parse_value(other_container ? nullptr : &out, 0))
            return Err{std::move(error_)};
        // `parse_value` stops right after the value, so leftovers are caught here: `1 2` fails at
        // column 3, and `nullx` at the `x`.
        skip_space();
        if (pos_ < text_.size()) {
            fail("值之后还有多余的字符");
            return Err{std::move(error_)};
        }
        return out;
    }

private:
    // Always returns false, so a parsing method can report and leave in one `return` statement.
    bool fail(std::string_view what) { return fail_at(what, pos_); }

    // Keeps the first error: a non-empty `error_` marks that one is set, and later calls change
    // nothing. Line and column are counted from the start of the text only on failure, so
    // successful parsing does not have to track them.
    bool fail_at(std::string_view what, std::size_t at) {
        if (!error_.empty())
            return false;
        // Line from 1; column in characters from 1 within the line.
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        std::size_t column = 1;
        std::string_view before = text_.substr(line_start, std::min(at, text_.size()) - line_start);
        for (std::size_t i = 0; i < before.size(); ++i) {
            // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, which makes the
            // column a count of characters. In `["é" 1]` the `1` is the seventh byte but is
            // reported at column 6.
            if ((static_cast<unsigned char>(before[i]) & 0xC0) != 0x80)
                ++column;
        }
        error_ = fmt::format("第 {} 行第 {} 列：{}", line, column, what);
        return false;
    }

    void skip_space() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            ++pos_;
        }
    }

    bool at_end() const { return pos_ >= text_.size(); }

    // Reads one value into `out`, or only checks it when `out` is null.
    bool parse_value(Json* out, std::size_t depth) {
        // Leading white space is the caller's job. The end check must come before the switch,
        // which reads the byte at the cursor.
        if (at_end())
            return fail("读取值时文件已结束");
        const char c = text_[pos_];
        switch (c) {
        case '{':
            return parse_object(out, depth + 1);
        case '[':
            return parse_array(out, depth + 1);
        case '"': {
            // A checked string still has to be decoded to find bad escapes and bad UTF-8. Reusing
            // one buffer keeps its capacity from string to string, and it must be cleared first
            // because `parse_string` appends.
            if (!out) {
                scratch_.clear();
                return parse_string(scratch_);
            }
            std::string s;
            if (!parse_string(s))
                return false;
            *out = std::move(s);
            return true;
        }
        case 't':
            return parse_word("true", Json(true), out);
        case 'f':
            return parse_word("false", Json(false), out);
        case 'n':
            return parse_word("null", Json(nullptr), out);
        default:
            if (c == '-' || (c >= '0' && c <= '9'))
                return parse_number(out);
            return fail("需要一个值");
        }
    }

    bool parse_word(std::string_view word, Json value, Json* out) {
        // Comparing byte by byte puts the error at the first wrong character: `nulx` fails at the
        // `x`, while `nul` at the end of the text is reported as a file that ended.
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (pos_ + i >= text_.size()) {
                pos_ += i;
                return fail("读取值时文件已结束");
            }
            if (text_[pos_ + i] != word[i]) {
                pos_ += i;
                return fail("需要一个值");
            }
        }
        pos_ += word.size();
        if (out)
            *out = std::move(value);
        return true;
    }

    // Reads a JSON number into a Json value of the reader's kind.
    bool parse_number(Json* out) {
        NumberToken number;
        // The scan runs in full before the null test, so a malformed or out-of-range number is an
        // error even in a value that is only checked.
        if (!scan_number(number))
            return false;
        if (!out)
            return true;
        switch (number.kind) {
        case NumberToken::Unsigned:
            *out = number.u;
            break;
        case NumberToken::Signed:
            *out = number.i;
            break;
        case NumberToken::Float:
            *out = number.d;
            break;
        }
        return true;
    }

    // `kind` tells which one of `u`, `i` and `d` holds the value; the other two keep their zeros.
    struct NumberToken {
        enum Kind { Unsigned, Signed, Float } kind = Float;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double d = 0.0;

        // The number as data cells read it.
        double as_double() const {
            // Integers beyond 2^53 may be rounded by this conversion: 9007199254740993 becomes
            // 9007199254740992.
            return kind == Unsigned ? static_cast<double>(u) : kind == Signed ? static_cast<double>(i) : d;
        }
    };

    // Walks the JSON number grammar first and converts afterwards, so the conversion sees only
    // well-formed text. The scan stops at the first byte that cannot continue the number, and
    // judging that byte is left to the caller.
    bool scan_number(NumberToken& out) {
        const std::size_t start = pos_;
        const char* d = text_.data();
        const std::size_t n = text_.size();
        bool negative = false;
        if (d[pos_] == '-') {
            negative = true;
            ++pos_;
        }
        if (pos_ >= n || d[pos_] < '0' || d[pos_] > '9')
            return fail("无效数字");
        // A leading zero must stand alone before a fraction or exponent: `0.5` passes, `01` fails
        // at the `1`.
        if (d[pos_] == '0') {
            ++pos_;
            if (pos_ < n && d[pos_] >= '0' && d[pos_] <= '9')
                return fail("无效数字");
        } else {
            while (pos_ < n && d[pos_] >= '0' && d[pos_] <= '9')
                ++pos_;
        }
        bool integral = true;
        if (pos_ < n && d[pos_] == '.') {
            integral = false;
            ++pos_;
            if (pos_ >= n || d[pos_] < '0' || d[pos_] > '9')
                return fail("无效数字");
            while (pos_ < n && d[pos_] >= '0' && d[pos_] <= '9')
                ++pos_;
        }
        if (pos_ < n && (d[pos_] == 'e' || d[pos_] == 'E')) {
            integral = false;
            ++pos_;
            if (pos_ < n && (d[pos_] == '+' || d[pos_] == '-'))
                ++pos_;
            if (pos_ >= n || d[pos_] < '0' || d[pos_] > '9')
                return fail("无效数字");
            while (pos_ < n && d[pos_] >= '0' && d[pos_] <= '9')
                ++pos_;
        }
        const char* first = d + start;
        const char* last = d + pos_;
        // Whole numbers go to a 64-bit integer first, signed only when a minus sign is written, so
        // 18446744073709551615 stays exact. When the integer conversion reports out of range, as
        // for 18446744073709551616, control falls through to the double below.
        if (integral) {
            if (negative) {
                std::int64_t v = 0;
                auto [p, ec] = std::from_chars(first, last, v);
                if (ec == std::errc() && p == last) {
                    out.kind = NumberToken::Signed;
                    out.i = v;
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                auto [p, ec] = std::from_chars(first, last, v);
                if (ec == std::errc() && p == last) {
                    out.kind = NumberToken::Unsigned;
                    out.u = v;
                    return true;
                }
            }
        }
        const double v =
            decimal_text_to_double(std::string_view(first, static_cast<std::size_t>(last - first)));
        // A literal such as `1e400` has no finite double and is refused. The cursor is already
        // past the number, so the error is placed at its saved start.
        if (std::isinf(v))
            return fail_at("数字超出范围", start);
        out.kind = NumberToken::Float;
        out.d = v;
        return true;
    }

    // Expects the cursor on the first digit after the `u`. Each digit shifts the value left by
    // four bits, so `00e9` gives 0xE9. On a bad digit the cursor stays on it, which is where the
    // error then points.
    bool parse_hex4(char32_t& out) {
        if (pos_ + 4 > text_.size()) {
            pos_ = text_.size();
            return fail("读取字符串时文件已结束");
        }
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_];
            int v;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            else
                return fail("无效转义");
            out = (out << 4) | static_cast<char32_t>(v);
            ++pos_;
        }
        return true;
    }

    // Expects the cursor on the opening quote and appends the decoded text to `out` without
    // clearing it. It alternates between copying a run of plain bytes and handling the one byte
    // that ended the run.
    bool parse_string(std::string& out) {
        ++pos_; // opening quote
        const char* d = text_.data();
        const std::size_t n = text_.size();
        for (;;) {
            std::size_t run = pos_;
            // The bytes that end a run are all ASCII and cannot occur inside a multi-byte UTF-8
            // character, so a run of valid text is never cut in the middle of a character and can
            // be validated on its own.
            while (run < n && d[run] != '"' && d[run] != '\\' && static_cast<unsigned char>(d[run]) >= 0x20) {
                ++run;
            }
            std::string_view piece = text_.substr(pos_, run - pos_);
            if (!util::is_valid_utf8(piece)) {
                std::size_t p = 0;
                while (p < piece.size()) {
                    const std::size_t s = p;
                    const char32_t cp = util::decode_utf8(piece, p);
                    // The decoder's replacement character counts as an error only when one byte
                    // was consumed, because a U+FFFD really written in the file takes three bytes.
                    // The walk is needed just for the position, so it runs only after validation
                    // has failed.
                    if (cp == 0xFFFD && p - s == 1) {
                        pos_ += s;
                        return fail("字符串中有无效 UTF-8");
                    }
                }
            }
            out.append(piece);
            pos_ = run;
            if (pos_ >= n)
                return fail("读取字符串时文件已结束");
            const char c = d[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            // A run ends at a quote, a backslash or a byte below 0x20. The quote is handled above,
            // so anything but a backslash here is a raw control character, such as a line break
            // inside the string.
            if (c != '\\')
                return fail("字符串中有控制字符");
            ++pos_;
            if (pos_ >= n)
                return fail("读取字符串时文件已结束");
            const char e = d[pos_++];
            switch (e) {
            case '"':
                out += '"';
                break;
            case '\\':
                out += '\\';
                break;
            case '/':
                out += '/';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                char32_t cp;
                if (!parse_hex4(cp))
                    return false;
                // A low surrogate is legal only as the second half of a pair, and the pair branch
                // below consumes it there. One met here has no partner.
                if (cp >= 0xDC00 && cp <= 0xDFFF)
                    return fail("转义中有孤立的代理码元");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (pos_ + 1 < n && d[pos_] == '\\' && d[pos_ + 1] == 'u') {
                        pos_ += 2;
                        char32_t low;
                        if (!parse_hex4(low))
                            return false;
                        if (low < 0xDC00 || low > 0xDFFF)
                            return fail("转义中有孤立的代理码元");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    } else {
                        return fail("转义中有孤立的代理码元");
                    }
                }
                util::append_utf8(out, cp);
                break;
            }
            default:
                // Steps back onto the letter after the backslash so the error points at it.
                --pos_;
                return fail("无效转义");
            }
        }
    }

    bool parse_array(Json* out, std::size_t depth) {
        // The outermost container arrives with depth 1, so 127 levels pass and the 128th fails.
        // The limit bounds the recursion, and with it the stack that a deeply nested file can use.
        if (depth >= kMaxJsonDepth)
            return fail("嵌套过深");
        ++pos_;
        Json::array_t* items = nullptr;
        if (out) {
            *out = Json::array();
            items = &out->get_ref<Json::array_t&>();
        }
        skip_space();
        if (!at_end() && text_[pos_] == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_space();
            Json* item = nullptr;
            // The element is added first and filled in place. Its address stays valid because this
            // vector does not grow again until the nested call has returned.
            if (items)
                item = &items->emplace_back();
            if (!parse_value(item, depth))
                return false;
            skip_space();
            if (at_end())
                return fail("读取数组时文件已结束");
            const char c = text_[pos_++];
            if (c == ']')
                return true;
            if (c != ',') {
                --pos_;
                return fail("需要 , 或 ]");
            }
        }
    }

    bool parse_object(Json* out, std::size_t depth) {
        if (depth >= kMaxJsonDepth)
            return fail("嵌套过深");
        // Steps over the opening brace.
        ++pos_;
        // The ordered map is a vector of entries underneath; index it as one.
        using Entries = std::vector<std::pair<const std::string, Json>>;
        Entries* entries = nullptr;
        if (out) {
            *out = Json::object();
            // Appending through the vector skips the key search that the ordered map makes on
            // insertion, which would slow down large objects. Uniqueness therefore rests entirely
            // on `repeated` below.
            entries = &static_cast<Entries&>(out->get_ref<Json::object_t&>());
        }
        // The keys so far: the entries hold them while building, `checked` while only checking; past
        // kLinearKeyLimit keys they are found through a hash index instead of a linear scan.
        std::vector<std::string> checked;
        std::unordered_set<std::string> index;
        // Tells whether the key was seen before and, if not, remembers it in `checked` or `index`.
        // With few keys while building, it relies on the caller to append the entry, so it must
        // run before that append or the key would match itself.
        auto repeated = [&](const std::string& key) {
            const std::size_t count = entries ? entries->size() : checked.size();
            auto key_at = [&](std::size_t i) -> const std::string& {
                return entries ? (*entries)[i].first : checked[i];
            };
            if (index.empty() && count < kLinearKeyLimit) {
                for (std::size_t i = 0; i < count; ++i) {
                    if (key_at(i) == key)
                        return true;
                }
                if (!entries)
                    checked.push_back(key);
                return false;
            }
            // The 17th key arrives with a count of 16 and moves all earlier keys into the index.
            // From then on the index is non-empty and alone decides, so `checked` can be released.
            if (index.empty()) {
                for (std::size_t i = 0; i < count; ++i)
                    index.insert(key_at(i));
                checked = {};
            }
            return !index.insert(key).second;
        };
        skip_space();
        if (!at_end() && text_[pos_] == '}') {
            ++pos_;
            return true;
        }
        for (;;) {
            skip_space();
            if (at_end())
                return fail("读取对象时文件已结束");
            if (text_[pos_] != '"')
                return fail("需要字符串键");
            const std::size_t key_start = pos_;
            std::string key;
            if (!parse_string(key))
                return false;
            // A key written twice would lose one of its values without a word: the file is refused, naming
            // the key where it is written again.
            if (repeated(key))
                return fail_at(fmt::format("重复的键 {}", util::quote_word(key)), key_start);
            skip_space();
            if (at_end())
                return fail("读取对象时文件已结束");
            if (text_[pos_] != ':')
                return fail("需要 :");
            ++pos_;
            skip_space();
            if (entries) {
                // The entry goes in with a null value before its value is parsed into it, which
                // keeps the file's order. Nested objects fill their own vectors, so the reference
                // to the last entry holds during the call.
                entries->emplace_back(std::move(key), Json());
                if (!parse_value(&entries->back().second, depth))
                    return false;
            } else if (!parse_value(nullptr, depth)) {
                return false;
            }

            skip_space();
            if (at_end())
                return fail("读取对象时文件已结束");
            const char c = text_[pos_++];
            if (c == '}')
                return true;
            if (c != ',') {
                // Undoes the advance so the error points at the unexpected character. After a
                // comma the loop demands another key, so `{"a":1,}` is refused at the brace.
                --pos_;
                return fail("需要 , 或 }");
            }
        }
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string error_;
    std::string scratch_; // the text of a string that is only checked
};

} // namespace

Result<nlohmann::ordered_json, std::string> read_json_text(std::string_view text, JsonTop expect) {
    return JsonReader(text).read(expect);
}

// The reader's error text is dropped with the reader, so a caller that gets false has to run
// `read_json_text` on the same text to learn the reason.
bool read_json_number_list(std::string_view text, List& out) {
    return JsonReader(text).read_number_list(out);
}

} // namespace quivane::core
