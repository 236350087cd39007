#pragma once
// Go to definition: where the name under a cursor is defined, through the document index, simple aliases
// ("y = x") and imports into other stored documents; a string that names a stored file goes to its start;
// a class is found at the first selector of the stored stylesheets that names it, a custom property by text
// search for its declaration.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "language/analysis/context.hpp"
#include "language/analysis/document_index.hpp"

namespace quivane::language {

struct DefinitionLocation {
    std::string uri;
    std::size_t from = 0; // byte range in the text stored under `uri`
    std::size_t to = 0;

    bool operator==(const DefinitionLocation&) const = default;
};

// The definition of what stands at `offset` of the document stored under `uri`; none when nothing is found.
std::optional<DefinitionLocation> find_symbol_definition(const ServerContext& context, std::string_view uri,
                                                         std::size_t offset);

// The entry that defines `name` as seen from `offset` of the document `uri`, following undocumented aliases
// and imports; none when the name is not defined there. `visited` holds "uri:name:offset" of every step
// taken in one request, so that each step is taken once and every cycle ends. The chain is walked in a
// loop: a document of thousands of chained aliases costs no stack.
std::optional<SymbolEntry> resolve_definition(const ServerContext& context, std::string_view uri,
                                              std::string_view name, std::size_t offset,
                                              std::set<std::string>& visited);

// The names of one stored document as seen from one offset, read from its kept index: a name costs a
// lookup of its own entries, never a walk over the whole document.
class VisibleNames {
public:
    VisibleNames(const ServerContext& context, std::string_view uri, std::size_t offset);
    ~VisibleNames();
    VisibleNames(const VisibleNames&) = delete;
    VisibleNames& operator=(const VisibleNames&) = delete;

    // The entry that find_visible_symbol gives for `name`, or null.
    const SymbolEntry* find(std::string_view name) const;
    // For the names that start with `prefix` (ASCII letters in either case), the entries that `find`
    // gives, in ranks_before order, at most `limit` of them; `more` tells whether any was left out. Costs
    // the names of inner scopes and the names kept, not every name of the document.
    std::vector<const SymbolEntry*> ranked_starting_with(std::string_view prefix, std::size_t limit,
                                                         bool& more) const;
    // The imports of the document visible at the offset, in text order.
    std::vector<const ImportRecord*> imports() const;

private:
    struct Held;
    std::shared_ptr<const Held> held_;
    std::size_t offset_ = 0;
};

// The rank of completion candidates: the innermost scope first (a function's parameters and locals lead),
// then by name, ASCII letters in either case first and then by bytes.
bool ranks_before(const SymbolEntry* a, const SymbolEntry* b);

// Whether `name` starts with `prefix`, ASCII letters compared in either case.
bool starts_with_ignoring_case(std::string_view name, std::string_view prefix);

// The index of the text stored under `uri`, in the server's language: the same as build_document_index,
// taken from the memo of the last few indexes when the text is unchanged (requests on one document index
// the same text again and again).
std::shared_ptr<const DocumentIndex> stored_document_index(const ServerContext& context,
                                                           std::string_view uri);

// Starts building the index of `text`, the text stored under `uri`, through `run`, which runs the task it
// is given on another thread, unless it is kept already: stored_document_index (and every lookup) of that
// text then waits for it instead of building it again. What a server calls when a document changes, to
// index it while it parses it. Only the thread that calls it may ask for indexes.
void index_document_ahead(const ServerContext& context, std::string_view uri,
                          std::shared_ptr<const std::string> text,
                          const std::function<void(std::function<void()>)>& run);

// Work that puts the names of that index in order, for a thread other than the requests' own: until it is
// done, the first lookups of single names walk the entries, and the rest (completion by prefix among them)
// wait for it or make the order themselves.
std::function<void()> name_order_work(const ServerContext& context, std::string_view uri);

} // namespace quivane::language
