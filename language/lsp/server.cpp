#include "language/lsp/server.hpp"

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

bool is_text_change(const nlohmann::json& message) {
    auto method = message.find("method");
    return method != message.end() && method->is_string() &&
           method->get_ref<const std::string&>() == "textDocument/didChange";
}

// Handles one method message and writes its answer when it has an id. `exit` answers nothing.
std::optional<std::string> handle_method(LspServer& server, nlohmann::json& message) {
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

Outcome run_language_server(ByteInput& input, ByteOutput& output) {
    LspServer server(output);
    MessageReader reader(input);
    server.more_input = [&server, &reader] {
        return (!server.pending.empty() && !server.waiting_for_configuration) || reader.ready();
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
            IncomingMessage in = reader.next();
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
            case IncomingMessage::Kind::Message:
                message = std::move(in.value);
                body = std::move(in.body);
                break;
            }
        }
        if (!message.is_object())
            continue;
        if (message.contains("method")) {
            if (server.waiting_for_configuration) {
                if (!server.pending.push(std::move(body)))
                    return core::Err{std::string("LSP pending queue is full")};
                continue;
            }
            std::string().swap(body); // the parsed message is all that is needed from here on
            // Only a later change of the text makes a due publication needless.
            if (server.publication_due && !is_text_change(message)) {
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

Outcome run_language_server() {
    FdInput input(0);
    FdOutput output(1);
    return run_language_server(input, output);
}

} // namespace quivane::language
