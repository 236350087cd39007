#pragma once
// The state of one server run and the queue of messages held while the server waits for the client's
// configuration.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "language/lsp/background_work.hpp"
#include "language/lsp/documents.hpp"
#include "language/lsp/evaluation.hpp"
#include "language/lsp/transport.hpp"

namespace quivane::language {

// Messages that arrive while the server waits for its configuration answer, oldest first. Each is kept as
// the body it came in (already checked to be JSON) rather than as a parsed tree, so that the byte bound
// below bounds the memory the queue takes. A client that never answers cannot make it grow without end.
class PendingQueue {
public:
    static constexpr std::size_t kMaxMessages = 10'000;
    static constexpr std::size_t kMaxBytes = std::size_t{64} * 1024 * 1024;

    // False, and nothing held, when the message would take the queue past either bound.
    bool push(std::string body);
    std::optional<std::string> pop();
    bool empty() const { return bodies_.empty(); }
    std::size_t size() const { return bodies_.size(); }
    std::size_t bytes() const { return bytes_; }

private:
    std::deque<std::string> bodies_;
    std::size_t bytes_ = 0;
};

struct LspServer {
    explicit LspServer(ByteOutput& out) : output(out) {}

    ServerContext context;
    OpenDocuments open_documents;
    // Documents whose last open or change was refused as too large: the server no longer has the text the
    // client holds, so ranged changes cannot be applied to anything until the whole text comes again
    // (didOpen, or a change without a range).
    std::set<std::string, std::less<>> out_of_step;
    std::string client_locale = "en";
    std::string initialization_language;
    // Markdown or plain text for documentation; label offsets in signature help. Read by the request
    // results once they carry documentation.
    bool markdown_completion = true;
    bool markdown_hover = true;
    bool markdown_signature_help = true;
    bool label_offset_support = true;
    bool workspace_configuration = false;
    bool dynamic_configuration_registration = false;
    bool dynamic_watched_files_registration = false;
    bool shutdown_requested = false;
    bool waiting_for_configuration = false;
    bool exit_requested = false;
    // Whether the client has sent more messages already, which the server reads next; unset: never.
    std::function<bool()> more_input;
    // Set when a change was not published because another message had already come after it: when edits
    // come faster than the diagnostics of each can be made, only the latest version's are made (a client
    // shows those alone). The publication follows once no more input waits, or before any message other
    // than a change or a request answered from the texts (which the client waits for, not for the list).
    bool publication_due = false;
    // Set while changes that came behind a request are applied before it: they leave their publication
    // due, whatever input waits.
    bool holding_publication = false;
    // Whether a change of the document `uri` has come in already and waits to be applied (reading ahead
    // what the client has sent); unset: never.
    std::function<bool(std::string_view)> superseded;
    PendingQueue pending;
    ByteOutput& output;
    // Where the server tells, one line each, what it repaired or refused in the client's input.
    std::function<void(std::string_view)> log;
    // The evaluation of the latest texts as `validate` runs them, when the server has the services for it.
    DocumentEvaluator* evaluator = nullptr;
    // Last, so that it ends first: its tasks hold what they use, and none outlives the server.
    BackgroundWork background;
};

// One method message as the handlers see it.
struct MethodCall {
    std::optional<nlohmann::json> id; // absent: a notification, never answered
    std::string method;
    nlohmann::json params;  // null when absent
    std::string uri;        // params.textDocument.uri, or empty
    std::size_t offset = 0; // params.position in the stored text of `uri`
    nlohmann::json result;  // null unless the handler sets it
    bool handled = false;
};

// Runs the handler of `call.method` (a method outside the table leaves `handled` false). A write failure
// is returned and ends the server.
std::optional<std::string> dispatch_method(LspServer& server, MethodCall& call);

// Why the params of a method of the table do not fit it (the text of an "Invalid params" answer, or of
// the line logged for a notification), or none: an object where one is needed, a text document uri, a
// position of non-negative integers, and for requests on a document's text a document that is open.
std::optional<std::string> params_problem(const LspServer& server, std::string_view method,
                                          const nlohmann::json& params);

// The answer to a message of more than 16 MiB: an error for a request, and for a document opened or
// changed with such a text one diagnostic on it, which is not checked (nor kept open).
std::optional<std::string> refuse_large_message(LspServer& server, const nlohmann::json& kept,
                                                std::size_t size);

// Publishes the diagnostics of every open document when a publication is due (publication_due), which
// it clears; a write failure is returned.
std::optional<std::string> publish_due_diagnostics(LspServer& server);

// Applies the client's answer to the server's configuration request: the locale is chosen again, every
// open document is published, and held messages may run.
std::optional<std::string> apply_configuration_answer(LspServer& server, const nlohmann::json& answer);

} // namespace quivane::language
