#include "language/lsp/server.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <set>

#include "core/util/json_writer.hpp"
#include "language/lsp/json_reading.hpp"
#include "language/lsp/server_state.hpp"
#include "language/lsp/transport.hpp"

namespace quivane::language {

namespace {

using Outcome = core::Result<void, std::string>;

// The working values of a method message, computed before dispatch whatever the method.
// The parameters are moved out of the message, so that a large document text is not held twice.
MethodCall method_call(const LspServer& server, nlohmann::json& message) {
    MethodCall call;
    if (auto it = message.find("id"); it != message.end())
        call.id = *it;
    if (auto it = message.find("method"); it != message.end() && it->is_string())
        call.method = it->get<std::string>();
    if (auto it = message.find("params"); it != message.end())
        call.params = std::move(*it);
    if (call.params.is_object()) {
        auto document = call.params.find("textDocument");
        if (document != call.params.end() && document->is_object()) {
            auto uri = document->find("uri");
            if (uri != document->end() && uri->is_string())
                call.uri = uri->get<std::string>();
        }
        auto position = call.params.find("position");
        if (position != call.params.end())
            call.offset = lsp_position_to_offset(stored_text(server.context, call.uri), *position);
    }
    return call;
}

// Whether `message` changes or closes the document `uri`.
bool changes_document(const nlohmann::json& message, std::string_view uri) {
    if (!message.is_object())
        return false;
    const nlohmann::json& method = json_member(message, "method");
    if (!method.is_string() || (method.get_ref<const std::string&>() != "textDocument/didChange" &&
                                method.get_ref<const std::string&>() != "textDocument/didClose"))
        return false;
    const nlohmann::json& changed =
        json_member(json_member(json_member(message, "params"), "textDocument"), "uri");
    return changed.is_string() && changed.get_ref<const std::string&>() == uri;
}

bool is_text_change(const nlohmann::json& message) {
    auto method = message.find("method");
    return method != message.end() && method->is_string() &&
           method->get_ref<const std::string&>() == "textDocument/didChange";
}

// The id of a `$/cancelRequest` message as JSON text, or none for any other message.
std::optional<std::string> cancelled_id(const nlohmann::json& message) {
    if (!message.is_object())
        return std::nullopt;
    const nlohmann::json& method = json_member(message, "method");
    if (!method.is_string() || method.get_ref<const std::string&>() != "$/cancelRequest")
        return std::nullopt;
    const nlohmann::json& id = json_member(json_member(message, "params"), "id");
    if (!id.is_string() && !id.is_number())
        return std::nullopt;
    return util::write_json(id);
}

// Whether a request may be cancelled: the lifecycle's own are answered whatever the client asks.
bool cancellable(const nlohmann::json& message) {
    if (!message.contains("id"))
        return false;
    const std::string& method = message["method"].get_ref<const std::string&>();
    return method != "initialize" && method != "shutdown";
}

nlohmann::json error_response(const nlohmann::json& id, int code, std::string message) {
    return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", std::move(message)}}}};
}

// An id that JSON-RPC allows: a string, a number or null.
bool valid_id(const nlohmann::json& id) {
    return id.is_string() || id.is_number() || id.is_null();
}

// Why a message is not a request, a notification or a response, or none.
std::optional<std::string> invalid_request(const nlohmann::json& message) {
    if (message.is_array())
        return "a batch is not supported";
    if (!message.is_object())
        return "the message is not an object";
    auto id = message.find("id");
    if (id != message.end() && !valid_id(*id))
        return "the id is neither a string, a number nor null";
    auto method = message.find("method");
    if (method != message.end()) {
        if (!method->is_string())
            return "the method is not a string";
        return std::nullopt;
    }
    if (id != message.end() && !message.contains("result") && !message.contains("error"))
        return "an id without a method, a result or an error";
    return std::nullopt;
}

// Handles one method message and writes its answer when it has an id. `exit` answers nothing.
std::optional<std::string> handle_method(LspServer& server, nlohmann::json& message) {
    {
        static const nlohmann::json none;
        const nlohmann::json& method = message["method"];
        auto found = message.find("params");
        const nlohmann::json& params = found != message.end() ? *found : none;
        if (auto problem = params_problem(server, method.get_ref<const std::string&>(), params)) {
            auto id = message.find("id");
            if (id == message.end()) {
                if (server.log)
                    server.log("LSP " + method.get<std::string>() + " ignored: " + *problem);
                return std::nullopt;
            }
            return send_lsp_message(server.output,
                                    error_response(*id, -32602, "Invalid params: " + *problem));
        }
    }
    MethodCall call = method_call(server, message);
    if (auto error = dispatch_method(server, call))
        return error;
    if (server.exit_requested || !call.id)
        return std::nullopt;
    nlohmann::json response = {{"jsonrpc", "2.0"}, {"id", *call.id}};
    if (call.handled)
        response["result"] = std::move(call.result);
    else
        response["error"] = {{"code", -32601}, {"message", "Method not found"}};
    return send_lsp_message(server.output, response);
}

} // namespace

bool PendingQueue::push(std::string body) {
    if (bodies_.size() >= kMaxMessages || body.size() > kMaxBytes - bytes_)
        return false;
    bytes_ += body.size();
    bodies_.push_back(std::move(body));
    return true;
}

std::optional<std::string> PendingQueue::pop() {
    if (bodies_.empty())
        return std::nullopt;
    std::string body = std::move(bodies_.front());
    bodies_.pop_front();
    bytes_ -= body.size();
    return body;
}

Outcome run_language_server(ByteInput& input, ByteOutput& client, ByteOutput* log,
                            const core::Services* services) {
    // The evaluations write from a thread of their own: every message, whoever sends it, goes out whole
    // through this one writer under its lock. The client's own output is not named again below, so that no
    // answer can be written past the lock into the middle of a publication.
    auto locked = std::make_shared<LockedOutput>(client);
    ByteOutput& output = *locked;
    std::unique_ptr<DocumentEvaluator> evaluator;
    if (services != nullptr)
        evaluator = std::make_unique<DocumentEvaluator>(locked, *services);
    LspServer server(output);
    server.evaluator = evaluator.get();
    if (log != nullptr) {
        server.log = [log](std::string_view line) {
            std::string text(line);
            text += '\n';
            (void)log->write_all(text); // a log that cannot be written is no reason to stop serving
        };
    }
    MessageReader reader(input, server.log);
    // Messages read ahead, before their turn, to see whether a publication is still current.
    std::deque<IncomingMessage> ahead;
    server.more_input = [&server, &reader, &ahead] {
        return (!server.pending.empty() && !server.waiting_for_configuration) || !ahead.empty() ||
               reader.ready();
    };
    server.superseded = [&reader, &ahead](std::string_view uri) {
        while (reader.ready()) {
            ahead.push_back(reader.next());
            IncomingMessage::Kind kind = ahead.back().kind;
            if (kind == IncomingMessage::Kind::End || kind == IncomingMessage::Kind::Failure)
                break;
        }
        return std::any_of(ahead.begin(), ahead.end(), [uri](const IncomingMessage& in) {
            return in.kind == IncomingMessage::Kind::Message && changes_document(in.value, uri);
        });
    };
    // Whether a change of any document's text has come in already and waits behind the message at hand.
    auto change_waits = [&reader, &ahead] {
        while (reader.ready()) {
            ahead.push_back(reader.next());
            IncomingMessage::Kind kind = ahead.back().kind;
            if (kind == IncomingMessage::Kind::End || kind == IncomingMessage::Kind::Failure)
                break;
        }
        return std::any_of(ahead.begin(), ahead.end(), [](const IncomingMessage& in) {
            return in.kind == IncomingMessage::Kind::Message && is_text_change(in.value);
        });
    };
    // The ids (as JSON text) of the cancellations held with the messages that wait for the configuration
    // answer: a request held before one of them is answered as cancelled when its turn comes.
    std::set<std::string, std::less<>> held_cancels;
    // Whether the client has cancelled the request `id` in a message that waits to be handled: held, read
    // ahead, or already sent and read now.
    auto cancel_waits = [&](const nlohmann::json& id) {
        const std::string key = util::write_json(id);
        if (auto it = held_cancels.find(key); it != held_cancels.end()) {
            held_cancels.erase(it);
            return true;
        }
        while (reader.ready()) {
            ahead.push_back(reader.next());
            IncomingMessage::Kind kind = ahead.back().kind;
            if (kind == IncomingMessage::Kind::End || kind == IncomingMessage::Kind::Failure)
                break;
        }
        return std::any_of(ahead.begin(), ahead.end(), [&key](const IncomingMessage& in) {
            return in.kind == IncomingMessage::Kind::Message && cancelled_id(in.value) == key;
        });
    };
    for (;;) {
        if (server.publication_due && !server.more_input()) {
            if (auto error = publish_due_diagnostics(server))
                return core::Err{std::move(*error)};
        }
        nlohmann::json message;
        std::string body;
        if (!server.pending.empty() && !server.waiting_for_configuration) {
            body = *server.pending.pop();
            auto parsed = parse_protocol_json(body);
            QV_ASSERT(parsed.has_value(), "a held message no longer parses");
            message = std::move(*parsed);
        } else {
            IncomingMessage in;
            if (!ahead.empty()) {
                in = std::move(ahead.front());
                ahead.pop_front();
            } else {
                in = reader.next();
            }
            switch (in.kind) {
            case IncomingMessage::Kind::End:
                if (auto error = publish_due_diagnostics(server))
                    return core::Err{std::move(*error)};
                return {};
            case IncomingMessage::Kind::Failure:
                return core::Err{std::move(in.error)};
            case IncomingMessage::Kind::ParseError:
                if (auto error = send_lsp_message(output, parse_error_response()))
                    return core::Err{std::move(*error)};
                continue;
            case IncomingMessage::Kind::TooLarge:
                if (auto error = refuse_large_message(server, in.value, in.size))
                    return core::Err{std::move(*error)};
                continue;
            case IncomingMessage::Kind::Message:
                message = std::move(in.value);
                body = std::move(in.body);
                break;
            }
        }
        if (auto problem = invalid_request(message)) {
            if (server.log)
                server.log("LSP invalid request: " + *problem);
            auto id = message.is_object() ? message.find("id") : message.end();
            nlohmann::json answer_id =
                message.is_object() && id != message.end() && valid_id(*id) ? *id : nlohmann::json();
            if (auto error = send_lsp_message(
                    output, error_response(answer_id, -32600, "Invalid Request: " + *problem)))
                return core::Err{std::move(*error)};
            continue;
        }
        if (message.contains("method")) {
            if (server.waiting_for_configuration) {
                std::optional<std::string> cancel = cancelled_id(message);
                if (!server.pending.push(std::move(body)))
                    return core::Err{std::string("LSP pending queue is full")};
                if (cancel)
                    held_cancels.insert(std::move(*cancel));
                continue;
            }
            if (std::optional<std::string> cancel = cancelled_id(message)) {
                // Its request has been answered, or is answered as cancelled where it waits.
                if (auto it = held_cancels.find(*cancel); it != held_cancels.end())
                    held_cancels.erase(it);
            } else if (cancellable(message) && cancel_waits(message["id"])) {
                if (auto error =
                        send_lsp_message(output, error_response(message["id"], -32800, "Request cancelled")))
                    return core::Err{std::move(*error)};
                continue;
            }
            std::string().swap(body); // the parsed message is all that is needed from here on
            // Only a later change of the text makes a due publication needless: a request that comes
            // between two changes is answered on the text as it stands, and the list is made once, for the
            // latest version, when the changes have been read (a client that stopped reading for a while
            // would otherwise wait for a list of every version it typed).
            if (server.publication_due && !is_text_change(message) && !change_waits()) {
                if (auto error = publish_due_diagnostics(server))
                    return core::Err{std::move(*error)};
            }
            if (auto error = handle_method(server, message))
                return core::Err{std::move(*error)};
            if (server.exit_requested) {
                if (server.shutdown_requested)
                    return {};
                return core::Err{std::string("exit without shutdown")};
            }
            continue;
        }
        // An answer to one of the server's own requests; only the configuration answer matters.
        auto id = message.find("id");
        if (id != message.end() && id->is_string() &&
            id->get_ref<const std::string&>() == "quivane/configuration") {
            if (auto error = apply_configuration_answer(server, message))
                return core::Err{std::move(*error)};
        }
    }
}

Outcome run_language_server(const core::Services* services) {
    FdInput input(0);
    // Kept to the end of the process: an evaluation's publication may still be blocked writing to it.
    static FdOutput output(1);
    FdOutput log(2);
    return run_language_server(input, output, &log, services);
}

} // namespace quivane::language
