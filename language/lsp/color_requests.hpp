#pragma once
// The colour requests of the server: swatches (textDocument/documentColor and "quivane/documentColors"),
// presentations of a picked colour (textDocument/colorPresentation) and "quivane/colorConvert".

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "language/analysis/context.hpp"

namespace quivane::language {

struct LspServer;
struct MethodCall;

// The protocol colour records {"color": {"alpha", "blue", "green", "red"}, "range"} of ColorEntry records,
// their ranges computed in the stored text of `uri`.
nlohmann::json color_information_list(const nlohmann::json& entries, const DocumentStore& documents,
                                      std::string_view uri);

// ColorEntry records with "from" and "to" counted in UTF-16 code units of `text` instead of bytes.
nlohmann::json color_entries_in_utf16(nlohmann::json entries, std::string_view text);

// The protocol presentations of presentation items: each {"label", "textEdit": {"newText", "range"}} with
// the request's range copied as received.
nlohmann::json color_presentation_items_json(const nlohmann::json& items, const nlohmann::json& params);

// Handlers for the method table; they never fail (the optional text is a write failure, never set here).
std::optional<std::string> on_document_color(LspServer& server, MethodCall& call);
std::optional<std::string> on_document_colors(LspServer& server, MethodCall& call);
std::optional<std::string> on_color_presentation(LspServer& server, MethodCall& call);
std::optional<std::string> on_color_convert(LspServer& server, MethodCall& call);

} // namespace quivane::language
