#pragma once
// Go to definition: where the name under a cursor is defined, through the document index, simple aliases
// ("y = x") and imports into other stored documents; a string that names a stored file goes to its start;
// a class selector or custom property is found by text search in the stored stylesheets.

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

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

// The index of the text stored under `uri`, in the server's language: the same as build_document_index,
// taken from the memo of the last few indexes when the text is unchanged (requests on one document index
// the same text again and again).
std::shared_ptr<const DocumentIndex> stored_document_index(const ServerContext& context,
                                                           std::string_view uri);

} // namespace quivane::language
