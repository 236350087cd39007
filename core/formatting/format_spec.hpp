#pragma once
// Interpolated string literals: splitting the text into literal pieces and placeholders, turning a
// placeholder's value into text, and the format-specification mini-language
//   [[fill]align][sign][0][width][.precision][type]
// with align "<", "^", ">", sign "+", " ", "-", and type one of f F e E g G % d.
//
// walk_interpolation() is the one scanner of the placeholder syntax; split_interpolation() and
// expand_interpolation() (which the interpreter calls with its own expression evaluator) are built on it.
// Every failure is an "E_FORMAT" diagnostic at the file and position the caller passes (the literal's).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// The whole-specification pattern. Groups: 1 fill (only with an alignment), 2 align after a fill, 3 align
// alone, 4 sign, 5 zero flag, 6 width, 7 precision, 8 type.
inline constexpr std::string_view FORMAT_SPEC_REGEX =
    R"(^(?:(.)([<^>])|([<^>]))?([+ -])?(0)?(\d+)?(?:\.(\d+))?([fFeEgG%d])?$)";

inline constexpr std::uint64_t kMaxFormatWidth = 10000;
inline constexpr std::uint64_t kMaxFormatPrecision = 100;

// A parsed specification.
struct FormatSpec {
    std::string fill;           // one character (UTF-8), empty when not given
    char align = 0;             // '<', '^', '>' or 0
    char sign = 0;              // '+', ' ', '-' or 0
    bool zero = false;          // the "0" flag
    std::uint64_t width = 0;    // 0 when not given
    bool has_precision = false; // precision written
    std::uint64_t precision = 6;
    char type = 0; // one of "fFeEgG%d", or 0
};

// Parses a specification: "不支持的格式 {spec}" when the pattern does not match, "格式宽度超过 10000" /
// "格式精度超过 100" when the digits do not fit an unsigned 64-bit integer, "格式宽度或精度超出限制" above
// 10000 / 100.
Result<FormatSpec> parse_format_spec(std::string_view spec, std::string_view file, Loc loc);

// What a placeholder formats: the body text, the unit suffix that follows the padded text ("", " mm",
// " deg"), and for a number not converted with !s or !r the flag and the number itself (millimetres for
// lengths).
struct InterpolationBody {
    std::string body;
    std::string_view suffix;
    bool is_number = false;
    double number = 0.0;
    bool is_text = false; // the value was a Text (what !r quotes)
};

// The body of a placeholder value: a unitless Number its decimal text; "deg" its decimal text and " deg";
// any other unit its length in millimetres (the number itself when it is no length) and " mm"; a Bool
// "true"/"false"; a Text its text. Anything else (Measured values included) fails with
// "插值需要字符串、布尔值或数字".
Result<InterpolationBody> interpolation_body(const Value& value, double layout_dpi, std::string_view file,
                                             Loc loc);

// The conversion after "!": 'r' writes a Text as a JSON string literal; 'r' on other values and 's' on any
// value only clear the number flag. 0 changes nothing.
void apply_conversion(InterpolationBody& body, char conversion);

// The text of a body under a specification, without the suffix. Fails with the format-specification errors,
// with "数值格式需要数字" for a type or precision on a non-number, and with "d 格式需要整数" for type d on a
// number with a fractional part.
Result<std::string> format_with_spec(const InterpolationBody& body, const FormatSpec& spec,
                                     std::string_view file, Loc loc);

// The output of one placeholder: body (after the conversion) formatted with `spec`, then the suffix. An
// empty specification writes body and suffix as they are.
Result<std::string> format_placeholder(const Value& value, char conversion, std::string_view spec,
                                       double layout_dpi, std::string_view file, Loc loc);

// format_placeholder without a conversion.
Result<std::string> format_value_with_spec(const Value& value, std::string_view spec, double layout_dpi,
                                           std::string_view file, Loc loc);

// ---------------------------------------------------------------------------------------------------------
// Splitting an interpolated text.

// Returns the offset just past a string literal that starts at `offset`, or nothing.
using StringLiteralScanner = std::optional<std::size_t> (*)(std::string_view text, std::size_t offset);

// One placeholder "{expression!conversion:spec}".
struct InterpolationPlaceholder {
    std::string_view expression; // the expression text as written (not trimmed)
    char conversion = 0;         // 'r', 's' or 0
    std::string_view spec;       // the format specification, empty when none
    std::size_t offset = 0;      // byte offset of its "{" in the text
};

// Literal text: a run of the text without braces, or the one brace that "{{" or "}}" stands for, as a view
// into the text at byte `offset`. Consecutive calls may belong to one literal.
using InterpolationLiteralSink = std::function<void(std::string_view literal, std::size_t offset)>;
// A placeholder; a failure ends the walk with that diagnostic.
using InterpolationPlaceholderSink = std::function<Status(const InterpolationPlaceholder& placeholder)>;

// Walks the text in order, handing literal text and placeholders to the sinks. Returns the first failure: of
// a sink, or the "E_FORMAT" fault of the text at `file` and `loc` ("字面花括号使用 }}", "插值缺少闭合花括号",
// "转换仅支持 !s 或 !r") after everything before the fault went to the sinks. `scan_string_literal` skips
// string literals inside expressions, so that their braces and colons do not count.
Status walk_interpolation(std::string_view text, StringLiteralScanner scan_string_literal,
                          std::string_view file, Loc loc, const InterpolationLiteralSink& on_literal,
                          const InterpolationPlaceholderSink& on_placeholder);

struct InterpolationPiece {
    bool is_placeholder = false;
    std::string literal;         // literal text with "{{" and "}}" already turned into single braces
    std::string_view expression; // placeholder: the expression text as written (not trimmed)
    char conversion = 0;         // placeholder: 'r', 's' or 0
    std::string_view spec;       // placeholder: the format specification, empty when none
    std::size_t offset = 0;      // byte offset of the piece in the text
};

// The pieces of the text in order. When the text is malformed, `error` holds the "E_FORMAT" diagnostic of
// the first fault and `pieces` the pieces before it, so that the caller evaluates those first and reports
// faults in text order: "字面花括号使用 }}", "插值缺少闭合花括号", "转换仅支持 !s 或 !r".
struct InterpolationSplit {
    std::vector<InterpolationPiece> pieces;
    std::optional<Diagnostic> error;
};

InterpolationSplit split_interpolation(std::string_view text, StringLiteralScanner scan_string_literal,
                                       std::string_view file, Loc loc);

// Parses and evaluates the expression text of one placeholder in the literal's scope.
using PlaceholderEvaluator = std::function<Result<Value>(std::string_view expression)>;

// The whole expansion: pieces in text order, each placeholder evaluated by `evaluate` and formatted. A
// failure of `evaluate` (a syntax error or an evaluation error) becomes "E_FORMAT" with its message at
// `file` and `loc`; the first failure ends the expansion. A result longer than kMaxTextBytes fails with
// "E_LIMIT" before it is built.
Result<std::string> expand_interpolation(std::string_view text, StringLiteralScanner scan_string_literal,
                                         const PlaceholderEvaluator& evaluate, double layout_dpi,
                                         std::string_view file, Loc loc);

} // namespace quivane::core
