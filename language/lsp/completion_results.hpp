#pragma once
// Completion in protocol form: the analysis's items (byte ranges, its own categories) turned into the
// protocol's completion items with text edits, and the handler of textDocument/completion.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "language/analysis/context.hpp"

namespace quivane::language {

struct LspServer;
struct MethodCall;

// The protocol kind of an item category: class 7, keyword 14, function 3, property 10, variable 6, any
// other text (or none) 1.
int completion_item_kind(const nlohmann::json& type);

// One protocol item {"detail", "documentation", "kind", "label", "textEdit"} per analysis item, in order.
// Missing or ill-typed members never fail: copies become null, the range starts at 0 and ends at the
// cursor when its offsets are not non-negative integers.
nlohmann::json completion_result_json(const nlohmann::json& items, bool markdown,
                                      const ServerContext& context, std::string_view uri, std::size_t cursor);

// textDocument/completion: the referenced files are read, then the items of the request's position are
// answered as a plain array, or as {"isIncomplete": true, "items"} when the analysis cut the list.
std::optional<std::string> on_completion(LspServer& server, MethodCall& call);

} // namespace quivane::language
