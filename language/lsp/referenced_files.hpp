#pragma once
// The files that open documents read by name (the modules they import, the stylesheets given to a
// `stylesheet` argument or imported by a style block or by another stylesheet, followed from file to file),
// read into the store so that every request and publication sees their current text.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/parser/ast.hpp"
#include "language/lsp/documents.hpp"

namespace quivane::language {

// Largest referenced file the server reads. Only regular files are read, opened without blocking, so that
// a FIFO or device named in a document cannot stall the server and a huge file cannot exhaust its memory.
inline constexpr std::size_t kMaxReferencedFileBytes = std::size_t{16} * 1024 * 1024;

using VisitedUris = std::set<std::string, std::less<>>;

// Re-reads a "file:" uri from disk into the store: on success the stored text is replaced; when the file
// cannot be read (missing, not a regular file, too large, not UTF-8, a path holding a NUL) the uri leaves
// the store. False when the uri left the store.
bool refresh_from_disk(ServerContext& context, std::string_view uri);

// The uris each scanned file refers to, in text order, as the parsers read them (the import statements and
// `stylesheet` arguments of a document, the @import rules of a stylesheet or style block, whichever way the
// path is written): what a document's evaluation follows from.
using ReferenceGraph = std::map<std::string, std::vector<std::string>, std::less<>>;

// Loads every file referenced from `uri`, depth first and in text order, each uri at most once per visited
// set. Uris that the client has open are never read from disk (the client's text counts). Walks with its
// own stack, so a long chain of references cannot exhaust the call stack. With a graph, the references of
// each file entered are recorded there.
void scan_referenced_files(ServerContext& context, std::string_view uri, const OpenDocuments& open_documents,
                           VisitedUris& visited, ReferenceGraph* graph = nullptr);

// Notes what the open document `uri` reads, from its statements as its checks parsed them from `text`: the
// next scans follow that. With a graph, its edges there are replaced by these, and each file they reach is
// scanned (read into the store when new, its own references recorded) with `visited`.
void note_document_references(ServerContext& context, std::string_view uri, std::string_view text,
                              const std::vector<core::Stmt>& statements, const OpenDocuments& open_documents,
                              VisitedUris& visited, ReferenceGraph* graph);

// Drops what the scans kept of files that have left the store.
void forget_scanned_files(const ServerContext& context);

// `uri` and every uri the graph reaches from it, each once, `uri` first.
std::vector<std::string> referenced_closure(const ReferenceGraph& graph, std::string_view uri);

} // namespace quivane::language
