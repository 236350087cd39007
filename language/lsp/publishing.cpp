#include "language/lsp/publishing.hpp"

#include "core/parser/parser.hpp"
#include "core/style/style_values.hpp"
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
    std::string_view text = stored_text(context, uri);
    nlohmann::json list = nlohmann::json::array();
    if (uri.ends_with(".qcss")) {
        core::Status checked = core::check_stylesheet_text(text, uri, core::Loc{1, 1, 0});
        if (!checked.ok()) {
            const core::Diagnostic& d = checked.error();
            push_static_diagnostic(text, list, d.loc.offset, std::size_t{d.loc.offset} + 1, d.code,
                                   d.message);
        }
        return list;
    }
    // The documentation warnings of the definitions come first, then the syntax error or the static checks.
    // A text that parses is indexed for the types of its variables; one that does not is indexed only when it
    // holds a "##" line (without one no warning is possible).
    bool english = english_answers(context.locale);
    auto parsed = core::parse_module_text(text, uri);
    std::optional<DocumentIndex> index;
    if (parsed.ok() || text.find("##") != std::string_view::npos)
        index = build_document_index(uri, text, english);
    if (index)
        for (const DocWarning& warning : index->diagnostics)
            list.push_back(doc_warning_record(warning));
    if (!parsed.ok()) {
        const core::Diagnostic& d = parsed.error();
        push_static_diagnostic(text, list, d.loc.offset, std::size_t{d.loc.offset} + 1, d.code, d.message);
    } else {
        check_parsed_document(text, *index, parsed.value(), english, list);
    }
    return list;
}

nlohmann::json protocol_diagnostic(const DocumentStore& documents, std::string_view uri,
                                   const nlohmann::json& record) {
    auto severity = record.find("severity");
    bool warning = severity != record.end() && severity->is_string() &&
                   severity->get_ref<const std::string&>() == "warning";
    return {{"range", byte_range_to_lsp_range(documents, uri, json_count_member(record, "from"),
                                              json_count_member(record, "to"))},
            {"severity", warning ? 2 : 1},
            {"code", member_or_null(record, "code")},
            {"source", "QuiVane"},
            {"message", member_or_null(record, "message")},
            {"data", record}};
}

std::optional<std::string> publish_diagnostics(ServerContext& context, const OpenDocuments& open_documents,
                                               ByteOutput& output) {
    VisitedUris visited;
    for (const auto& [uri, version] : open_documents)
        scan_referenced_files(context, uri, open_documents, visited);
    for (const auto& [uri, version] : open_documents) {
        nlohmann::json diagnostics = nlohmann::json::array();
        for (const auto& record : document_diagnostics(context, uri))
            diagnostics.push_back(protocol_diagnostic(context.documents, uri, record));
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
