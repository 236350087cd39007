#pragma once
// The Markdown documentation that completion, hover and signature help show: the type text and block of a
// built-in parameter, the link into the published interface reference, the code block of a predefined
// variable, and a user definition's documentation comment in the client's language, with its fallback to
// the other languages. Paragraphs are joined by one blank line; nothing here fails.

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "language/analysis/doc_comments.hpp"

namespace quivane::language {

// The documentation site that the reference links point into.
inline constexpr std::string_view kDocumentationBase = "https://quivane.dev";

// The type shown after a parameter's name: its allowed values quoted and joined by " | " (with the forms
// an enumeration also takes: a self selector, a boolean, a position pair), else its type text ("value"
// when it has none).
std::string format_parameter_type(const nlohmann::json& parameter);

// The documentation block of a built-in parameter; the reference link ends it when `api_name` is given.
std::string format_parameter_doc(const nlohmann::json& parameter, bool english, std::string_view api_name);

// "[Documentation](...)" / "[文档](...)" into the interface reference, anchored at the name with its points
// turned into hyphens.
std::string format_doc_link(std::string_view api_name, bool english);

// A fenced block "name: string = \"value\"".
std::string predefined_variable_doc(std::string_view name, std::string_view value);

// The documentation in one language: each field from the first block that has it, along the chain of the
// preferred language, the main block, English, then every other language by tag.
DocBlock resolve_doc_comment(const DocComment& doc, bool english);

// The Markdown of a user definition's documentation comment (empty when it says nothing).
std::string format_doc_markdown(const DocComment& doc, bool english);

} // namespace quivane::language
