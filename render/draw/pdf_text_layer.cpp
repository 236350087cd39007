#include "render/draw/pdf_text_layer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include <nlohmann/json.hpp>

namespace quivane::render {

namespace {

using nlohmann::json;

double number_or(const json& node, const char* key, double fallback) {
    if (!node.is_object())
        return fallback;
    auto it = node.find(key);
    return it != node.end() && it->is_number() ? it->get<double>() : fallback;
}

std::string text_or_empty(const json& node, const char* key) {
    if (!node.is_object())
        return {};
    auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Decodes UTF-8; a malformed byte stands for U+FFFD and is one character of one byte.
std::vector<char32_t> scalars(const std::string& text) {
    std::vector<char32_t> out;
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        int length = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        bool ok = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; ok && k < length; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            ok = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(c);
        i += static_cast<std::size_t>(length);
    }
    return out;
}

void append_utf16_hex(std::string& out, char32_t c) {
    char buffer[16];
    if (c >= 0x10000) {
        c -= 0x10000;
        std::snprintf(buffer, sizeof buffer, "%04X%04X", static_cast<unsigned>(0xD800 + (c >> 10)),
                      static_cast<unsigned>(0xDC00 + (c & 0x3FF)));
    } else {
        std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(c));
    }
    out += buffer;
}

// Whether every number fits what a PDF reader takes (see pdf_number_fits).
bool all_fit(std::initializer_list<double> values) {
    for (double v : values)
        if (!pdf_number_fits(v))
            return false;
    return true;
}

std::string matrix(double a, double b, double c, double d, double e, double f) {
    return pdf_number(a) + " " + pdf_number(b) + " " + pdf_number(c) + " " + pdf_number(d) + " " +
           pdf_number(e) + " " + pdf_number(f) + " cm\n";
}

// Whether a formula lies among `root` and the nodes, groups and text runs under it, as the writer walks them.
bool holds_formula(const json& root) {
    std::vector<const json*> stack{&root};
    while (!stack.empty()) {
        const json& n = *stack.back();
        stack.pop_back();
        if (!n.is_object())
            continue;
        auto kind = n.find("kind");
        if (kind == n.end() || !kind->is_string())
            continue;
        const std::string& k = kind->get_ref<const std::string&>();
        if (k == "formula")
            return true;
        const char* list = k == "group" ? "children" : k == "text" ? "runs" : nullptr;
        if (list == nullptr)
            continue;
        if (auto it = n.find(list); it != n.end() && it->is_array())
            for (const json& child : *it)
                stack.push_back(&child);
    }
    return false;
}

class Writer {
public:
    Writer(const FormulaGlyphs& font, TextLayer& layer) : font_(font), layer_(layer) {}

    // Depth first over nodes, groups and text runs. Depth is bounded by the scene's own nesting limit;
    // an explicit stack keeps a hostile document from exhausting the native stack all the same.
    void node(const json& root) {
        std::vector<std::pair<const json*, int>> stack{{&root, 0}};
        while (!stack.empty()) {
            auto [current, phase] = stack.back();
            stack.pop_back();
            if (phase == 1) {
                out() += "Q\n";
                continue;
            }
            const json& n = *current;
            std::string kind = text_or_empty(n, "kind");
            double x = number_or(n, "x", 0), y = number_or(n, "y", 0);
            double w = number_or(n, "width", 0), h = number_or(n, "height", 0);
            double r = number_or(n, "rotation", 0) * M_PI / 180;
            double c = std::cos(r), s = std::sin(r);
            double tx = x + w / 2 - (w / 2) * c + (h / 2) * s;
            double ty = y + h / 2 - (w / 2) * s - (h / 2) * c;
            // A node placed where no number of the file can say (far off any page) carries no text that
            // a reader could find: it is left out with everything in it.
            if (!all_fit({c, s, tx, ty}))
                continue;
            std::string push = "q\n" + matrix(c, s, -s, c, tx, ty);
            if (kind == "formula" && n.is_object()) {
                std::string run = formula(n, w, h);
                if (!run.empty())
                    out() += push + run + "Q\n";
            } else if (kind == "group") {
                double cw = number_or(n, "contentWidth", 0), ch = number_or(n, "contentHeight", 0);
                double sx = cw > 0 ? w / cw : 1, sy = ch > 0 ? h / ch : 1;
                if (!all_fit({sx, sy}))
                    continue;
                out() += push + matrix(sx, 0, 0, sy, 0, 0);
                stack.push_back({nullptr, 1});
                if (auto it = n.find("children"); it != n.end() && it->is_array())
                    for (auto child = it->rbegin(); child != it->rend(); ++child)
                        stack.push_back({&*child, 0});
            } else if (kind == "text") {
                out() += push;
                stack.push_back({nullptr, 1});
                if (auto it = n.find("runs"); it != n.end() && it->is_array())
                    for (auto run = it->rbegin(); run != it->rend(); ++run)
                        if (text_or_empty(*run, "kind") == "formula")
                            stack.push_back({&*run, 0});
            }
        }
    }

private:
    std::string& out() { return layer_.content; }

    std::string formula(const json& n, double w, double h) {
        std::string source = text_or_empty(n, "source");
        if (source.empty())
            return {};
        std::vector<char32_t> text = scalars(source);
        std::string glyphs, actual = "FEFF";
        double total = 0;
        for (char32_t c : text) {
            const HiddenCode& code = code_of(c);
            total += code.advance_em;
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "%04X", static_cast<unsigned>(code_number_.at(c)));
            glyphs += buffer;
            append_utf16_hex(actual, c);
        }
        double size = static_cast<float>(std::max(h, 0.1));
        double stretch = total * size > 0 ? w / (total * size) : 1;
        double baseline = number_or(n, "ascent", 0.8 * h);
        if (!all_fit({size, stretch, baseline}))
            return {};
        // Rendering mode 3 draws nothing: the text is found, selected and copied, and the page needs no
        // transparency for it.
        return matrix(stretch, 0, 0, 1, 0, 0) + "/Span <</ActualText <" + actual +
               ">>> BDC\nBT\n3 Tr\n/QvFormula " + pdf_number(size) + " Tf\n1 0 0 -1 0 " +
               pdf_number(baseline) + " Tm\n<" + glyphs + "> Tj\nET\nEMC\n";
    }

    // The code of a character, given on its first use (see TextLayer::codes).
    const HiddenCode& code_of(char32_t c) {
        if (auto known = code_number_.find(c); known != code_number_.end())
            return layer_.codes.at(known->second);
        std::uint32_t number = c;
        if (number > 0xFFFF || layer_.codes.count(static_cast<std::uint16_t>(number))) {
            number = next_free_;
            while (number <= 0xFFFF && layer_.codes.count(static_cast<std::uint16_t>(number)))
                ++number;
            // More than 6,400 characters beyond the plane in one figure: they share the last code.
            if (number > 0xFFFF)
                number = 0xFFFF;
            next_free_ = number + 1;
        }
        const auto code = static_cast<std::uint16_t>(number);
        code_number_[c] = code;
        const FormulaGlyph g = font_.glyph(c);
        return layer_.codes[code] = HiddenCode{c, g.id, g.advance_em};
    }

    const FormulaGlyphs& font_;
    TextLayer& layer_;
    std::map<char32_t, std::uint16_t> code_number_;
    std::uint32_t next_free_ = 0xE000;
};

} // namespace

bool pdf_number_fits(double v) {
    // Written without an exponent, a whole number is an integer to a reader, and integers stop at 2^31 - 1;
    // the largest float below that is the bound (numbers are written at float precision).
    const float f = static_cast<float>(v);
    return std::isfinite(f) && std::fabs(f) <= 2147483520.0f;
}

std::string pdf_number(double v) {
    float f = static_cast<float>(v);
    if (!std::isfinite(f) || std::fabs(f) < 1e-9f)
        return "0";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.9f", static_cast<double>(f));
    std::string text = buffer;
    while (text.back() == '0')
        text.pop_back();
    if (text.back() == '.')
        text.pop_back();
    return text == "-0" ? "0" : text;
}

TextLayer formula_text_layer(const std::vector<const nlohmann::json*>& nodes, const FormulaGlyphs& font) {
    // Most pages hold no formula: their layer would be empty whatever the walk wrote for their nodes.
    if (std::none_of(nodes.begin(), nodes.end(),
                     [](const nlohmann::json* json) { return json && holds_formula(*json); }))
        return {};
    TextLayer layer;
    Writer writer(font, layer);
    for (const nlohmann::json* json : nodes)
        if (json)
            writer.node(*json);
    if (layer.codes.empty())
        return {};
    layer.content = "2.8346457 0 0 2.8346457 0 0 cm\n" + layer.content;
    return layer;
}

} // namespace quivane::render
