#include "language/lsp/server.hpp"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/json_writer.hpp"
#include "core/util/utf8.hpp"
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

// Whether `message` is a request whose answer reads only the texts the server holds (and the files they
// name), never the diagnostics of a publication: it is answered against the newest text at once, before a
// publication that is due, since the client that sent it waits for this answer and not for that list.
bool answered_from_texts(const nlohmann::json& message) {
    if (!message.contains("id"))
        return false;
    static constexpr std::string_view kMethods[] = {
        "textDocument/hover",
        "textDocument/definition",
        "textDocument/completion",
        "textDocument/signatureHelp",
        "textDocument/codeAction",
        "textDocument/documentColor",
        "textDocument/colorPresentation",
        "quivane/documentColors",
        "quivane/colorConvert",
    };
    const std::string& method = message["method"].get_ref<const std::string&>();
    return std::find(std::begin(kMethods), std::end(kMethods), method) != std::end(kMethods);
}

// A line and a UTF-16 character of a text, both counted from 0.
using TextPoint = std::pair<std::size_t, std::size_t>;

// One edit of a change as positions move over it: the range it replaced, and the line feeds and the UTF-16
// length of the last line of its text.
struct CarriedEdit {
    TextPoint start;
    TextPoint end;
    std::size_t feeds = 0;
    std::size_t last_line = 0;
};

// A change of a document's text applied before messages that came ahead of it: their positions are
// carried over it. Only changes that give a range for every edit are applied early.
struct CarriedChange {
    std::uint64_t arrival = 0; // the change's place in the order of arrival
    std::string uri;
    std::vector<CarriedEdit> edits;
};

TextPoint text_point(const nlohmann::json& position) {
    return {json_count_member(position, "line"), json_count_member(position, "character")};
}

// The edits of a change's contentChanges, each with a range.
std::vector<CarriedEdit> carried_edits(const nlohmann::json& changes) {
    std::vector<CarriedEdit> edits;
    for (const nlohmann::json& change : changes) {
        const nlohmann::json& range = json_member(change, "range");
        const nlohmann::json& text_json = json_member(change, "text");
        const std::string_view text = text_json.is_string()
                                          ? std::string_view(text_json.get_ref<const std::string&>())
                                          : std::string_view();
        edits.push_back({text_point(json_member(range, "start")), text_point(json_member(range, "end")),
                         static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')),
                         util::utf16_length(text.substr(text.rfind('\n') + 1))});
    }
    return edits;
}

// Where `position` (line and UTF-16 character) of a text stands after `edits` replaced ranges of it: before
// an edit it stays, after one it moves with the text that follows the edit, and inside a replaced range it
// goes to the start of the replacement. Lines count line feeds, as the conversion of positions does.
nlohmann::json carry_position(const nlohmann::json& position, const std::vector<CarriedEdit>& edits) {
    // A position that is no position is left for the check of the params to refuse.
    for (const char* key : {"line", "character"}) {
        const nlohmann::json& value = json_member(position, key);
        if (!value.is_number_unsigned() && !(value.is_number_integer() && value.get<std::int64_t>() >= 0))
            return position;
    }
    TextPoint at = text_point(position);
    for (const CarriedEdit& edit : edits) {
        // An edit whose range is reversed is skipped when it is applied; one after the position leaves it.
        if (edit.start > edit.end || at < edit.start)
            continue;
        if (at < edit.end)
            at = edit.start;
        else if (at.first == edit.end.first)
            at = {edit.start.first + edit.feeds,
                  (edit.feeds == 0 ? edit.start.second : 0) + edit.last_line + (at.second - edit.end.second)};
        else
            at = {at.first - (edit.end.first - edit.start.first) + edit.feeds, at.second};
    }
    nlohmann::json carried(nlohmann::json::value_t::object);
    carried["line"] = at.first;
    carried["character"] = at.second;
    return carried;
}

// The contentChanges of `message` when it is a change of the document `uri` whose every edit has a range,
// else null.
const nlohmann::json* ranged_changes_of(const nlohmann::json& message, std::string_view uri) {
    if (!is_text_change(message) || !changes_document(message, uri))
        return nullptr;
    const nlohmann::json& changes = json_member(json_member(message, "params"), "contentChanges");
    if (!changes.is_array() || changes.empty())
        return nullptr;
    for (const nlohmann::json& edit : changes)
        if (!json_member(edit, "range").is_object())
            return nullptr;
    return &changes;
}

// Whether a change of `uri` that comes after `message` may be applied before it: not past the document's
// opening or closing, nor past the end of the session.
bool keeps_changes_behind(const nlohmann::json& message, std::string_view uri) {
    const nlohmann::json& method = json_member(message, "method");
    if (!method.is_string())
        return false;
    const std::string& name = method.get_ref<const std::string&>();
    if (name == "shutdown" || name == "exit")
        return true;
    if (name != "textDocument/didOpen" && name != "textDocument/didClose")
        return false;
    const nlohmann::json& opened =
        json_member(json_member(json_member(message, "params"), "textDocument"), "uri");
    return opened.is_string() && opened.get_ref<const std::string&>() == uri;
}

// Whether `message` is a request answered from the text of its document at a position or as a whole:
// changes of that document that the client sent after it are applied first, so that it is answered against
// the newest text (one index made, for that text) rather than against a version already replaced.
bool answered_from_newest_text(const nlohmann::json& message) {
    if (!message.contains("id"))
        return false;
    static constexpr std::string_view kMethods[] = {
        "textDocument/hover",         "textDocument/definition",    "textDocument/completion",
        "textDocument/signatureHelp", "textDocument/documentColor", "quivane/documentColors",
    };
    const std::string& method = message["method"].get_ref<const std::string&>();
    return std::find(std::begin(kMethods), std::end(kMethods), method) != std::end(kMethods);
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
    // Messages read ahead, before their turn, to see whether a publication is still current; each with its
    // place in the order of arrival.
    struct Arrival {
        IncomingMessage in;
        std::uint64_t arrival = 0;
    };
    std::deque<Arrival> ahead;
    std::uint64_t arrivals = 0;
    auto read_ahead = [&reader, &ahead, &arrivals] {
        while (reader.ready()) {
            ahead.push_back({reader.next(), ++arrivals});
            IncomingMessage::Kind kind = ahead.back().in.kind;
            if (kind == IncomingMessage::Kind::End || kind == IncomingMessage::Kind::Failure)
                break;
        }
    };
    server.more_input = [&server, &reader, &ahead] {
        return (!server.pending.empty() && !server.waiting_for_configuration) || !ahead.empty() ||
               reader.ready();
    };
    server.superseded = [&ahead, &read_ahead](std::string_view uri) {
        read_ahead();
        return std::any_of(ahead.begin(), ahead.end(), [uri](const Arrival& a) {
            return a.in.kind == IncomingMessage::Kind::Message && changes_document(a.in.value, uri);
        });
    };
    // Whether a change of any document's text has come in already and waits behind the message at hand.
    auto change_waits = [&ahead, &read_ahead] {
        read_ahead();
        return std::any_of(ahead.begin(), ahead.end(), [](const Arrival& a) {
            return a.in.kind == IncomingMessage::Kind::Message && is_text_change(a.in.value);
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
        read_ahead();
        return std::any_of(ahead.begin(), ahead.end(), [&key](const Arrival& a) {
            return a.in.kind == IncomingMessage::Kind::Message && cancelled_id(a.in.value) == key;
        });
    };
    // The places in the order of arrival of the messages held for the configuration answer.
    std::deque<std::uint64_t> held_arrivals;
    // Changes applied before messages that came ahead of them, oldest first: the positions of those
    // messages are carried over them. Dropped once every message before them is handled.
    std::vector<CarriedChange> carried;
    // Applies the changes of `uri` that wait behind the request at hand (read ahead, every edit with a
    // range), up to the document's closing or the end of the session, in their order and without their
    // publication, which follows once no more input waits.
    auto apply_waiting_changes = [&](std::string_view uri) -> std::optional<std::string> {
        read_ahead();
        for (auto it = ahead.begin(); it != ahead.end();) {
            if (it->in.kind != IncomingMessage::Kind::Message || keeps_changes_behind(it->in.value, uri))
                break;
            const nlohmann::json* edits = ranged_changes_of(it->in.value, uri);
            if (!edits) {
                // A change that replaces the whole text leaves the positions before it no place after it.
                if (changes_document(it->in.value, uri))
                    break;
                ++it;
                continue;
            }
            CarriedChange change{it->arrival, std::string(uri), carried_edits(*edits)};
            nlohmann::json message = std::move(it->in.value);
            it = ahead.erase(it);
            const nlohmann::json version =
                json_member(json_member(json_member(message, "params"), "textDocument"), "version");
            server.holding_publication = true;
            std::optional<std::string> error = handle_method(server, message);
            server.holding_publication = false;
            if (error)
                return error;
            // A change the server ignored (older than the version held) moves nothing.
            if (auto held = server.open_documents.find(uri);
                held != server.open_documents.end() && held->second == version)
                carried.push_back(std::move(change));
        }
        return std::nullopt;
    };
    // Carries the positions of `message`, which arrived `arrival`-th, over the changes of its document
    // applied before it.
    auto carry_positions = [&](nlohmann::json& message, std::uint64_t arrival) {
        std::erase_if(carried, [arrival](const CarriedChange& change) { return change.arrival < arrival; });
        if (carried.empty() || !message.is_object())
            return;
        auto params = message.find("params");
        if (params == message.end() || !params->is_object())
            return;
        const nlohmann::json& uri = json_member(json_member(*params, "textDocument"), "uri");
        if (!uri.is_string())
            return;
        for (const CarriedChange& change : carried) {
            if (change.uri != uri.get_ref<const std::string&>())
                continue;
            if (auto position = params->find("position"); position != params->end() && position->is_object())
                *position = carry_position(*position, change.edits);
            if (auto range = params->find("range"); range != params->end() && range->is_object()) {
                for (const char* end : {"start", "end"})
                    if (auto at = range->find(end); at != range->end() && at->is_object())
                        *at = carry_position(*at, change.edits);
            }
        }
    };
    for (;;) {
        if (server.publication_due && !server.more_input()) {
            if (auto error = publish_due_diagnostics(server))
                return core::Err{std::move(*error)};
        }
        nlohmann::json message;
        std::string body;
        std::uint64_t arrival = 0;
        const bool held = !server.pending.empty() && !server.waiting_for_configuration;
        if (held) {
            body = *server.pending.pop();
            arrival = held_arrivals.front();
            held_arrivals.pop_front();
            auto parsed = parse_protocol_json(body);
            QV_ASSERT(parsed.has_value(), "a held message no longer parses");
            message = std::move(*parsed);
        } else {
            IncomingMessage in;
            if (!ahead.empty()) {
                in = std::move(ahead.front().in);
                arrival = ahead.front().arrival;
                ahead.pop_front();
            } else {
                in = reader.next();
                arrival = ++arrivals;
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
                held_arrivals.push_back(arrival);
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
            carry_positions(message, arrival);
            // Held messages come in their order: what waits behind them is held too.
            if (!held && server.pending.empty() && answered_from_newest_text(message)) {
                const nlohmann::json& uri =
                    json_member(json_member(json_member(message, "params"), "textDocument"), "uri");
                if (uri.is_string() && server.open_documents.contains(uri.get_ref<const std::string&>())) {
                    const std::size_t before = carried.size();
                    if (auto error = apply_waiting_changes(uri.get_ref<const std::string&>()))
                        return core::Err{std::move(*error)};
                    // The request's own positions move over the changes just applied, as later ones' do.
                    for (std::size_t i = before; i < carried.size(); ++i) {
                        nlohmann::json& params = message["params"];
                        if (auto position = params.find("position");
                            position != params.end() && position->is_object())
                            *position = carry_position(*position, carried[i].edits);
                    }
                }
            }
            // Only a later change of the text makes a due publication needless: a request that comes
            // between two changes is answered on the text as it stands, and the list is made once, for the
            // latest version, when the changes have been read (a client that stopped reading for a while
            // would otherwise wait for a list of every version it typed). A request on the texts is answered
            // first: the list follows once no more input waits.
            if (server.publication_due && !is_text_change(message) && !answered_from_texts(message) &&
                !change_waits()) {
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
