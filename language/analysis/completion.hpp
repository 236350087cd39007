#pragma once
// Completion: which single context the cursor stands in, and the candidates of that context (the editor
// filters them further by the text of each item's range). The contexts are tested in a fixed
// order and the first that applies gives the whole answer: a "##" documentation line, a comment (nothing),
// a colormap name, a stylesheet (a `.qcss` document or a `style { ... }` block), the unit right after a
// number (the units alone, over the unit's letters, never the digits), the word after `import` (nothing:
// only the "{" of the list may follow), the word after a complete operand (nothing; after a number on its
// line, the units), the open quotes of a `class` argument, the list of an import, a member after a dot, and
// finally call arguments and names. In code an item replaces the name around the cursor (letters, digits
// and "_"; a "-" is the operator there), in stylesheets and class names the word with its "-". Works on
// the raw stored text; never evaluates it and never fails.

#include <cstddef>
#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "language/analysis/completion_items.hpp"
#include "language/analysis/context.hpp"

namespace quivane::language {

// The most items an answer of the argument and name contexts holds: those contexts offer every name a
// document defines, and a long document defines hundreds of thousands. Enough for every built-in and
// predefined name of an empty prefix.
inline constexpr std::size_t kMaxCompletionItems = 200;

struct CompletionAnswer {
    nlohmann::json items;    // an array of CompletionItem
    bool incomplete = false; // candidates were left out: the client asks again as the word grows
};

// The answer for `cursor` (a byte offset, clamped to the text) in the document stored under `uri`; a
// document that is not stored is completed as an empty text. In the argument and name contexts only the
// candidates whose label starts with the word before the cursor (ASCII letters in either case; a number
// filters nothing) are offered, ranked (the call's parameter names, the allowed values, then the names in
// scope from the innermost scope out, then predefined variables and built-ins) and cut after
// kMaxCompletionItems.
CompletionAnswer compute_completion_answer(const ServerContext& context, std::string_view uri,
                                           std::size_t cursor);

// The items of that answer. (a byte offset, clamped to the text) in the document stored under `uri`; a
// document that is not stored is completed as an empty text.
nlohmann::json compute_completions(const ServerContext& context, std::string_view uri, std::size_t cursor);

// The files that a string naming a file of one of the kinds `endings` (".png", ...) may name, as items over
// from/to (the string's contents): those of the folder of what is `written` so far (relative to the
// document's folder, or from the root), with the ending in any letter case, and that folder's folders (with
// "/"), in byte order; hidden names left out. Nothing for a document that is not a file or no ending.
nlohmann::json file_name_items(std::string_view uri, std::string_view written,
                               std::span<const std::string_view> endings, std::size_t from, std::size_t to);

// The stylesheet context: the stylesheet text of the document `uri` runs from `base` to `cursor`; from/to is
// the word range. Inside the quotes of an `@import` only stylesheet files are offered.
nlohmann::json stylesheet_completions(const ServerContext& context, std::string_view uri,
                                      std::string_view text, std::size_t base, std::size_t cursor,
                                      std::size_t from, std::size_t to, bool english);

// The documentation-comment context; `line` is the current line up to the cursor.
nlohmann::json doc_comment_completions(std::string_view uri, std::string_view text, std::size_t cursor,
                                       std::string_view line, std::size_t from, std::size_t to, bool english);

} // namespace quivane::language
