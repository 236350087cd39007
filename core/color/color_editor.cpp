/*
 * Converts parsed colours into the forms an editor shows, and reads a colour straight out of a
 * constructor call's syntax tree. Conversions start from the drawn colour in rgba unless the
 * wanted model is the colour's own. The call reader sorts arguments into three channel slots,
 * folds each to a plain number and leaves range checks and model conversion to make_color. An
 * expression that cannot be folded yields nothing rather than a message.
 */
#include "core/color/color_editor.hpp"

#include <algorithm>
#include <cmath>

#include "core/color/color_text.hpp"
#include "core/parser/ast.hpp"
#include "core/util/units.hpp"

namespace quivane::core {

namespace {

// The largest channel picks a section of the hue circle centred on 0 (red), 120 (green) or 240
// (blue), and the difference of the other two moves the hue within it. For (0, 0.5, 1) blue is
// largest, so the hue is 60 * (-0.5 + 4) = 210.
std::array<double, 3> rgb_to_hsv(double r, double g, double b) {
    double max = std::max({r, g, b});
    double min = std::min({r, g, b});
    double delta = max - min;
    double hue = 0.0;
    // A smaller spread counts as grey: the hue stays 0 and nothing is divided by a delta near
    // zero.
    if (delta >= 1e-12) {
        if (max == r) {
            double sector = std::fmod((g - b) / delta, 6.0);
            // fmod keeps the sign of its first operand, so (1, 0, 0.5) gives -0.5 here, then 5.5,
            // and a hue of 330 instead of -30.
            if (sector < 0)
                sector += 6.0;
            hue = 60.0 * sector;
        } else if (max == g) {
            hue = 60.0 * ((b - r) / delta + 2.0);
        } else {
            hue = 60.0 * ((r - g) / delta + 4.0);
        }
    }
    // Black has max 0, and the test keeps 0 / 0 out of the saturation.
    double saturation = max != 0.0 ? delta / max : 0.0;
    return {hue, saturation, max};
}

// Undoes the sRGB gamma, with a straight line near black and a power curve above it; the matrices
// in rgb_to_oklch hold only for linear light.
double linearise(double c) {
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Goes from linear RGB through cube-rooted cone responses to Oklab, then takes the polar form of
// its a and b axes. For a grey the chroma is only rounding-sized, so the hue carries no meaning
// there.
std::array<double, 3> rgb_to_oklch(double r8, double g8, double b8) {
    double r = linearise(r8);
    double g = linearise(g8);
    double b = linearise(b8);
    double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    double lightness = 0.2104542553 * l + 0.793617785 * m - 0.0040720468 * s;
    double ok_a = 1.9779984951 * l - 2.428592205 * m + 0.4505937099 * s;
    double ok_b = 0.0259040371 * l + 0.7827717662 * m - 0.808675766 * s;
    double chroma = std::hypot(ok_a, ok_b);
    double hue = std::fmod(std::atan2(ok_b, ok_a) * util::kDegreesPerRadian, 360.0);
    // atan2 covers -180 to 180 degrees, so -90 has to become 270.
    if (hue < 0)
        hue += 360.0;
    return {lightness, chroma, hue};
}

// Component letters of each constructor, in positional order.
const std::array<std::string_view, 3>* component_letters(std::string_view constructor) {
    // The tables are static because the caller keeps a pointer to them, and their order must match
    // the channel order make_color expects.
    static const std::array<std::string_view, 3> rgb{"r", "g", "b"};
    static const std::array<std::string_view, 3> hsv{"h", "s", "v"};
    static const std::array<std::string_view, 3> oklch{"l", "c", "h"};
    if (constructor == "rgb")
        return &rgb;
    if (constructor == "hsv")
        return &hsv;
    if (constructor == "oklch")
        return &oklch;
    return nullptr;
}

// Passes through any unary operator, not just minus, because it serves only to reach the literal
// and its unit; fold_signed_number refuses the other operators.
const Expr& innermost_operand(const Expr& expr) {
    const Expr* e = &expr;
    while (const auto* unary = e->as<expr::Unary>())
        e = unary->operand.get();
    return *e;
}

} // namespace

std::array<double, 3> color_channels_in_space(const Color& color, std::string_view space) {
    // Returning the written channels keeps what the drawn colour has lost: hsv 200, 0, 0.5 is a
    // grey, and going through rgba would turn its hue into 0.
    if (space == color.space)
        return color.channels;
    double r = color.rgba[0];
    double g = color.rgba[1];
    double b = color.rgba[2];
    if (space == "hsv")
        return rgb_to_hsv(r, g, b);
    if (space == "oklch")
        return rgb_to_oklch(r, g, b);
    return {r * 255.0, g * 255.0, b * 255.0};
}

std::string format_color_hex_alpha(const Color& color) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "#";
    auto put = [&](double channel) {
        // The high four bits give the first digit and the low four the second: 0.5 becomes byte
        // 128 and is written "80".
        int byte = color_channel_byte(channel);
        out += kHex[byte >> 4];
        out += kHex[byte & 15];
    };
    put(color.rgba[0]);
    put(color.rgba[1]);
    put(color.rgba[2]);
    // The test is on the alpha itself, not its byte, so 0.999 still writes a final "ff".
    if (color.rgba[3] < 1.0)
        put(color.rgba[3]);
    return out;
}

// Recurses through nested minus signs, each one negating the result below it, so two of them
// cancel out.
std::optional<double> fold_signed_number(const Expr& expr) {
    if (const auto* number = expr.as<expr::Number>()) {
        // The result no longer tells "deg" from a bare number, so a caller that cares must look at
        // the literal's unit itself.
        if (number->unit.empty() || number->unit == "deg")
            return number->value;
        if (number->unit == "rad")
            return number->value * util::kDegreesPerRadian;
        return std::nullopt;
    }
    if (const auto* unary = expr.as<expr::Unary>()) {
        if (unary->op != "-")
            return std::nullopt;
        auto inner = fold_signed_number(*unary->operand);
        if (!inner)
            return std::nullopt;
        return -*inner;
    }
    return std::nullopt;
}

// Positional arguments fill the slots from the left, and named ones go to the slot of their
// letter. hsv(200, v=0.8, s=0.5) puts 200 in slot 0, 0.8 in slot 2 and 0.5 in slot 1.
std::optional<Color> color_from_constructor_call(const Expr& expr) {
    const auto* call = expr.as<expr::Call>();
    if (!call || call->path.size() != 1 || call->args.empty())
        return std::nullopt;
    const std::string& constructor = call->path.front();
    const auto* letters = component_letters(constructor);
    if (!letters)
        return std::nullopt;
    bool hue_takes_units = constructor == "hsv" || constructor == "oklch";

    std::array<std::optional<double>, 3> slots;
    std::optional<double> alpha;
    // Counts positional arguments only; named ones do not move it.
    std::size_t counter = 0;
    for (const CallArg& arg : call->args) {
        std::string_view letter;
        if (arg.name)
            letter = *arg.name;
        else if (counter < 3)
            letter = (*letters)[counter];
        // Only a hue may carry a unit. The literal is inspected before folding, because folding
        // would let "deg" on any other channel pass as a bare number.
        if (!(hue_takes_units && letter == "h")) {
            const auto* number = innermost_operand(arg.value).as<expr::Number>();
            if (number && !number->unit.empty())
                return std::nullopt;
        }
        auto value = fold_signed_number(arg.value);
        if (!value)
            return std::nullopt;
        if (arg.name) {
            // Has to come before the one-letter test below, which would refuse this name. The
            // alpha can be given only by name, since a fourth positional value is refused.
            if (*arg.name == "alpha") {
                if (alpha)
                    return std::nullopt;
                alpha = *value;
                continue;
            }
            if (arg.name->size() != 1)
                return std::nullopt;
            auto it = std::find(letters->begin(), letters->end(), std::string_view(*arg.name));
            if (it == letters->end())
                return std::nullopt;
            auto& slot = slots[static_cast<std::size_t>(it - letters->begin())];
            if (slot)
                return std::nullopt;
            slot = *value;
            continue;
        }
        // A positional value may not land on a slot already named: in rgb(r=1, 2) the 2 would
        // belong to r, so the call is refused.
        if (counter >= 3 || slots[counter])
            return std::nullopt;
        slots[counter++] = *value;
    }
    if (!slots[0] || !slots[1] || !slots[2])
        return std::nullopt;
    // Ranges are checked in here; the message of a failure is dropped, as callers only learn that
    // there is no colour.
    auto color = make_color(constructor, *slots[0], *slots[1], *slots[2], alpha.value_or(1.0));
    if (!color)
        return std::nullopt;
    return std::move(color).value();
}

} // namespace quivane::core
