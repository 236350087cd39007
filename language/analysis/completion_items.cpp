/*
 * Builds the JSON items that completion answers are made of. The list builders only choose the
 * texts and append to the caller's array, leaving its earlier entries in place;
 * make_completion_item gives every item the same keys. Class names take two steps:
 * collect_stylesheet_classes gathers them into a set, and class_items turns that set into items.
 */
#include "language/analysis/completion_items.hpp"

#include "core/model/result.hpp"
#include "language/analysis/api_docs.hpp"
#include "language/analysis/definition.hpp"
#include "language/analysis/stylesheet_classes.hpp"

namespace quivane::language {

CompletionItem make_completion_item(std::size_t from, std::size_t to, std::string label, std::string type,
                                    std::string info, std::string apply, std::string detail) {
    // All seven keys are set even when a text is empty, so items differ in values but not in
    // shape.
    CompletionItem item = nlohmann::json::object();
    item["label"] = std::move(label);
    item["type"] = std::move(type);
    item["info"] = std::move(info);
    item["apply"] = std::move(apply);
    item["detail"] = std::move(detail);
    item["from"] = from;
    item["to"] = to;
    return item;
}

void keyword_items(nlohmann::json& items, std::span<const std::string> words, std::size_t from,
                   std::size_t to) {
    for (const std::string& word : words)
        items.push_back(make_completion_item(from, to, word, "keyword", "", word, ""));
}

void unit_items(nlohmann::json& items, std::span<const std::string> words, const nlohmann::json& parameter,
                bool english, std::size_t from, std::size_t to) {
    if (words.empty())
        return;
    // Formatted once, after the empty check, because all units of a parameter share the same text.
    std::string doc = format_parameter_doc(parameter, english, "");
    for (const std::string& word : words)
        items.push_back(make_completion_item(from, to, word, "keyword", doc, word, ""));
}

// Two parameters give four lines: the description, two "@param" lines and "@returns". The lines
// carry no "##" and no line break.
std::vector<std::string> doc_comment_template_lines(std::span<const DeclaredParameter> params, bool english) {
    std::vector<std::string> lines;
    lines.reserve(params.size() + 2);
    lines.emplace_back(english ? "Describe this declaration." : "说明此声明的用途。");
    for (const DeclaredParameter& parameter : params)
        lines.push_back("@param " + parameter.name + " - " + (english ? "Description." : "参数说明。"));
    lines.emplace_back(english ? "@returns Result." : "@returns 返回结果。");
    return lines;
}

std::set<std::string> collect_stylesheet_classes(const ServerContext& context, std::string_view prefix) {
    // The set keeps a class named by several selectors once, and in byte order.
    std::set<std::string> names;
    scan_stored_selector_classes(context, [&](std::string_view, const SelectorClass& named) {
        if (starts_with_ignoring_case(named.name, prefix))
            names.emplace(named.name);
        // The same result for a match and a miss: the prefix only filters names.
        return true;
    });
    return names;
}

void class_items(nlohmann::json& items, const std::set<std::string>& names, std::size_t from,
                 std::size_t to) {
    for (const std::string& name : names)
        items.push_back(make_completion_item(from, to, name, "class", "", name, "QCSS class"));
}

} // namespace quivane::language
