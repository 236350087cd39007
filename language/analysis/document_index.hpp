#pragma once
// The user-defined names of one document: its functions with their parameters, its variables and loop
// variables, its imports, where each is visible (scopes as byte ranges) and what its documentation comment
// says. Built from the highlight tokens of the raw text on every request, so that documents which do not
// parse are indexed too; never fails.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "language/analysis/context.hpp"
#include "language/analysis/doc_comments.hpp"

namespace quivane::language {

enum class SymbolKind { Function, Parameter, Variable };

// "function", "parameter" or "variable".
std::string_view symbol_kind_name(SymbolKind kind);

struct SymbolEntry {
    std::string name;
    SymbolKind kind = SymbolKind::Variable;
    // The uri of the indexed document, one string for all the entries of an index, and the documentation
    // comment, none when there is none: most entries of a large document have none, and an entry that
    // held both by value cost more than the rest of the index together.
    std::shared_ptr<const std::string> uri;
    std::vector<DeclaredParameter> params; // a function's parameters in declaration order
    std::shared_ptr<const DocComment> documentation;
    std::string value_type; // an assignment's value: the called name, "instance" (x.add(...)), "dict"
    std::string alias;      // an assignment of a bare name ("y = x" gives "x")
    std::size_t from = 0;   // the name token
    std::size_t to = 0;
    std::size_t scope_start = 0; // where the definition is visible, both ends inclusive
    std::size_t scope_end = 0;
    bool exported = false;

    // The uri, empty when none was given.
    const std::string& file() const;
    // The documentation comment, empty when there is none.
    const DocComment& doc() const;
};

// One name of an `import { ... } from "path"` statement.
struct ImportRecord {
    std::string name;  // as the module exports it
    std::string local; // as it is visible here (after "as", else the name)
    std::string path;  // as written, quotes removed
    std::size_t scope_start = 0;
    std::size_t scope_end = 0;
};

struct DocumentIndex {
    std::vector<SymbolEntry> symbols;    // in the order found
    std::vector<ImportRecord> imports;   // in text order
    std::vector<DocWarning> diagnostics; // documentation warnings, in the order of the definitions
};

// The index of `text`; `uri` is copied into every entry, `english` chooses the warnings' language.
DocumentIndex build_document_index(std::string_view uri, std::string_view text, bool english);

// The entries of `index` visible at `offset`, one per name in byte order of the names: for each name the
// entry of the innermost scope, among equal scopes the one defined last. Definitions later in the text are
// visible too.
std::vector<const SymbolEntry*> visible_symbols_in(const DocumentIndex& index, std::size_t offset);

// The entry that visible_symbols_in gives for `name`, or null.
const SymbolEntry* find_visible_symbol(const DocumentIndex& index, std::string_view name, std::size_t offset);

// The symbols visible at `offset` of the text stored under `uri` (none when nothing is stored).
std::vector<SymbolEntry> visible_symbols_at(const ServerContext& context, std::string_view uri,
                                            std::size_t offset);

} // namespace quivane::language
