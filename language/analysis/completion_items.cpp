#include "language/analysis/completion_items.hpp"

#include "core/model/result.hpp"
#include "core/util/regex.hpp"
#include "language/analysis/api_docs.hpp"
#include "language/analysis/definition.hpp"
#include "language/analysis/highlight_tokens.hpp"

namespace quivane::language {

namespace {

// A selector's class: the dot, a name starting with an ASCII letter or "_", white space, and the character
// that shows a selector goes on. \w and \s in their Unicode sense.
const util::Regex& class_selector_pattern() {
    static const util::Regex regex = [] {
        auto compiled = util::Regex::compile(R"(\.([A-Za-z_][\w-]*)\s*(?:[.{,:>]))");
        QV_ASSERT(compiled.has_value(), "the class selector pattern does not compile");
        return std::move(*compiled);
    }();
    return regex;
}

} // namespace

CompletionItem make_completion_item(std::size_t from, std::size_t to, std::string label, std::string type,
                                    std::string info, std::string apply, std::string detail) {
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
    std::string doc = format_parameter_doc(parameter, english, "");
    for (const std::string& word : words)
        items.push_back(make_completion_item(from, to, word, "keyword", doc, word, ""));
}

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
    std::set<std::string> names;
    const util::Regex& pattern = class_selector_pattern();
    auto scan = [&](std::string_view sheet) {
        util::RegexMatches matches(pattern, sheet);
        while (auto match = matches.next()) {
            std::string_view name = match->group(sheet, 1);
            if (starts_with_ignoring_case(name, prefix))
                names.emplace(name);
        }
    };
    for (const auto& [uri, text] : context.documents) {
        if (uri.ends_with(".qcss")) {
            scan(text);
            continue;
        }
        // The outermost style blocks, in text order (a block inside another is read with it).
        std::size_t read_to = 0;
        for (const auto& [start, end] : text_facts(text)->style_blocks) {
            if (start < read_to && read_to != 0)
                continue;
            std::size_t stop = std::min(end, text.size());
            scan(std::string_view(text).substr(start, stop - start));
            read_to = std::max(stop, start + 1);
        }
    }
    return names;
}

void class_items(nlohmann::json& items, const std::set<std::string>& names, std::size_t from,
                 std::size_t to) {
    for (const std::string& name : names)
        items.push_back(make_completion_item(from, to, name, "class", "", name, "QCSS class"));
}

} // namespace quivane::language
