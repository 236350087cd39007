#pragma once
// The one shape of a completion candidate and the small builders that make lists of them: plain words,
// unit words, the lines of a documentation-comment template, and the class names that the stored texts
// use in selectors.
//
// A `CompletionItem` is a JSON object with exactly seven keys: "label" (what the list shows and the editor
// filters by), "type" ("function", "variable", "property", "keyword", "class", "value" or "text"), "info"
// (Markdown, empty when none), "apply" (the text that replaces the range), "detail" (a short text beside
// the label, empty when none), and "from"/"to" (the replaced byte range, "to" exclusive). Unless a context
// says otherwise the range is the word around the cursor (`word_at_offset`), so that choosing an item also
// replaces the word characters right of the cursor.

#include <cstddef>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "language/analysis/context.hpp"
#include "language/analysis/doc_comments.hpp"

namespace quivane::language {

using CompletionItem = nlohmann::json;

// The only way items are built: the seven values, taken as they are.
CompletionItem make_completion_item(std::size_t from, std::size_t to, std::string label, std::string type,
                                    std::string info, std::string apply, std::string detail);

// One "keyword" item per word, in order, with empty info and detail, appended to `items`.
void keyword_items(nlohmann::json& items, std::span<const std::string> words, std::size_t from,
                   std::size_t to);

// One "keyword" item per unit word, in order, documented by the parameter's block (without the reference
// link), appended to `items`.
void unit_items(nlohmann::json& items, std::span<const std::string> words, const nlohmann::json& parameter,
                bool english, std::size_t from, std::size_t to);

// The lines of a documentation-comment template for a function with these parameters, without comment
// markers: a summary line, one "@param" line per parameter, a "@returns" line.
std::vector<std::string> doc_comment_template_lines(std::span<const DeclaredParameter> params, bool english);

// The distinct class names that the selectors of the stored stylesheets name (scan_stored_selector_classes:
// never their comments or declarations, nor the code of a document), in byte order, that start with
// `prefix` (ASCII letters in either case).
std::set<std::string> collect_stylesheet_classes(const ServerContext& context, std::string_view prefix = {});

// One "class" item per name, in set order, appended to `items`.
void class_items(nlohmann::json& items, const std::set<std::string>& names, std::size_t from, std::size_t to);

} // namespace quivane::language
