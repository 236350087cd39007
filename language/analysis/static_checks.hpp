#pragma once
// Problems found in a parsed document without running it: names that are neither bound nor built in, calls
// of the removed `arrow`, rejected inline style blocks, the argument checks of every call against the
// catalog (required arguments included), positional arguments beyond the parameters of the document's own
// functions, methods that the objects of built-in types do not have, and imported files and stylesheets
// that cannot be read. Where running the document would fail on the same problem, the record carries the
// code and message of that failure. Findings are static diagnostic records (static_diagnostic.hpp) appended
// in the order in which the walk meets them.

#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/parser/ast.hpp"
#include "language/analysis/name_table.hpp"
#include "language/analysis/static_diagnostic.hpp"

namespace quivane::language {

// The names that a reference or a call may start with: every catalog name, every predefined variable,
// "null" and "self", plus what the document binds. It has no scopes: a name bound anywhere counts as
// defined everywhere, also before its binding.
class DefinedNameSet {
public:
    bool contains(std::string_view name) const;
    // Whether the document itself binds the name.
    bool binds(std::string_view name) const { return own_.contains(name); }
    // A name whose text outlives the set (the parsed statements' own strings): only viewed.
    void insert(std::string_view name) { own_.try_emplace(name); }
    // A name made for the insertion: kept by the set.
    void keep(std::string name) {
        own_.try_emplace(*kept_.emplace_back(std::make_unique<const std::string>(std::move(name))));
    }
    // Room for `count` names of the document without growing.
    void reserve(std::size_t count) { own_.reserve(count); }

private:
    // Views: a large document binds hundreds of thousands of names, each of which a copy would allocate.
    NameTable<NoValue> own_;
    std::vector<std::unique_ptr<const std::string>> kept_;
};

struct DocumentIndex;

// Document variable name to the type of its value ("plot", "dict", "instance", ...; empty when unknown).
// The views are into the index that the map is made from.
using SymbolTypeMap = NameTable<std::string_view>;

// Builds the process-wide tables the checks read (the catalog and the names it defines), so that the first
// document checked does not wait for them.
void prepare_static_checks();

// Adds the names that the statements bind, bodies included.
void collect_defined_names(const std::vector<core::Stmt>& statements, DefinedNameSet& names);

// The types of the document's variables from its index (the later definition wins).
SymbolTypeMap symbol_types_of(const DocumentIndex& index);

// What the checks know of the files a document names (imports, stylesheets): for a path as written, the
// path of the file when it cannot be read (what the message names), none when it can.
using MissingFileCheck = std::function<std::optional<std::string>(std::string_view written)>;

// The document's index, asked for only when a check first reads it (the types of the receivers of calls,
// the parameters of the document's own functions): a caller whose index is still being built elsewhere
// lets the walk of a document that needs neither go on meanwhile.
using DocumentIndexSource = std::function<const DocumentIndex&()>;

struct StaticCheckInput {
    std::string_view text;
    const DefinedNameSet& defined;
    // Empty: no variable's type is known, and the calls of the document's own functions are not checked.
    DocumentIndexSource index;
    bool english = true;
    // The most records `diagnostics` may hold: a finding beyond it is only counted, never built (a broken
    // document may hold hundreds of thousands of problems, and a publication shows a bounded number).
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    // Empty: the files the document names are not checked.
    MissingFileCheck missing_file;
};

// The statement walk: appends the findings of every statement, in source order, to `diagnostics`, up to
// the input's limit. Returns how many findings were counted without being appended.
std::size_t check_document_statements(const std::vector<core::Stmt>& statements, ProblemList& diagnostics,
                                      const StaticCheckInput& input);
// The same with the records in their JSON form (the limit counts the records `diagnostics` held before).
std::size_t check_document_statements(const std::vector<core::Stmt>& statements, nlohmann::json& diagnostics,
                                      const StaticCheckInput& input);

// The expression walk of one expression (with the argument checks of every call inside it).
std::size_t check_call_arguments(const core::Expr& expression, nlohmann::json& diagnostics,
                                 const StaticCheckInput& input);

// Everything above for a parsed document whose index is `index`: builds the name set and the type map,
// then walks. `diagnostics` holds at most `limit` records; returns how many findings were left out.
std::size_t check_parsed_document(std::string_view text, const DocumentIndex& index,
                                  const std::vector<core::Stmt>& statements, bool english,
                                  nlohmann::json& diagnostics,
                                  std::size_t limit = std::numeric_limits<std::size_t>::max(),
                                  MissingFileCheck missing_file = {});
// The same with the index asked for only when a check needs it.
std::size_t check_parsed_document(std::string_view text, const DocumentIndexSource& index,
                                  const std::vector<core::Stmt>& statements, bool english,
                                  nlohmann::json& diagnostics,
                                  std::size_t limit = std::numeric_limits<std::size_t>::max(),
                                  MissingFileCheck missing_file = {});
// The same into plain records: what the server's publications use.
std::size_t check_parsed_document(std::string_view text, const DocumentIndexSource& index,
                                  const std::vector<core::Stmt>& statements, bool english,
                                  ProblemList& diagnostics,
                                  std::size_t limit = std::numeric_limits<std::size_t>::max(),
                                  MissingFileCheck missing_file = {});

} // namespace quivane::language
