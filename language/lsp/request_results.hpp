#pragma once
// Protocol results built from the analysis's answers: documentation as markup content, signature
// parameters, quick fixes from published diagnostics.

#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace quivane::language {

// {"kind": "markdown", "value": text}, or for a client that prefers plain text {"kind": "plaintext"} with
// the text's tags, code fences, link brackets, bullets, emphasis and backticks taken out.
nlohmann::json markup_content_json(std::string_view text, bool markdown);

// The protocol parameters of a signature: their documentation as markup content and their labels as the
// offset pairs, or, for a client without label offsets, as the texts of the label between them.
nlohmann::json signature_parameters_json(const nlohmann::json& parameters, bool label_offset_support,
                                         std::string_view signature_label, bool markdown);

// The quick fix of one diagnostic that the client sent back: its data's "replacement" over its range. A
// diagnostic without a replacement text gives null.
nlohmann::json quick_fix_action_json(std::string_view uri, const nlohmann::json& diagnostic);

// The quick fixes of the diagnostics, in their order; the empty array when none has one.
nlohmann::json code_actions_json(std::string_view uri, const nlohmann::json& diagnostics);

} // namespace quivane::language
