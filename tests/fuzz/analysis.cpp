// Fuzz target: the language analysis on a raw document text (tokens, style blocks, words, the document
// index with its documentation comments, the static checks of a text that parses, and receivers, go to
// definition, hover and signature help at the start, the middle and the end; the colours as a document and
// as a stylesheet with their presentations). Nothing may fail, every range must lie inside the text, and
// tokens must cover it in order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/parser/parser.hpp"
#include "core/util/utf8.hpp"
#include "language/analysis/colors.hpp"
#include "language/analysis/completion.hpp"
#include "language/analysis/definition.hpp"
#include "language/analysis/document_index.hpp"
#include "language/analysis/highlight_tokens.hpp"
#include "language/analysis/hover.hpp"
#include "language/analysis/receiver_text.hpp"
#include "language/analysis/static_checks.hpp"

using namespace quivane::language;

namespace {

void require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // Documents reach the analysis as UTF-8 (protocol strings and checked files).
    if (!quivane::util::is_valid_utf8(text))
        return -1;
    std::size_t previous_end = 0;
    for (const HighlightToken& t : scan_highlight_tokens(text)) {
        require(previous_end <= t.start && t.start < t.end && t.end <= text.size());
        require(t.text == text.substr(t.start, t.end - t.start));
        previous_end = t.end;
    }
    DocumentIndex index = build_document_index("file:///f/a.qui", text, size % 2 == 0);
    for (const SymbolEntry& e : index.symbols)
        require(e.from <= e.to && e.to <= text.size() && e.scope_start <= e.scope_end &&
                e.scope_end <= text.size());
    for (const DocWarning& w : index.diagnostics)
        require(w.from <= w.to && w.to <= text.size());

    if (auto parsed = quivane::core::parse_module_text(text, "file:///f/a.qui"); parsed.ok()) {
        nlohmann::json list = nlohmann::json::array();
        check_parsed_document(text, index, parsed.value(), size % 2 == 0, list);
        for (const auto& d : list)
            require(d["from"].get<std::size_t>() <= d["to"].get<std::size_t>() &&
                    d["to"].get<std::size_t>() <= text.size());
    }

    ServerContext context;
    store_document(context, "file:///f/a.qui", std::string(text));
    store_document(context, "file:///f/lib.qui", "export function f() {}\nexport g = f");
    // Three cursors: each request tokenizes the whole text again, and literals nested in interpolations
    // make that slow under the sanitizers.
    std::size_t middle = text.size() / 2;
    while (middle > 0 && (static_cast<unsigned char>(text[middle]) & 0xC0) == 0x80)
        --middle;
    for (std::size_t offset : {std::size_t{0}, middle, text.size()}) {
        style_block_start_at(text, offset);
        WordSpan word = word_at_offset(text, offset);
        require(word.start <= offset && offset <= word.end && word.end <= text.size());
        receiver_text_before_dot(text, offset);
        nlohmann::json hover = compute_hover(context, "file:///f/a.qui", offset);
        if (!hover.is_null())
            require(hover["from"].get<std::size_t>() <= hover["to"].get<std::size_t>() &&
                    hover["to"].get<std::size_t>() <= text.size());
        compute_signature_help(context, "file:///f/a.qui", offset);
        // Completion as a document and as a stylesheet: every replaced range lies inside the text.
        for (const char* uri : {"file:///f/a.qui", "file:///f/a.qcss"}) {
            store_document(context, uri, std::string(text));
            for (const auto& item : compute_completions(context, uri, offset))
                require(item.size() == 7 &&
                        item["from"].get<std::size_t>() <= item["to"].get<std::size_t>() &&
                        item["to"].get<std::size_t>() <= text.size());
        }
        if (auto found = find_symbol_definition(context, "file:///f/a.qui", offset)) {
            std::string_view target = stored_text(context, found->uri);
            require(context.documents.contains(found->uri) && found->from <= found->to + 1 &&
                    found->to <= target.size());
        }
    }

    // Colours, as a document and as a stylesheet: ordered, apart, inside the text, and each one's range
    // gives its four presentations.
    store_document(context, "file:///f/a.qcss", std::string(text));
    for (const char* uri : {"file:///f/a.qui", "file:///f/a.qcss"}) {
        std::size_t last_end = 0;
        for (const ColorOccurrence& c :
             find_color_occurrences(text, std::string_view(uri).ends_with(".qcss"))) {
            require(last_end <= c.from && c.from < c.to && c.to <= text.size());
            last_end = c.to;
            require(color_presentations(context.documents, uri, c.from, c.to, {0.5, 0.25, 1.0, 0.5}).size() ==
                    4);
        }
        color_presentations(context.documents, uri, 0, middle, {1.0, 0.0, 0.0, 1.0});
    }
    return 0;
}
