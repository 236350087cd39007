/*
 * Gathers the rules of a sheet and of the sheets it imports into one flat list. Both canvas
 * overloads end in load_stylesheet, called once per path, which starts the recursive loader: parse
 * a text, descend into its imports, then add its own rules. The chain of open sheets is copied at
 * each level to catch cycles, while one import count is shared by the whole recursion.
 */
#include "core/style/stylesheet_loader.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/util/utf8.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

// Passed by reference through one whole recursion, so imports in sibling branches add up instead
// of starting again at zero.
struct LoadBudget {
    std::size_t imports = 0;
};

Status load_recursive(std::vector<StyleRule>& rules, const ResourceStore& resources, std::string_view text,
                      std::string_view file, Loc base, const std::optional<std::string>& scope_file,
                      std::vector<std::string> chain, LoadBudget& budget,
                      StyleKindProperties kind_properties) {
    // The chain is a by-value copy, so this sheet stays in it for its own imports only. Two
    // siblings may therefore import the same sheet, whose rules are then added twice.
    chain.emplace_back(file);
    QV_TRY_ASSIGN(ParsedStylesheet sheet, parse_stylesheet(text, file, base, scope_file,
                                                           util::MessageLanguage::Chinese, kind_properties));
    for (const StyleImport& import : sheet.imports) {
        std::string resolved = resolve_relative_path(file, import.path);
        if (std::find(chain.begin(), chain.end(), resolved) != chain.end()) {
            return new_diagnostic("E_QCSS", "样式导入循环", file, import.loc);
        }
        // The chain already holds the current sheet: when loading starts with an empty chain, 128
        // sheets may be open at once and the import that would open a 129th is refused.
        if (chain.size() >= kMaxStyleImportDepth) {
            return new_diagnostic_owned("E_QCSS", fmt::format("样式导入嵌套超过 {} 层", kMaxStyleImportDepth),
                                        file, import.loc);
        }
        // Counted before the comparison, so import 1000 still loads and import 1001 fails.
        if (++budget.imports > kMaxStyleImports) {
            return new_diagnostic_owned("E_QCSS", fmt::format("样式导入超过 {} 次", kMaxStyleImports), file,
                                        import.loc);
        }
        QV_TRY_ASSIGN(std::string bytes, read_resource(resources, resolved, file, import.loc));
        QV_TRY(load_recursive(rules, resources, decode_utf8_lossy(bytes), resolved, Loc{1, 1, 0}, scope_file,
                              chain, budget, kind_properties));
    }
    // The imports have been added by now, even those written below a rule in this sheet. A failing
    // import returns earlier, and then none of this sheet's own rules are added.
    for (StyleRule& rule : sheet.rules)
        rules.push_back(std::move(rule));
    return ok_status();
}

} // namespace

Status load_stylesheet(std::vector<StyleRule>& rules, const ResourceStore& resources, std::string_view text,
                       std::string_view file, Loc base, const std::optional<std::string>& scope_file,
                       std::vector<std::string> import_chain, StyleKindProperties kind_properties) {
    LoadBudget budget;
    return load_recursive(rules, resources, text, file, base, scope_file, std::move(import_chain), budget,
                          kind_properties);
}

Status load_canvas_stylesheets(std::vector<StyleRule>& rules, const ResourceStore& resources,
                               const std::vector<std::string>& paths, std::string_view current_file, Loc loc,
                               StyleKindProperties kind_properties) {
    for (const std::string& path : paths) {
        std::string resolved = resolve_relative_path(current_file, path);
        QV_TRY_ASSIGN(std::string bytes, read_resource(resources, resolved, current_file, loc));
        QV_TRY(load_stylesheet(rules, resources, decode_utf8_lossy(bytes), resolved, Loc{1, 1, 0},
                               std::nullopt, {}, kind_properties));
    }
    return ok_status();
}

Status load_canvas_stylesheets(std::vector<StyleRule>& rules, const ResourceStore& resources,
                               const Value& option, std::string_view current_file, Loc loc) {
    std::vector<std::string> paths;
    const Value& v = option.follow_measured();
    if (v.is_list()) {
        for (const Value& item : v.as_list())
            paths.push_back(value_to_text(item));
    } else {
        paths.push_back(value_to_text(v));
    }
    return load_canvas_stylesheets(rules, resources, paths, current_file, loc);
}

std::string decode_utf8_lossy(std::string_view bytes) {
    if (util::is_valid_utf8(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() + 16);
    std::size_t i = 0;
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < bytes.size()) {
        unsigned char b = at(i);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        // Expected length and the allowed range of the second byte, as the Unicode standard defines
        // well-formed sequences.
        std::size_t len = 0;
        // The second byte's range narrows for four lead bytes: E0 and F0 would otherwise admit
        // overlong forms, ED surrogates, and F4 values above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
        } else if (b == 0xE0) {
            len = 3, lo = 0xA0;
        } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
            len = 3;
        } else if (b == 0xED) {
            len = 3, hi = 0x9F;
        } else if (b == 0xF0) {
            len = 4, lo = 0x90;
        } else if (b >= 0xF1 && b <= 0xF3) {
            len = 4;
        } else if (b == 0xF4) {
            len = 4, hi = 0x8F;
        }
        // No length was chosen for a stray continuation byte (80 to BF), C0, C1 or F5 to FF; such
        // a byte becomes one U+FFFD by itself.
        if (len == 0) {
            util::append_utf8(out, 0xFFFD);
            ++i;
            continue;
        }
        std::size_t k = i + 1;
        bool complete = true;
        for (std::size_t n = 1; n < len; ++n, ++k) {
            unsigned char lower = n == 1 ? lo : 0x80;
            unsigned char upper = n == 1 ? hi : 0xBF;
            if (k >= bytes.size() || at(k) < lower || at(k) > upper) {
                complete = false;
                break;
            }
        }
        if (complete) {
            out.append(bytes.substr(i, len));
        } else {
            util::append_utf8(out, 0xFFFD);
        }
        // After a failure k is at the byte that broke the sequence, which is then read afresh: E2
        // 82 41 gives one U+FFFD and then "A". ED A0 80 gives three U+FFFD, as A0 is refused after
        // ED and then stands alone, like 80.
        i = k;
    }
    return out;
}

} // namespace quivane::core
