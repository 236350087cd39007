#include "language/lsp/publishing.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "core/parser/parser.hpp"
#include "core/style/style_values.hpp"
#include "language/analysis/definition.hpp"
#include "language/analysis/document_index.hpp"
#include "language/analysis/static_checks.hpp"
#include "language/analysis/static_diagnostic.hpp"
#include "language/lsp/documents.hpp"
#include "language/lsp/referenced_files.hpp"

namespace quivane::language {

namespace {

nlohmann::json member_or_null(const nlohmann::json& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? nlohmann::json() : *it;
}

} // namespace

nlohmann::json doc_warning_record(const DocWarning& warning) {
    return {{"from", warning.from},
            {"to", warning.to},
            {"severity", "warning"},
            {"code", "W_DOC"},
            {"message", warning.message}};
}

nlohmann::json document_diagnostics(const ServerContext& context, std::string_view uri) {
    return document_problems(context, uri, std::numeric_limits<std::size_t>::max()).records;
}

DocumentProblems document_problems(const ServerContext& context, std::string_view uri, std::size_t limit) {
    std::string_view text = stored_text(context, uri);
    DocumentProblems problems{nlohmann::json::array()};
    nlohmann::json& list = problems.records;
    if (uri.ends_with(".qcss")) {
        core::Status checked = core::check_stylesheet_text(text, uri, core::Loc{1, 1, 0});
        if (!checked.ok()) {
            const core::Diagnostic& d = checked.error();
            push_static_diagnostic(text, list, d.loc.offset, std::size_t{d.loc.offset} + 1, d.code,
                                   d.message);
        }
        return problems;
    }
    // The documentation warnings of the definitions come first, then the syntax error or the static checks.
    // A text that parses is indexed for the types of its variables; one that does not is indexed only when it
    // holds a "##" line (without one no warning is possible).
    // The index comes from the memo that the requests on this version then find it in.
    bool english = english_answers(context.locale);
    auto parsed = core::parse_module_text(text, uri);
    std::shared_ptr<const DocumentIndex> index;
    if (parsed.ok() || text.find("##") != std::string_view::npos)
        index = stored_document_index(context, uri);
    if (index) {
        const std::size_t warnings = index->diagnostics.size();
        const std::size_t built = std::min(warnings, limit);
        for (std::size_t i = 0; i < built; ++i)
            list.push_back(doc_warning_record(index->diagnostics[i]));
        problems.left_out = warnings - built;
    }
    if (!parsed.ok()) {
        const core::Diagnostic& d = parsed.error();
        if (list.size() < limit)
            push_static_diagnostic(text, list, d.loc.offset, std::size_t{d.loc.offset} + 1, d.code,
                                   d.message);
        else
            ++problems.left_out;
    } else {
        problems.left_out += check_parsed_document(text, *index, parsed.value(), english, list, limit);
    }
    return problems;
}

nlohmann::json protocol_diagnostic(const DocumentStore& documents, std::string_view uri,
                                   const nlohmann::json& record) {
    auto it = documents.find(uri);
    return protocol_diagnostic(core::LineIndex(it == documents.end() ? std::string_view() : it->second),
                               record);
}

nlohmann::json protocol_diagnostic(const core::LineIndex& lines, const nlohmann::json& record) {
    return protocol_diagnostic(lines, nlohmann::json(record));
}

nlohmann::json protocol_diagnostic(const core::LineIndex& lines, nlohmann::json&& record) {
    auto severity = record.find("severity");
    bool warning = severity != record.end() && severity->is_string() &&
                   severity->get_ref<const std::string&>() == "warning";
    // Built member by member, the record moved in last: a publication converts up to tens of thousands of
    // records, and nested initializer lists copy every value once more.
    nlohmann::json out(nlohmann::json::value_t::object);
    out["range"] =
        byte_range_to_lsp_range(lines, json_count_member(record, "from"), json_count_member(record, "to"));
    out["severity"] = warning ? 2 : 1;
    out["code"] = member_or_null(record, "code");
    out["source"] = "QuiVane";
    out["message"] = member_or_null(record, "message");
    out["data"] = std::move(record);
    return out;
}

nlohmann::json published_diagnostics(const core::LineIndex& lines, nlohmann::json records, bool english,
                                     std::size_t limit, std::size_t uncounted) {
    nlohmann::json diagnostics(nlohmann::json::value_t::array);
    if (!records.is_array())
        return diagnostics;
    auto& list = records.get_ref<nlohmann::json::array_t&>();
    const std::size_t kept = std::min(list.size(), limit);
    auto& out = diagnostics.get_ref<nlohmann::json::array_t&>();
    out.reserve(kept + 1);
    // The notice's place: the first record left out, or when none was built, the last one listed (before
    // it is moved into the list).
    nlohmann::json place = kept < list.size() ? nlohmann::json()
                           : kept > 0 ? nlohmann::json{{"from", json_count_member(list[kept - 1], "from")},
                                                       {"to", json_count_member(list[kept - 1], "to")}}
                                      : nlohmann::json::object();
    for (std::size_t i = 0; i < kept; ++i)
        out.push_back(protocol_diagnostic(lines, std::move(list[i])));
    if (kept < list.size() || uncounted > 0) {
        const std::size_t left_out = list.size() - kept + uncounted;
        const nlohmann::json& first = kept < list.size() ? list[kept] : place;
        nlohmann::json notice = {
            {"from", json_count_member(first, "from")},
            {"to", json_count_member(first, "to")},
            {"severity", "warning"},
            {"code", "W_LIMIT"},
            {"message", english ? std::to_string(left_out) +
                                      (left_out == 1 ? " more problem is" : " more problems are") +
                                      " not listed (at most " + std::to_string(limit) + " are published)"
                                : "另有 " + std::to_string(left_out) + " 个问题未列出（至多发布 " +
                                      std::to_string(limit) + " 个）"}};
        out.push_back(protocol_diagnostic(lines, std::move(notice)));
    }
    return diagnostics;
}

std::optional<std::string> publish_diagnostics(ServerContext& context, const OpenDocuments& open_documents,
                                               ByteOutput& output) {
    VisitedUris visited;
    for (const auto& [uri, version] : open_documents)
        scan_referenced_files(context, uri, open_documents, visited);
    const bool english = english_answers(context.locale);
    for (const auto& [uri, version] : open_documents) {
        // Every range of the document is converted through one line index of its text: converting each
        // by counting from the start of the text made a long list quadratic.
        const core::LineIndex lines(stored_text(context, uri));
        // One record past the bound is built: the notice of the problems left out stands at its range.
        DocumentProblems problems = document_problems(context, uri, kMaxPublishedDiagnostics + 1);
        nlohmann::json diagnostics = published_diagnostics(lines, std::move(problems.records), english,
                                                           kMaxPublishedDiagnostics, problems.left_out);
        nlohmann::json notification = {
            {"jsonrpc", "2.0"},
            {"method", "textDocument/publishDiagnostics"},
            {"params", {{"uri", uri}, {"version", version}, {"diagnostics", std::move(diagnostics)}}}};
        if (auto error = send_lsp_message(output, notification))
            return error;
    }
    return std::nullopt;
}

} // namespace quivane::language
