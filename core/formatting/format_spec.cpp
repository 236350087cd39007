/*
 * Turns the placeholders of an interpolated string into text and parses their format
 * specifications. One scanner walks the text and hands literals and placeholders to callbacks;
 * splitting collects them as pieces, while expansion evaluates and formats each placeholder on the
 * spot. Formatting runs in a fixed order: the value becomes a body with a unit suffix, the
 * conversion may clear its number flag, the specification is parsed and applied, and the suffix
 * comes last. The limits checked while parsing also bound the number buffers and the padding
 * further on. Apart from the compiled pattern, no state outlives a call.
 */
#include "core/formatting/format_spec.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

// PCRE2 needs the code unit width before its header is included; 8 maps the unsuffixed names to
// the byte-string functions, so match offsets are byte offsets into UTF-8.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <fmt/format.h>

#include "core/model/object.hpp"
#include "core/util/ascii.hpp"
#include "core/util/json_writer.hpp"
#include "core/util/number_text.hpp"
#include "core/util/suggest.hpp"
#include "core/util/units.hpp"
#include "core/util/utf8.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

namespace {

Diagnostic format_error(std::string_view message, std::string_view file, Loc loc) {
    return new_diagnostic("E_FORMAT", message, file, loc);
}

// The compiled specification pattern, built on first use and kept for the rest of the run.
const pcre2_code* spec_pattern() {
    // The static local runs the lambda once, even when threads race to the first call. PCRE2_UTF
    // makes "." in the fill group match a whole code point, so a fill such as "中" is captured with
    // all its bytes.
    static const pcre2_code* const code = [] {
        int error = 0;
        PCRE2_SIZE offset = 0;
        pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(FORMAT_SPEC_REGEX.data()),
                                      FORMAT_SPEC_REGEX.size(), PCRE2_UTF, &error, &offset, nullptr);
        QV_ASSERT(c != nullptr, "the format specification pattern does not compile");
        return c;
    }();
    return code;
}

// Owns the PCRE2 match block for one parse and frees it on every return path. Copying is deleted
// because two owners would free the same block. The constructor does not check the allocation; the
// caller must test `data` before matching.
struct MatchData {
    pcre2_match_data* data;
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
};

// Decimal digits as an unsigned 64-bit integer, or nothing when they do not fit.
std::optional<std::uint64_t> read_unsigned(std::string_view digits) {
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    // from_chars stops at the first non-digit, so the end pointer is compared too. Empty input
    // fails with invalid_argument, and 18446744073709551616 (2^64) fails as out of range.
    if (ec != std::errc() || p != digits.data() + digits.size())
        return std::nullopt;
    return v;
}

// Text of a non-finite magnitude, the same for every type.
std::string non_finite_text(double m) {
    // The argument is a magnitude, so no sign appears here; format_with_spec puts the "-" in front
    // of a negative infinity.
    return std::isnan(m) ? "NaN" : "inf";
}

// Writes a magnitude with exactly `precision` digits after the point, keeping trailing zeros. The
// largest double has 309 integer digits, and general_digits asks for at most 105 decimals
// (precision 100, exponent -6), so 1024 bytes are enough.
std::string fixed_digits(double m, std::uint64_t precision) {
    if (!std::isfinite(m))
        return non_finite_text(m);
    char buf[1024];
    auto [p, ec] =
        std::to_chars(buf, buf + sizeof buf, m, std::chars_format::fixed, static_cast<int>(precision));
    QV_ASSERT(ec == std::errc(), "fixed number text does not fit its buffer");
    return std::string(buf, p);
}

// Mantissa with one digit before the point and `precision` after it, "e", the exponent with its sign and
// without leading zeros: 1.23e+3, 1.2e-4, 0e+0.
std::string exponent_digits(double m, std::uint64_t precision) {
    if (!std::isfinite(m))
        return non_finite_text(m);
    char buf[256];
    auto [p, ec] =
        std::to_chars(buf, buf + sizeof buf, m, std::chars_format::scientific, static_cast<int>(precision));
    QV_ASSERT(ec == std::errc(), "exponent number text does not fit its buffer");
    std::string_view text(buf, static_cast<std::size_t>(p - buf));
    // to_chars pads the exponent to at least two digits. For 1234.5 with precision 2 it writes
    // "1.23e+03"; the parts "1.23e", "+" and "3" are joined to "1.23e+3".
    const std::size_t e = text.find('e');
    std::string out(text.substr(0, e + 1));
    std::string_view exponent = text.substr(e + 1);
    out += exponent.front(); // to_chars always writes the sign
    exponent.remove_prefix(1);
    // The size test keeps one digit, so the exponent "00" becomes "0" and not an empty string.
    while (exponent.size() > 1 && exponent.front() == '0')
        exponent.remove_prefix(1);
    out.append(exponent);
    return out;
}

// The decimal exponent of a positive finite magnitude: the floor of its base-10 logarithm, taken from the
// exact decimal expansion so that values next to a power of ten land on the right side of it.
int decimal_exponent(double m) {
    // Zero has no logarithm; exponent 0 makes general_digits write it in fixed form.
    if (m == 0.0)
        return 0;
    char buf[64];
    // 25 decimals are more than a double needs to be told from its neighbours, so a value just
    // below 1000 is not rounded up and still gives exponent 2.
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, m, std::chars_format::scientific, 25);
    QV_ASSERT(ec == std::errc(), "exponent text does not fit its buffer");
    std::string_view text(buf, static_cast<std::size_t>(p - buf));
    std::string_view exponent = text.substr(text.find('e') + 1);
    int sign = 1;
    // from_chars accepts no leading "+" for integers, so the sign is taken off by hand and
    // multiplied back in at the end.
    if (exponent.front() == '+' || exponent.front() == '-') {
        sign = exponent.front() == '-' ? -1 : 1;
        exponent.remove_prefix(1);
    }
    int k = 0;
    std::from_chars(exponent.data(), exponent.data() + exponent.size(), k);
    return sign * k;
}

// Treats `precision` as significant digits and picks the notation by the decimal exponent k: fixed
// for -6 <= k < p, exponent form otherwise. For 1234.5, precision 6 gives k = 3 and 6 - 1 - 3 = 2
// decimals, "1234.50"; precision 3 gives "1.23e+3". Trailing zeros are kept, and precision 0
// counts as 1.
std::string general_digits(double m, std::uint64_t precision) {
    if (!std::isfinite(m))
        return non_finite_text(m);
    const std::uint64_t p = precision == 0 ? 1 : precision;
    const long long k = decimal_exponent(m);
    if (k < -6 || k >= static_cast<long long>(p))
        return exponent_digits(m, p - 1);
    const long long after = static_cast<long long>(p) - 1 - k;
    return fixed_digits(m, after > 0 ? static_cast<std::uint64_t>(after) : 0);
}

// Returns the text of group n as a view into `subject`, which must outlive it. A group that took
// no part in the match gives an empty view, so test group_set before calling front() on the
// result.
std::string_view group(pcre2_match_data* md, std::string_view subject, int n) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    if (static_cast<std::uint32_t>(n) >= pcre2_get_ovector_count(md))
        return {};
    const PCRE2_SIZE start = ov[2 * n];
    const PCRE2_SIZE end = ov[2 * n + 1];
    if (start == PCRE2_UNSET || end == PCRE2_UNSET)
        return {};
    return subject.substr(start, end - start);
}

// Tells whether group n took part in the match. PCRE2 marks the offsets of an unused group with
// PCRE2_UNSET, which is how optional parts of the specification are recognised.
bool group_set(pcre2_match_data* md, int n) {
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
    if (static_cast<std::uint32_t>(n) >= pcre2_get_ovector_count(md))
        return false;
    return ov[2 * n] != PCRE2_UNSET;
}

// The kind of a value that cannot be interpolated, as a message names it.
const char* kind_name(const Value& value) {
    switch (value.kind()) {
    case ValueKind::Null:
        return "null";
    case ValueKind::List:
        return "列表";
    case ValueKind::Dict:
        return "字典";
    case ValueKind::Color:
        return "颜色";
    case ValueKind::Object:
        return "素材";
    case ValueKind::Geometry:
        return "几何查询";
    case ValueKind::Measured:
        return "测量值";
    case ValueKind::Function:
        return "函数";
    default:
        return value_kind_name(value.kind());
    }
}

} // namespace

Result<FormatSpec> parse_format_spec(std::string_view spec, std::string_view file, Loc loc) {
    const pcre2_code* code = spec_pattern();
    MatchData md(code);
    QV_ASSERT(md.data != nullptr, "out of memory for a format match");
    // The subject is checked as UTF-8 during the match, so a negative result means either no match
    // or invalid UTF-8; both end in the same message.
    const int rc =
        pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(spec.data()), spec.size(), 0, 0, md.data, nullptr);
    if (rc < 0)
        return new_diagnostic_owned(
            "E_FORMAT",
            fmt::format("不支持的格式 {}；格式依次为 [[填充]对齐][+| |-][0][宽度][.精度][类型]，类型为 "
                        "f、F、e、E、g、G、%、d（如 .2f、>8、+d）",
                        spec),
            file, loc);

    // For "*>+08.2f" the groups give fill "*", align ">", sign "+", the zero flag, width 8,
    // precision 2 and type "f". The pattern tries fill with alignment first, so ">>8" is fill ">"
    // with align ">".
    FormatSpec out;
    out.fill = std::string(group(md.data, spec, 1));
    if (group_set(md.data, 2))
        out.align = group(md.data, spec, 2).front();
    else if (group_set(md.data, 3))
        out.align = group(md.data, spec, 3).front();
    if (group_set(md.data, 4))
        out.sign = group(md.data, spec, 4).front();
    // The flag takes the first "0" before the width group sees it: "08" is flag plus width 8, and
    // a lone "0" is the flag with width 0.
    out.zero = group_set(md.data, 5);

    // The defaults pass through the same parser as written digits, so a missing width becomes 0
    // and a missing precision 6 without a separate branch.
    std::string_view width = group_set(md.data, 6) ? group(md.data, spec, 6) : std::string_view("0");
    auto w = read_unsigned(width);
    if (!w)
        return format_error("格式宽度超过 10000", file, loc);
    out.has_precision = group_set(md.data, 7);
    std::string_view precision = out.has_precision ? group(md.data, spec, 7) : std::string_view("6");
    auto p = read_unsigned(precision);
    if (!p)
        return format_error("格式精度超过 100", file, loc);
    // Checked on the 64-bit values before anything is stored. format_with_spec relies on it:
    // precision is cast to int and sizes the digits in fixed buffers, and width decides how much
    // padding is allocated.
    if (*w > kMaxFormatWidth || *p > kMaxFormatPrecision)
        return format_error("格式宽度或精度超出限制", file, loc);
    out.width = *w;
    out.precision = *p;
    if (group_set(md.data, 8))
        out.type = group(md.data, spec, 8).front();
    return out;
}

Result<InterpolationBody> interpolation_body(const Value& value, double layout_dpi, std::string_view file,
                                             Loc loc) {
    InterpolationBody out;
    if (const NumberValue* n = value.if_number()) {
        double x = n->value;
        if (n->unit.empty()) {
            // The suffixes are string literals, so the view in the result stays valid after this
            // function returns.
            out.suffix = "";
        } else if (n->unit == "deg") {
            out.suffix = " deg";
        } else if (n->unit == "rad") {
            // Angles in radians are shown in degrees like every other angle.
            x = n->value * util::kDegreesPerRadian;
            out.suffix = " deg";
        } else {
            // When the conversion yields nothing, x keeps the number as written and still gets the
            // " mm" suffix.
            if (auto mm = length_to_mm(value, "mm", layout_dpi))
                x = *mm;
            out.suffix = " mm";
        }
        // Body and number both come from the converted x, so output with and without a
        // specification is in the same unit.
        out.body = util::format_number(x);
        out.is_number = true;
        out.number = x;
        return out;
    }
    if (const bool* b = value.if_bool()) {
        out.body = *b ? "true" : "false";
        return out;
    }
    if (const TextValue* t = value.if_text()) {
        out.body = t->text;
        out.is_text = true;
        return out;
    }
    // A measured value keeps the query that made it, so that a later use measures again; a placeholder takes
    // only what it can write as it is, and arithmetic turns the measurement into a plain length or angle.
    const std::string_view hint =
        value.kind() == ValueKind::Measured ? "（先用运算取出长度或角度，如 {r.top_left.x + 0mm:.1f}）" : "";
    return new_diagnostic_owned(
        "E_FORMAT", fmt::format("插值需要字符串、布尔值或数字，收到{}{}", kind_name(value), hint), file, loc);
}

// Clearing the number flag has effects in format_with_spec: a type or precision is then refused,
// and the default alignment changes from right to left. The suffix stays, so a length with "!s"
// still ends in " mm".
void apply_conversion(InterpolationBody& body, char conversion) {
    if (conversion == 0)
        return;
    if (conversion == 'r' && body.is_text) {
        std::string quoted;
        quoted.reserve(body.body.size() + 2);
        util::append_json_string(quoted, body.body);
        body.body = std::move(quoted);
    }
    body.is_number = false;
}

// Builds the unpadded text first, then pads it to the width. Numbers are formatted as magnitudes
// with the sign put in front separately, which lets zero padding go between the sign and the
// digits.
Result<std::string> format_with_spec(const InterpolationBody& body, const FormatSpec& spec,
                                     std::string_view file, Loc loc) {
    std::string text;
    if (!body.is_number) {
        if (spec.type != 0 || spec.has_precision)
            return new_diagnostic_owned(
                "E_FORMAT",
                fmt::format("数值格式需要数字，收到{}",
                            body.is_text ? "文本 " + util::quote_word(body.body) : " " + body.body),
                file, loc);
        text = body.body;
    } else {
        const double x = body.number;
        const double m = std::fabs(x);
        std::string digits;
        switch (spec.type) {
        case 0:
            digits = util::format_number(m);
            break;
        case 'd':
            // Written as a subtraction, the test also rejects infinities and NaN: inf - inf is
            // NaN, and NaN != 0.0 is true.
            if (x - std::trunc(x) != 0.0)
                return new_diagnostic_owned(
                    "E_FORMAT", fmt::format("d 格式需要整数，收到 {}", util::format_number(x)), file, loc);
            digits = util::format_number(m);
            break;
        case 'f':
        case 'F':
            digits = fixed_digits(m, spec.precision);
            break;
        case 'e':
        case 'E':
            digits = exponent_digits(m, spec.precision);
            break;
        case 'g':
        case 'G':
            digits = general_digits(m, spec.precision);
            break;
        case '%':
            // The percent sign belongs to the digits and so counts towards the width: 0.256 with
            // ".1%" becomes "25.6%".
            digits = fixed_digits(m * 100.0, spec.precision) + "%";
            break;
        default:
            QV_ASSERT(false, "format type outside the pattern");
        }
        // Upper case changes the exponent letter and also "inf" and "NaN"; for "F" the non-finite
        // texts are the only ones affected.
        if (spec.type == 'E' || spec.type == 'F' || spec.type == 'G')
            digits = util::ascii_upper(digits);
        // The sign follows the value before rounding, so -0.001 with ".2f" gives "-0.00". Negative
        // zero and NaN do not compare below 0 and are treated like positive numbers.
        if (x < 0)
            text = "-";
        else if (spec.sign == '+' || spec.sign == ' ')
            text = std::string(1, spec.sign);
        text += digits;
    }

    // Width is measured in UTF-16 code units, not bytes: "中文" counts 2 although it takes 6 bytes.
    // Text already at or over the width is returned uncut, which also keeps the subtraction below
    // from wrapping.
    const std::size_t length = util::utf16_length(text);
    if (spec.width <= length)
        return text;
    const std::size_t pad = static_cast<std::size_t>(spec.width) - length;
    // A written fill wins over the zero flag, and a written alignment wins over the default, which
    // is right for numbers and left for everything else.
    const std::string fill = !spec.fill.empty() ? spec.fill : spec.zero ? std::string("0") : std::string(" ");
    const char align = spec.align != 0 ? spec.align : body.is_number ? '>' : '<';
    auto fills = [&](std::size_t count) {
        std::string s;
        s.reserve(count * fill.size());
        for (std::size_t i = 0; i < count; ++i)
            s += fill;
        return s;
    };
    switch (align) {
    case '<':
        return text + fills(pad);
    // An odd remainder goes to the right: padding of 5 puts 2 before the text and 3 after it.
    case '^':
        return fills(pad / 2) + text + fills(pad - pad / 2);
    default:
        // With the zero flag the padding goes behind the sign. -3.5 with "08.2f" has the text
        // "-3.50", needs 3 fills and becomes "-0003.50"; without this branch it would be
        // "000-3.50".
        if (spec.zero && !text.empty() && (text[0] == '+' || text[0] == '-' || text[0] == ' ')) {
            return text.substr(0, 1) + fills(pad) + text.substr(1);
        }
        return fills(pad) + text;
    }
}

// The value is checked before the specification is parsed, so a value that cannot be interpolated
// is reported first even if the specification is malformed too.
Result<std::string> format_placeholder(const Value& value, char conversion, std::string_view spec,
                                       double layout_dpi, std::string_view file, Loc loc) {
    QV_TRY_ASSIGN(InterpolationBody body, interpolation_body(value, layout_dpi, file, loc));
    apply_conversion(body, conversion);
    if (spec.empty())
        return std::move(body.body.append(body.suffix));
    QV_TRY_ASSIGN(FormatSpec parsed, parse_format_spec(spec, file, loc));
    QV_TRY_ASSIGN(std::string text, format_with_spec(body, parsed, file, loc));
    // Added after padding, so the unit does not count towards the width: 12 mm with ">8.1f" is
    // four spaces, "12.0" and then " mm".
    text.append(body.suffix);
    return text;
}

Result<std::string> format_value_with_spec(const Value& value, std::string_view spec, double layout_dpi,
                                           std::string_view file, Loc loc) {
    return format_placeholder(value, 0, spec, layout_dpi, file, loc);
}

namespace {

constexpr std::string_view kUnclosedPlaceholder = "插值缺少闭合花括号";

// Result of scanning one placeholder. An empty `fault` means success, and `close` is meaningful
// only then. The views in `placeholder` point into the scanned text.
struct PlaceholderScan {
    InterpolationPlaceholder placeholder;
    std::size_t close = 0;  // offset of its closing "}"
    std::string_view fault; // the message when the placeholder is malformed
};

// Reads the placeholder whose "{" is at `open`. The expression ends at the first "}", ":" or "!r"/"!s"
// outside brackets and string literals; a specification runs to the next "}" whatever it holds.
PlaceholderScan scan_placeholder(std::string_view text, std::size_t open,
                                 StringLiteralScanner scan_string_literal) {
    PlaceholderScan out;
    out.placeholder.offset = open;
    auto fault = [&](std::string_view message) {
        out.fault = message;
        return out;
    };
    const std::size_t n = text.size();
    // One counter serves all three bracket kinds without checking that they pair up. While it is
    // above zero, ":", "!" and "}" do not end the expression, so the colon in "{a[1:2]}" belongs
    // to the expression.
    std::size_t depth = 0;
    std::size_t p = open + 1;
    std::size_t expression_end = std::string_view::npos;
    std::size_t spec_start = std::string_view::npos;
    std::size_t stop = std::string_view::npos; // where the placeholder must hold its "}"
    while (p < n) {
        // The scanner may be null, in which case quotes have no special meaning. It is tried at
        // each position before brackets are looked at, and a result that does not move past p is
        // ignored, since accepting it would loop forever.
        if (scan_string_literal != nullptr) {
            if (auto end = scan_string_literal(text, p); end && *end > p) {
                p = *end;
                continue;
            }
        }
        const char b = text[p];
        if (depth > 0) {
            if (b == '(' || b == '[' || b == '{')
                ++depth;
            else if (b == ')' || b == ']' || b == '}')
                --depth;
            ++p;
            continue;
        }
        if (b == '(' || b == '[' || b == '{') {
            ++depth;
            ++p;
            continue;
        }
        if (b == '}') {
            expression_end = p;
            stop = p;
            break;
        }
        if (b == ':') {
            expression_end = p;
            spec_start = p + 1;
            break;
        }
        if (b == '!') {
            // "!=" is a comparison, not a conversion; both characters are skipped so that "{a !=
            // b}" stays one expression.
            if (p + 1 < n && text[p + 1] == '=') {
                p += 2;
                continue;
            }
            if (p + 1 < n && (text[p + 1] == 'r' || text[p + 1] == 's')) {
                expression_end = p;
                out.placeholder.conversion = text[p + 1];
                // After the conversion letter comes either ":" with a specification or the closing
                // brace. `stop` marks where that brace must be, so "{x!rs}" fails the check after
                // the loop.
                if (p + 2 < n && text[p + 2] == ':')
                    spec_start = p + 3;
                else
                    stop = p + 2;
                break;
            }
            return fault("转换仅支持 !s 或 !r");
        }
        ++p;
    }
    // Reached when the text runs out before the expression ends, which includes a bracket that was
    // never closed.
    if (expression_end == std::string_view::npos)
        return fault(kUnclosedPlaceholder);
    if (spec_start != std::string_view::npos) {
        // The specification ends at the first "}" without regard to quotes or brackets, so "}"
        // cannot be a fill character. std::min turns npos into n, which the next check reports as
        // unclosed.
        stop = std::min(text.find('}', spec_start), n);
        out.placeholder.spec = text.substr(spec_start, stop - spec_start);
    }
    if (stop >= n || text[stop] != '}')
        return fault(kUnclosedPlaceholder);
    // The expression may be empty, as for "{}"; that is not a fault here and is left to whoever
    // evaluates it.
    out.placeholder.expression = text.substr(open + 1, expression_end - open - 1);
    out.close = stop;
    return out;
}

} // namespace

Status walk_interpolation(std::string_view text, StringLiteralScanner scan_string_literal,
                          std::string_view file, Loc loc, const InterpolationLiteralSink& on_literal,
                          const InterpolationPlaceholderSink& on_placeholder) {
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        // Doubled braces are tested before single ones. "{{{x}}}" therefore gives a literal "{",
        // the placeholder x and a literal "}".
        if ((c == '{' || c == '}') && i + 1 < n && text[i + 1] == c) {
            on_literal(text.substr(i, 1), i);
            i += 2;
            continue;
        }
        if (c == '}')
            return format_error("字面花括号使用 }}", file, loc);
        if (c != '{') {
            // c is not a brace here, so the run holds at least one byte and the loop advances.
            const std::size_t run = std::min(text.find_first_of("{}", i), n);
            on_literal(text.substr(i, run - i), i);
            i = run;
            continue;
        }
        PlaceholderScan scan = scan_placeholder(text, i, scan_string_literal);
        if (!scan.fault.empty())
            return format_error(scan.fault, file, loc);
        QV_TRY(on_placeholder(scan.placeholder));
        i = scan.close + 1;
    }
    return ok_status();
}

InterpolationSplit split_interpolation(std::string_view text, StringLiteralScanner scan_string_literal,
                                       std::string_view file, Loc loc) {
    InterpolationSplit out;
    // Gathers consecutive literal calls into one piece: "a{{b" arrives as "a", "{" and "b" and
    // becomes "a{b" at offset 0.
    std::string literal;
    std::size_t literal_start = 0;
    auto flush_literal = [&] {
        if (literal.empty())
            return;
        InterpolationPiece piece;
        piece.literal = std::move(literal);
        piece.offset = literal_start;
        out.pieces.push_back(std::move(piece));
        // A moved-from string has unspecified content; clearing it restores the empty state that
        // the tests on `literal` depend on.
        literal.clear();
    };
    Status walked = walk_interpolation(
        text, scan_string_literal, file, loc,
        [&](std::string_view piece, std::size_t offset) {
            if (literal.empty())
                literal_start = offset;
            literal.append(piece);
        },
        [&](const InterpolationPlaceholder& placeholder) {
            // Literal text before the placeholder must be pushed first to keep the pieces in text
            // order.
            flush_literal();
            InterpolationPiece piece;
            piece.is_placeholder = true;
            // The expression and the specification stay views into `text`, so the caller must keep
            // that text alive as long as the pieces.
            piece.expression = placeholder.expression;
            piece.conversion = placeholder.conversion;
            piece.spec = placeholder.spec;
            piece.offset = placeholder.offset;
            out.pieces.push_back(std::move(piece));
            return ok_status();
        });
    // Runs before the error is looked at, so literal text between the last placeholder and a fault
    // is kept.
    flush_literal();
    if (!walked.ok())
        out.error = std::move(walked).error();
    return out;
}

Result<std::string> expand_interpolation(std::string_view text, StringLiteralScanner scan_string_literal,
                                         const PlaceholderEvaluator& evaluate, double layout_dpi,
                                         std::string_view file, Loc loc) {
    std::string out;
    out.reserve(text.size());
    QV_TRY(walk_interpolation(
        text, scan_string_literal, file, loc, [&](std::string_view literal, std::size_t) { out += literal; },
        [&](const InterpolationPlaceholder& placeholder) -> Status {
            Result<Value> value = evaluate(placeholder.expression);
            // The evaluator's message is kept, but its code and position are replaced by E_FORMAT
            // and the position of the literal.
            if (!value.ok())
                return new_diagnostic_owned("E_FORMAT", std::move(value).error().message, file, loc);
            QV_TRY_ASSIGN(std::string formatted, format_placeholder(*value, placeholder.conversion,
                                                                    placeholder.spec, layout_dpi, file, loc));
            // Compares with the room left instead of adding sizes, so nothing can overflow. The
            // std::min keeps the subtraction from wrapping when `out` is already past the limit;
            // the room is then 0.
            if (formatted.size() > kMaxTextBytes - std::min(out.size(), kMaxTextBytes))
                return new_diagnostic("E_LIMIT", kTextLimitMessage, file, loc);
            out += formatted;
            return ok_status();
        }));
    return out;
}

} // namespace quivane::core
