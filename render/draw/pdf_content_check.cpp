#include "render/draw/pdf_content_check.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace quivane::render {

namespace {

// The classes of the 256 byte values, looked up once a byte: the check reads every byte of a content
// stream that may run to megabytes.
enum : std::uint8_t { kSpace = 1, kDelimiter = 2, kHex = 4 };

constexpr std::array<std::uint8_t, 256> kClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    for (const char c : {' ', '\n', '\r', '\t', '\f', '\0'})
        classes[static_cast<unsigned char>(c)] |= kSpace;
    for (const char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'})
        classes[static_cast<unsigned char>(c)] |= kDelimiter;
    for (int c = '0'; c <= '9'; ++c)
        classes[c] |= kHex;
    for (int c = 'a'; c <= 'f'; ++c)
        classes[c] |= kHex;
    for (int c = 'A'; c <= 'F'; ++c)
        classes[c] |= kHex;
    return classes;
}();

std::uint8_t class_of(char c) {
    return kClasses[static_cast<unsigned char>(c)];
}

bool is_space(char c) {
    return (class_of(c) & kSpace) != 0;
}

bool is_delimiter(char c) {
    return (class_of(c) & kDelimiter) != 0;
}

bool is_hex(char c) {
    return (class_of(c) & kHex) != 0;
}

// Neither white space nor a delimiter: a character of a word or a name.
bool is_regular(char c) {
    return (class_of(c) & (kSpace | kDelimiter)) == 0;
}

std::string fault_at(const char* what, std::size_t at) {
    return std::string(what) + "（内容流第 " + std::to_string(at) + " 字节）";
}

// A word of regular characters: a number, or an operator (anything else). A number is an optional sign,
// digits and at most one point, with a digit somewhere; without a point it is an integer, which must fit the
// 64-bit integers of readers that take the most.
std::optional<std::string> word_fault(std::string_view word, std::size_t at) {
    std::size_t i = 0;
    if (word[0] == '+' || word[0] == '-')
        i = 1;
    bool digit = false;
    for (std::size_t j = i; j < word.size(); ++j) {
        const char c = word[j];
        if (c >= '0' && c <= '9')
            digit = true;
        else
            return std::nullopt; // a real number, an operator, or a word a reader skips
    }
    if (!digit)
        return std::nullopt;
    constexpr std::uint64_t limit = std::numeric_limits<std::int64_t>::max();
    const std::uint64_t bound = word[0] == '-' ? limit + 1 : limit;
    std::uint64_t value = 0;
    for (std::size_t j = i; j < word.size(); ++j) {
        const auto d = static_cast<std::uint64_t>(word[j] - '0');
        if (value > (bound - d) / 10)
            return fault_at("整数超出范围", at);
        value = value * 10 + d;
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> pdf_content_fault(std::string_view content) {
    const std::size_t n = content.size();
    std::size_t i = 0;
    long arrays = 0, dictionaries = 0;
    while (i < n) {
        const char c = content[i];
        // White space and words (numbers and operators) first: they are most of what a content holds.
        if (is_space(c)) {
            ++i;
        } else if (is_regular(c)) {
            // Digits after an optional sign make an integer, whose range is checked; a word with anything
            // else is a real number or an operator, read to its end.
            const std::size_t start = i;
            if (c == '+' || c == '-')
                ++i;
            const std::size_t digits = i;
            while (i < n && content[i] >= '0' && content[i] <= '9')
                ++i;
            bool integer = i > digits;
            while (i < n && is_regular(content[i])) {
                integer = false;
                ++i;
            }
            const std::string_view word = content.substr(start, i - start);
            if (integer) {
                if (auto fault = word_fault(word, start))
                    return fault;
            } else if (word == "ID") {
                // An inline image's data, up to "EI" between white space (or at the end).
                std::size_t at = i + 1;
                for (;; ++at) {
                    if (at + 2 > n)
                        return fault_at("内嵌图像未结束", start);
                    if (content[at] == 'E' && content[at + 1] == 'I' && is_space(content[at - 1]) &&
                        (at + 2 == n || is_space(content[at + 2]) || is_delimiter(content[at + 2])))
                        break;
                }
                i = at + 2;
            }
        } else if (c == '%') {
            while (i < n && content[i] != '\n' && content[i] != '\r')
                ++i;
        } else if (c == '(') {
            const std::size_t start = i++;
            int depth = 1;
            while (i < n && depth > 0) {
                if (content[i] == '\\') {
                    i += 2;
                    continue;
                }
                if (content[i] == '(')
                    ++depth;
                else if (content[i] == ')')
                    --depth;
                ++i;
            }
            if (depth > 0)
                return fault_at("字符串未结束", start);
        } else if (c == '<' && i + 1 < n && content[i + 1] == '<') {
            ++dictionaries;
            i += 2;
        } else if (c == '>' && i + 1 < n && content[i + 1] == '>') {
            if (--dictionaries < 0)
                return fault_at("多余的 >>", i);
            i += 2;
        } else if (c == '<') {
            const std::size_t start = i++;
            while (i < n && content[i] != '>') {
                if ((class_of(content[i]) & (kHex | kSpace)) == 0)
                    return fault_at("十六进制字符串无效", start);
                ++i;
            }
            if (i == n)
                return fault_at("字符串未结束", start);
            ++i;
        } else if (c == '[') {
            ++arrays;
            ++i;
        } else if (c == ']') {
            if (--arrays < 0)
                return fault_at("多余的 ]", i);
            ++i;
        } else if (c == ')' || c == '>' || c == '{' || c == '}') {
            return fault_at("意外的分隔符", i);
        } else if (c == '/') {
            const std::size_t start = i++;
            while (i < n && is_regular(content[i])) {
                if (content[i] == '#' && !(i + 2 < n && is_hex(content[i + 1]) && is_hex(content[i + 2])))
                    return fault_at("名称无效", start);
                i += content[i] == '#' ? 3 : 1;
            }
        }
    }
    if (arrays != 0 || dictionaries != 0)
        return fault_at("数组或字典未结束", n);
    return std::nullopt;
}

} // namespace quivane::render
