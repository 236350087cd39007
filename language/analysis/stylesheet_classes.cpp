#include "language/analysis/stylesheet_classes.hpp"

#include <algorithm>
#include <vector>

#include "core/util/utf8.hpp"
#include "language/analysis/highlight_tokens.hpp"

namespace quivane::language {

namespace {

bool selector_name_start(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The end of a class name that starts at `at`: ASCII letters, digits, "_" and "-", and characters beyond
// ASCII other than white space.
std::size_t selector_name_end(std::string_view text, std::size_t at) {
    while (at < text.size()) {
        const char c = text[at];
        if (selector_name_start(c) || (c >= '0' && c <= '9') || c == '-') {
            ++at;
            continue;
        }
        if (static_cast<unsigned char>(c) < 0x80)
            break;
        std::size_t next = at;
        if (util::is_unicode_white_space(util::decode_utf8(text, next)) || next == at)
            break;
        at = next;
    }
    return at;
}

} // namespace

void scan_selector_classes(std::string_view sheet, const std::function<bool(const SelectorClass&)>& found) {
    // The classes of the selector being read, named once its "{" is met.
    std::vector<SelectorClass> pending;
    std::size_t depth = 0;
    std::size_t i = 0;
    while (i < sheet.size()) {
        const char c = sheet[i];
        if (c == '/' && i + 1 < sheet.size() && sheet[i + 1] == '*') {
            const std::size_t close = sheet.find("*/", i + 2);
            i = close == std::string_view::npos ? sheet.size() : close + 2;
            continue;
        }
        if (c == '"' || c == '\'') {
            ++i;
            while (i < sheet.size() && sheet[i] != c)
                i += sheet[i] == '\\' ? 2 : 1;
            ++i;
            continue;
        }
        if (c == '{') {
            if (depth == 0)
                for (const SelectorClass& named : pending)
                    if (!found(named))
                        return;
            pending.clear();
            ++depth;
        } else if (c == '}') {
            depth = depth > 0 ? depth - 1 : 0;
            pending.clear();
        } else if (c == ';' && depth == 0) {
            pending.clear(); // an "@import" statement, or a stray declaration
        } else if (c == '.' && depth == 0 && i + 1 < sheet.size() && selector_name_start(sheet[i + 1])) {
            const std::size_t end = selector_name_end(sheet, i + 1);
            pending.push_back(SelectorClass{i, end, sheet.substr(i + 1, end - i - 1)});
            i = end;
            continue;
        }
        ++i;
    }
}

void scan_stored_selector_classes(
    const ServerContext& context,
    const std::function<bool(std::string_view uri, const SelectorClass&)>& found) {
    for (const auto& document : context.documents) {
        // Named, not bound: clang 14 does not let a lambda capture a structured binding.
        const std::string_view uri = document.first;
        std::string_view stored = document.second;
        if (uri.ends_with(".qcss")) {
            bool go_on = true;
            scan_selector_classes(stored,
                                  [&](const SelectorClass& named) { return go_on = found(uri, named); });
            if (!go_on)
                return;
            continue;
        }
        // The outermost style blocks, in text order (a block inside another is read with it).
        std::size_t read_to = 0;
        for (const auto& block : text_facts(stored)->style_blocks) {
            const std::size_t start = block.first, end = block.second;
            if (start < read_to && read_to != 0)
                continue;
            const std::size_t stop = std::min(end, stored.size());
            bool go_on = true;
            scan_selector_classes(stored.substr(start, stop - start), [&](const SelectorClass& named) {
                return go_on = found(uri, SelectorClass{start + named.from, start + named.to, named.name});
            });
            if (!go_on)
                return;
            read_to = std::max(stop, start + 1);
        }
    }
}

} // namespace quivane::language
