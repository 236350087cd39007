#pragma once
// The number texts of the system.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quivane::util {

// Display form: shortest decimal that reads back as the same double, positional (never an exponent),
// integral values without a fraction, "-0" kept. Non-finite values give "NaN", "inf" and "-inf".
std::string format_number(double value);
void append_number(std::string& out, double value);

// Coordinates and lengths where they leave for SVG markup and path data: the value rounded to a multiple of
// 1e-6 (a millionth of a millimetre, the SVG user unit: far below any device), so that the noise of float
// arithmetic (1.3000000000000003, 8.999999999999998) never reaches the file, then the display form. Values
// of a billion and more, and non-finite ones, are written as they are; a value that rounds to zero gives "0"
// unless it was "-0" already.
double round_coordinate(double value);
std::string format_coordinate(double value);
void append_coordinate(std::string& out, double value);
// Factors (a scale, a ratio) rounded to 12 significant digits instead: a factor of 0.001 applied to 1000 mm
// of content needs its relative, not its absolute, precision.
double round_factor(double value);

// JSON form of a float: shortest round-trip digits, ".0" on integral values ("10.0"), exponent form for
// very large or small magnitudes ("1e16", "6.123233995736766e-17"). The caller writes non-finite values as
// null; here they give "null".
std::string format_json_float(double value);
void append_json_float(std::string& out, double value);

// A plain decimal without sign or exponent ("12", "0.25", ".5", "3.") with at least one digit, whose digits
// read as one whole number stay within 2^53 and which has at most 22 digits after the point: the digits and
// the power of ten are then both exact doubles and one division rounds their quotient correctly, the same
// double as a full conversion gives. Nothing for any other text, which needs the full conversion.
std::optional<double> exact_short_decimal(std::string_view text);

// The texts of the last few numbers written, by one of the writers above: a value met again (each
// coordinate of a rectangle's corners comes twice, a run of bars shares its baseline) is copied from its text
// instead of being written anew, the same bytes.
class RecentNumberTexts {
public:
    using Write = void (*)(std::string&, double);
    explicit RecentNumberTexts(Write write) : write_(write) {}
    void append(std::string& out, double value);

private:
    static constexpr std::size_t kEntries = 8;
    struct Entry {
        std::uint64_t bits = 0;
        std::uint8_t size = 0;
        char text[31];
    };
    Write write_;
    Entry entries_[kEntries];
    std::size_t count_ = 0, next_ = 0;
};

} // namespace quivane::util
