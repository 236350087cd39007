// The method table of the server and the handlers of the lifecycle, configuration, document and definition
// messages. Requests whose analysis is not built yet answer "nothing found" (null or an empty list).

#include <algorithm>
#include <array>
#include <string_view>

#include "core/util/json_writer.hpp"
#include "language/analysis/definition.hpp"
#include "language/analysis/file_uri.hpp"
#include "language/analysis/hover.hpp"
#include "language/analysis/static_checks.hpp"
#include "language/lsp/color_requests.hpp"
#include "language/lsp/completion_results.hpp"
#include "language/lsp/configuration.hpp"
#include "language/lsp/json_reading.hpp"
#include "language/lsp/publishing.hpp"
#include "language/lsp/referenced_files.hpp"
#include "language/lsp/request_results.hpp"
#include "language/lsp/server_state.hpp"

namespace quivane::language {

namespace {

using HandlerResult = std::optional<std::string>; // a write failure

nlohmann::json configuration_request() {
    return {{"jsonrpc", "2.0"},
            {"id", "quivane/configuration"},
            {"method", "workspace/configuration"},
            {"params", {{"items", nlohmann::json::array({{{"section", "quivane"}}})}}}};
}

// The files whose changes the client is asked to tell: the documents and stylesheets, and the kinds of
// file a run reads (data, images, fonts). Changes of others are found at the next edit or save, when the
// files each run read are looked at again.
nlohmann::json watchers_registration() {
    nlohmann::json watchers = nlohmann::json::array();
    for (const char* pattern : {"**/*.{qui,qcss}", "**/*.{csv,tsv,txt,dat,json}",
                                "**/*.{png,jpg,jpeg,tif,tiff,svg}", "**/*.{ttf,otf,ttc,otc}"})
        watchers.push_back({{"globPattern", pattern}});
    return {{"jsonrpc", "2.0"},
            {"id", "quivane/register-watchers"},
            {"method", "client/registerCapability"},
            {"params",
             {{"registrations",
               nlohmann::json::array({{{"id", "quivane-watched-files"},
                                       {"method", "workspace/didChangeWatchedFiles"},
                                       {"registerOptions", {{"watchers", std::move(watchers)}}}}})}}}};
}

HandlerResult publish(LspServer& server) {
    server.publication_due = false;
    bool dropped = false;
    std::vector<EvaluationRequest> evaluations;
    if (server.evaluator) {
        server.evaluator->invalidate();
        // A file a run read from disk (data, an image, a font, a module or stylesheet) may have changed in
        // another program: a client need not tell (Neovim 0.7 sends no watched-file changes).
        server.evaluator->forget_outcomes_of_changed_files();
    }
    auto error = publish_diagnostics(server.context, server.open_documents, server.output, &server.background,
                                     &server.superseded, &dropped, server.evaluator ? &evaluations : nullptr,
                                     server.evaluator);
    if (dropped)
        server.publication_due = true;
    if (server.evaluator && !error)
        server.evaluator->evaluate(std::move(evaluations));
    return error;
}

// A text changed: what is being evaluated of the texts before is stale.
void texts_changed(LspServer& server) {
    if (server.evaluator)
        server.evaluator->invalidate();
}

// Reads the files a request's document refers to, so that the analysis sees them.
void scan_for_request(LspServer& server, const MethodCall& call) {
    VisitedUris visited;
    scan_referenced_files(server.context, call.uri, server.open_documents, visited);
}

HandlerResult on_initialize(LspServer& server, MethodCall& call) {
    ClientSettings s = read_client_settings(call.params);
    server.workspace_configuration = s.workspace_configuration;
    server.dynamic_configuration_registration = s.dynamic_configuration_registration;
    server.dynamic_watched_files_registration = s.dynamic_watched_files_registration;
    server.client_locale = s.client_locale;
    server.initialization_language = s.initialization_language;
    server.markdown_completion = s.markdown_completion;
    server.markdown_hover = s.markdown_hover;
    server.markdown_signature_help = s.markdown_signature_help;
    server.label_offset_support = s.label_offset_support;
    server.context.locale = resolve_locale(server.client_locale, server.initialization_language, "");
    call.result = initialize_result();
    // While the client waits for this answer rather than at its first opened document.
    prepare_static_checks();
    return std::nullopt;
}

HandlerResult on_initialized(LspServer& server, MethodCall&) {
    if (server.dynamic_configuration_registration) {
        nlohmann::json registration = {
            {"jsonrpc", "2.0"},
            {"id", "quivane/register"},
            {"method", "client/registerCapability"},
            {"params",
             {{"registrations", nlohmann::json::array({{{"id", "quivane-configuration"},
                                                        {"method", "workspace/didChangeConfiguration"}}})}}}};
        if (auto error = send_lsp_message(server.output, registration))
            return error;
    }
    if (server.dynamic_watched_files_registration) {
        if (auto error = send_lsp_message(server.output, watchers_registration()))
            return error;
    }
    if (server.workspace_configuration) {
        if (auto error = send_lsp_message(server.output, configuration_request()))
            return error;
        server.waiting_for_configuration = true;
    }
    return std::nullopt;
}

HandlerResult on_shutdown(LspServer& server, MethodCall&) {
    server.shutdown_requested = true;
    return std::nullopt;
}

HandlerResult on_exit(LspServer& server, MethodCall&) {
    server.exit_requested = true;
    return std::nullopt;
}

HandlerResult on_nothing(LspServer&, MethodCall&) {
    return std::nullopt;
}

HandlerResult on_did_change_configuration(LspServer& server, MethodCall& call) {
    if (server.workspace_configuration) {
        if (auto error = send_lsp_message(server.output, configuration_request()))
            return error;
    }
    server.context.locale = resolve_locale(server.client_locale, server.initialization_language,
                                           configured_language_of_settings(call.params));
    if (auto error = publish(server))
        return error;
    // A client that can answer is asked again and waited for; the settings sent here count meanwhile.
    server.waiting_for_configuration = server.workspace_configuration;
    return std::nullopt;
}

const nlohmann::json& document_version(const MethodCall& call) {
    return json_member(json_member(call.params, "textDocument"), "version");
}

HandlerResult on_did_open(LspServer& server, MethodCall& call) {
    server.out_of_step.erase(call.uri);
    server.open_documents[call.uri] = document_version(call);
    std::string text;
    if (auto document = call.params.find("textDocument");
        document != call.params.end() && document->is_object()) {
        if (auto it = document->find("text"); it != document->end() && it->is_string())
            text = std::move(it->get_ref<std::string&>()); // the parameters are not read again
    }
    store_document(server.context, call.uri, std::move(text));
    return publish(server);
}

// The one diagnostic of a document whose text the server does not have: `reason` says why.
HandlerResult publish_unchecked(LspServer& server, std::string_view uri, const nlohmann::json& version,
                                std::string_view code, const std::string& message) {
    nlohmann::json record = {
        {"from", 0}, {"to", 0}, {"severity", "error"}, {"code", code}, {"message", message}};
    nlohmann::json diagnostic = {
        {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}},
        {"severity", 1},
        {"code", code},
        {"source", "QuiVane"},
        {"message", message},
        {"data", record}};
    nlohmann::json notice = {
        {"jsonrpc", "2.0"},
        {"method", "textDocument/publishDiagnostics"},
        {"params",
         {{"uri", uri}, {"version", version}, {"diagnostics", nlohmann::json::array({diagnostic})}}}};
    return send_lsp_message(server.output, notice);
}

// The changes from the last one that replaces the whole text on, or none when every change has a range.
std::optional<nlohmann::json> changes_from_whole_text(const nlohmann::json& changes) {
    if (!changes.is_array())
        return std::nullopt;
    const auto& list = changes.get_ref<const nlohmann::json::array_t&>();
    for (std::size_t i = list.size(); i-- > 0;) {
        const nlohmann::json& range = json_member(list[i], "range");
        if (!range.is_object())
            return nlohmann::json(
                nlohmann::json::array_t(list.begin() + static_cast<std::ptrdiff_t>(i), list.end()));
    }
    return std::nullopt;
}

// Whether `version` comes before the version held for the document: both integers, the new one lower. A
// client numbers the versions of a document in increasing order, so such a change is one the server has
// already passed (a message delivered out of order): applied now, it would undo a newer text.
bool older_version(const nlohmann::json& held, const nlohmann::json& version) {
    return held.is_number_integer() && version.is_number_integer() && version < held;
}

HandlerResult on_did_change(LspServer& server, MethodCall& call) {
    if (auto held = server.open_documents.find(call.uri);
        held != server.open_documents.end() && older_version(held->second, document_version(call))) {
        if (server.log)
            server.log("LSP textDocument/didChange ignored: version " +
                       util::write_json(document_version(call)) + " of " + call.uri +
                       " is older than the version " + util::write_json(held->second) + " held");
        return std::nullopt;
    }
    const nlohmann::json* changes = &json_member(call.params, "contentChanges");
    std::optional<nlohmann::json> whole;
    if (server.out_of_step.contains(call.uri)) {
        // The text these changes apply to is the one that was refused: applied to anything else they
        // would make a text the client does not have, and every answer from it would be wrong without a
        // sign. Only a change that sends the whole text brings the document back.
        whole = changes_from_whole_text(*changes);
        if (!whole) {
            const bool english = english_answers(server.context.locale);
            return publish_unchecked(
                server, call.uri, document_version(call), "E_TOO_LARGE",
                english ? "An earlier change of this document was more than the 16 MiB the language server "
                          "reads: the server no longer has its text. Close and reopen the document to have "
                          "it checked again"
                        : "该文档先前的一次修改超过语言服务器可读取的 16 MiB，服务器已没有它的文本：请关闭后"
                          "重新打开该文档以再次检查");
        }
        server.out_of_step.erase(call.uri);
        changes = &*whole;
    }
    std::string text(stored_text(server.context, call.uri));
    text = apply_content_changes(std::move(text), *changes);
    server.open_documents[call.uri] = document_version(call);
    store_document(server.context, call.uri, std::move(text));
    texts_changed(server);
    if (server.holding_publication || (server.more_input && server.more_input())) {
        server.publication_due = true;
        return std::nullopt;
    }
    return publish(server);
}

// A saved document runs again, whatever its text: the files it reads that the server does not follow (data,
// images) may have been saved with it.
HandlerResult on_did_save(LspServer& server, MethodCall& call) {
    if (server.evaluator)
        server.evaluator->forget_outcome(call.uri);
    return publish(server);
}

HandlerResult on_did_close(LspServer& server, MethodCall& call) {
    server.out_of_step.erase(call.uri);
    server.open_documents.erase(call.uri);
    server.context.documents.erase(call.uri);
    texts_changed(server);
    // No longer open, the file may come back from disk for the documents that refer to it.
    scan_for_request(server, call);
    nlohmann::json cleared = {{"jsonrpc", "2.0"},
                              {"method", "textDocument/publishDiagnostics"},
                              {"params", {{"uri", call.uri}, {"diagnostics", nlohmann::json::array()}}}};
    if (auto error = send_lsp_message(server.output, cleared))
        return error;
    return publish(server);
}

HandlerResult on_did_change_watched_files(LspServer& server, MethodCall& call) {
    const nlohmann::json& changes = json_member(call.params, "changes");
    if (changes.is_array()) {
        for (const auto& change : changes) {
            const nlohmann::json& uri = json_member(change, "uri");
            if (!uri.is_string())
                continue;
            VisitedUris visited;
            const std::string& changed = uri.get_ref<const std::string&>();
            scan_referenced_files(server.context, changed, server.open_documents, visited);
            // A document or stylesheet is followed by the inputs of the documents that name it; the
            // documents whose last run read the file from disk run again, whatever its stamp says now.
            if (server.evaluator)
                if (std::optional<std::string> path = file_uri_to_path(changed))
                    server.evaluator->forget_outcomes_reading(*path);
        }
    }
    return publish(server);
}

std::string text_or_empty(const nlohmann::json& record, const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

HandlerResult on_hover(LspServer& server, MethodCall& call) {
    scan_for_request(server, call);
    nlohmann::json hover = compute_hover(server.context, call.uri, call.offset);
    if (hover.is_object()) {
        call.result = {
            {"contents", markup_content_json(text_or_empty(hover, "contents"), server.markdown_hover)},
            {"range",
             byte_range_to_lsp_range(server.context.documents, call.uri, json_count_member(hover, "from"),
                                     json_count_member(hover, "to"))}};
    }
    return std::nullopt;
}

HandlerResult on_signature_help(LspServer& server, MethodCall& call) {
    scan_for_request(server, call);
    nlohmann::json help = compute_signature_help(server.context, call.uri, call.offset);
    if (help.is_object()) {
        bool markdown = server.markdown_signature_help;
        std::string label = text_or_empty(help, "label");
        nlohmann::json parameters = signature_parameters_json(json_member(help, "parameters"),
                                                              server.label_offset_support, label, markdown);
        nlohmann::json signature = {
            {"label", label},
            {"documentation", markup_content_json(text_or_empty(help, "documentation"), markdown)},
            {"parameters", std::move(parameters)}};
        call.result = {{"signatures", nlohmann::json::array({std::move(signature)})},
                       {"activeSignature", 0},
                       {"activeParameter", json_member(help, "activeParameter")}};
    }
    return std::nullopt;
}

// The location of the definition, its range computed in the defining document's own stored text (which
// may be a referenced file that the scan just read).
HandlerResult on_definition(LspServer& server, MethodCall& call) {
    scan_for_request(server, call);
    if (auto found = find_symbol_definition(server.context, call.uri, call.offset)) {
        call.result = {
            {"uri", found->uri},
            {"range", byte_range_to_lsp_range(server.context.documents, found->uri, found->from, found->to)}};
    }
    return std::nullopt;
}

// Quick fixes of the diagnostics the client sends back, from the replacement in their data.
HandlerResult on_code_action(LspServer&, MethodCall& call) {
    call.result =
        code_actions_json(call.uri, json_member(json_member(call.params, "context"), "diagnostics"));
    return std::nullopt;
}

struct MethodEntry {
    std::string_view name;
    HandlerResult (*handler)(LspServer&, MethodCall&);
};

constexpr std::array<MethodEntry, 21> kMethods = {{
    {"initialize", on_initialize},
    {"initialized", on_initialized},
    {"shutdown", on_shutdown},
    {"exit", on_exit},
    {"$/setTrace", on_nothing},
    {"$/cancelRequest", on_nothing},
    {"workspace/didChangeConfiguration", on_did_change_configuration},
    {"textDocument/didOpen", on_did_open},
    {"textDocument/didChange", on_did_change},
    {"textDocument/didSave", on_did_save},
    {"textDocument/didClose", on_did_close},
    {"workspace/didChangeWatchedFiles", on_did_change_watched_files},
    {"textDocument/completion", on_completion},
    {"textDocument/hover", on_hover},
    {"textDocument/signatureHelp", on_signature_help},
    {"textDocument/definition", on_definition},
    {"textDocument/codeAction", on_code_action},
    {"textDocument/documentColor", on_document_color},
    {"textDocument/colorPresentation", on_color_presentation},
    {"quivane/documentColors", on_document_colors},
    {"quivane/colorConvert", on_color_convert},
}};

} // namespace

std::optional<std::string> dispatch_method(LspServer& server, MethodCall& call) {
    for (const MethodEntry& entry : kMethods) {
        if (entry.name == call.method) {
            call.handled = true;
            return entry.handler(server, call);
        }
    }
    return std::nullopt;
}

namespace {

// What a method needs of its params beyond being an object (or absent).
enum class Needs {
    Nothing,        // params are not read
    Object,         // params, when sent, are an object
    Document,       // textDocument.uri text
    OpenedDocument, // textDocument.uri text, and a document text too
    Change,         // a document the client has open (or refused as too large) and a list of changes
    Position,       // a document the client has open, and a position in it
    PresentedColor, // a document, a range and a colour
};

Needs needs_of(std::string_view method) {
    static constexpr std::pair<std::string_view, Needs> kNeeds[] = {
        {"initialize", Needs::Object},
        {"workspace/didChangeConfiguration", Needs::Object},
        {"workspace/didChangeWatchedFiles", Needs::Object},
        {"textDocument/didOpen", Needs::OpenedDocument},
        {"textDocument/didChange", Needs::Change},
        {"textDocument/didSave", Needs::Document},
        {"textDocument/didClose", Needs::Document},
        {"textDocument/completion", Needs::Position},
        {"textDocument/hover", Needs::Position},
        {"textDocument/signatureHelp", Needs::Position},
        {"textDocument/definition", Needs::Position},
        {"textDocument/codeAction", Needs::Document},
        {"textDocument/documentColor", Needs::Document},
        {"textDocument/colorPresentation", Needs::PresentedColor},
        {"quivane/documentColors", Needs::Document},
    };
    for (const auto& [name, needs] : kNeeds)
        if (name == method)
            return needs;
    return Needs::Nothing;
}

// Why `position` (at `where`) is not a line and a character of non-negative integers, or none.
std::optional<std::string> position_problem(const nlohmann::json& position, const std::string& where) {
    if (!position.is_object())
        return where + " is not an object";
    for (const char* key : {"line", "character"}) {
        const nlohmann::json& value = json_member(position, key);
        if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
            return where + "." + key + " is not a non-negative integer";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> params_problem(const LspServer& server, std::string_view method,
                                          const nlohmann::json& params) {
    Needs needs = needs_of(method);
    if (needs == Needs::Nothing)
        return std::nullopt;
    if (!params.is_null() && !params.is_object())
        return "params is not an object";
    if (needs == Needs::Object)
        return std::nullopt;
    const nlohmann::json& document = json_member(params, "textDocument");
    if (!document.is_object())
        return "textDocument is not an object";
    const nlohmann::json& uri = json_member(document, "uri");
    if (!uri.is_string())
        return "textDocument.uri is not a string";
    switch (needs) {
    case Needs::OpenedDocument:
        if (!json_member(document, "text").is_string())
            return "textDocument.text is not a string";
        return std::nullopt;
    case Needs::Change:
        if (!json_member(params, "contentChanges").is_array())
            return "contentChanges is not an array";
        // A document refused as too large is out of open_documents, and a change sending its whole text
        // brings it back.
        if (!server.open_documents.contains(uri.get_ref<const std::string&>()) &&
            !server.out_of_step.contains(uri.get_ref<const std::string&>()))
            return "the document " + uri.get<std::string>() + " is not open";
        return std::nullopt;
    case Needs::Position:
        if (!server.open_documents.contains(uri.get_ref<const std::string&>()))
            return "the document " + uri.get<std::string>() + " is not open";
        return position_problem(json_member(params, "position"), "position");
    case Needs::PresentedColor: {
        // A range left out is copied as it came (null) into the edits; one that is sent must be a range.
        const nlohmann::json& range = json_member(params, "range");
        if (!range.is_null()) {
            if (!range.is_object())
                return "range is not an object";
            if (auto problem = position_problem(json_member(range, "start"), "range.start"))
                return problem;
            if (auto problem = position_problem(json_member(range, "end"), "range.end"))
                return problem;
        }
        if (!json_member(params, "color").is_object())
            return "color is not an object";
        return std::nullopt;
    }
    case Needs::Nothing:
    case Needs::Object:
    case Needs::Document:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> refuse_large_message(LspServer& server, const nlohmann::json& kept,
                                                std::size_t size) {
    const bool english = english_answers(server.context.locale);
    const std::string megabytes = std::to_string(size / (1024 * 1024));
    const nlohmann::json& id = json_member(kept, "id");
    if (kept.is_object() && kept.contains("id") && kept.contains("method")) {
        nlohmann::json answer = {{"jsonrpc", "2.0"},
                                 {"id", id.is_string() || id.is_number() ? id : nlohmann::json()},
                                 {"error",
                                  {{"code", -32600},
                                   {"message", "Invalid Request: the message is " + std::to_string(size) +
                                                   " bytes, more than the 16 MiB the server reads"}}}};
        return send_lsp_message(server.output, answer);
    }
    const nlohmann::json& method = json_member(kept, "method");
    if (!method.is_string())
        return std::nullopt;
    const std::string& name = method.get_ref<const std::string&>();
    if (name != "textDocument/didOpen" && name != "textDocument/didChange")
        return std::nullopt;
    const nlohmann::json& document = json_member(json_member(kept, "params"), "textDocument");
    const nlohmann::json& uri = json_member(document, "uri");
    if (!uri.is_string())
        return std::nullopt;
    const std::string& key = uri.get_ref<const std::string&>();
    // The text is not known: the document is neither checked nor kept open, so that no request answers
    // from a text the editor no longer shows, and later ranged changes, which apply to the refused text,
    // are not applied to anything else.
    server.open_documents.erase(key);
    server.context.documents.erase(key);
    server.out_of_step.insert(key);
    texts_changed(server);
    return publish_unchecked(
        server, key, json_member(document, "version"), "E_TOO_LARGE",
        english ? "This document's message is " + megabytes +
                      " MiB, more than the 16 MiB the language server reads: it is not checked"
                : "该文档的消息有 " + megabytes + " MiB，超过语言服务器可读取的 16 MiB：未检查");
}

std::optional<std::string> publish_due_diagnostics(LspServer& server) {
    if (!server.publication_due)
        return std::nullopt;
    return publish(server);
}

std::optional<std::string> apply_configuration_answer(LspServer& server, const nlohmann::json& answer) {
    server.context.locale = resolve_locale(server.client_locale, server.initialization_language,
                                           configured_language_of_answer(answer));
    if (auto error = publish(server))
        return error;
    server.waiting_for_configuration = false;
    return std::nullopt;
}

} // namespace quivane::language
