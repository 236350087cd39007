#pragma once
// Which call the cursor stands in and what value stands before a dot, read from the raw (possibly
// unfinished) text without running anything.

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/parser/ast.hpp"
#include "language/analysis/context.hpp"

namespace quivane::language {

struct CallContext {
    std::string callee;                       // the name just before the open parenthesis
    std::string receiver;                     // the text before the dot of a method call, else empty
    std::string argument_name;                // the current argument's name when it begins "name ="
    std::vector<std::string> named_arguments; // every "name =" of the call so far, in text order
    std::string current_word;                 // the current argument when it is a single name token
    std::size_t positional_index = 0;         // complete positional arguments before the current one

    bool operator==(const CallContext&) const = default;
};

// The innermost call around `cursor` (clamped to the text); none outside every call and inside the
// parameter list of a function definition.
std::optional<CallContext> find_call_context(std::string_view text, std::size_t cursor);

// The text of the first argument of the innermost call around `cursor` when it is complete (a comma at its
// depth follows it before the cursor), else none.
std::optional<std::string> first_argument_text(std::string_view text, std::size_t cursor);

// The signature record (api_signature.hpp) of the called function or method; none when unknown or when a
// user variable shadows the name.
std::optional<nlohmann::json> resolve_callee_signature(const ServerContext& context, std::string_view uri,
                                                       std::size_t cursor, const CallContext& call);

// The signature record of `method` called on a value of `type` (none: a type that is not known).
std::optional<nlohmann::json> method_signature(const std::optional<std::string>& type,
                                               std::string_view method, bool english);

// The expression of a receiver text, read as the value of an assignment; none when it does not parse.
std::optional<core::Expr> parse_probe_expression(std::string_view text);

// Where a type is inferred: a document and an offset in it, the definitions already followed, and the
// name being defined (which never types itself).
struct TypePlace {
    const ServerContext& context;
    std::string uri;
    std::size_t offset = 0;
    std::set<std::string> visited;
    std::string defining;
    std::size_t depth = 0; // definitions followed to get here
};

// Definitions followed through one another before the answer is "no type": a chain of assignments each
// reading the previous one's member is followed this far, as deep as expressions may nest.
inline constexpr std::size_t kMaxTypeInferenceDepth = 256;

// The type name of an expression (a catalog value or geometry type, "list", a called name), or none.
std::optional<std::string> infer_expression_type(const core::Expr& expression, TypePlace& place);

// The type name of the value bound to `name` as seen from the place, or none.
std::optional<std::string> infer_name_type(std::string_view name, TypePlace& place);

// The type of the receiver text at `offset` of `uri`, from a fresh place.
std::optional<std::string> infer_receiver_type(const ServerContext& context, std::string_view uri,
                                               std::size_t offset, std::string_view receiver);

} // namespace quivane::language
