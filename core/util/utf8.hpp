#pragma once
// UTF-8 helpers shared by every module. Text is UTF-8 in std::string; positions are byte offsets.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quivane::util {

bool is_valid_utf8(std::string_view text);

// Decodes the code point starting at `pos` (which must start a sequence of valid UTF-8) and advances `pos`
// past it. Invalid bytes decode as U+FFFD, one byte at a time.
char32_t decode_utf8(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t cp);

// Number of UTF-16 code units that encode `text` (code points above U+FFFF count 2).
std::size_t utf16_length(std::string_view text);

// Number of code points in valid UTF-8 text.
std::size_t code_point_count(std::string_view text);

// Whether the code point has the Unicode White_Space property.
// Characters a message must not print as they are: the controls (C0, DEL and C1, and the line and
// paragraph separators); the marks that reorder bidirectional text (an embedding or override, an isolate,
// a left-to-right, right-to-left or Arabic letter mark), which would show a name's characters in another
// order than they have; and the characters that print as nothing (a byte-order mark, a zero-width space,
// a word joiner or invisible operator, a soft hyphen, the Mongolian vowel separator), which would make a
// quoted value look like another.
bool is_hidden_in_messages(char32_t cp);

bool is_unicode_white_space(char32_t cp);

// `text` (valid UTF-8) without leading Unicode white space.
std::string_view trim_leading_unicode_white_space(std::string_view text);

// `text` (valid UTF-8) without leading and trailing Unicode white space.
std::string_view trim_unicode_white_space(std::string_view text);

} // namespace quivane::util
