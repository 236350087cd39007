#include "language/lsp/evaluation.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <new>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/engine/interpreter.hpp"
#include "core/engine/loading.hpp"
#include "core/style/stylesheet_loader.hpp"
#include "core/util/ascii.hpp"
#include "core/util/json_writer.hpp"
#include "core/util/utf8.hpp"
#include "language/analysis/highlight_tokens.hpp"
#include "language/analysis/static_diagnostic.hpp"
#include "language/lsp/documents.hpp"
#include "language/lsp/publishing.hpp"

namespace quivane::language {

namespace {

// As `validate` reads QUIVANE_NO_SYSTEM_FONTS: "1", "true" or "yes" in any letter case.
bool system_fonts_disabled() {
    const char* raw = std::getenv("QUIVANE_NO_SYSTEM_FONTS");
    if (raw == nullptr || !util::is_valid_utf8(raw))
        return false;
    std::string value = util::ascii_lower(raw);
    return value == "1" || value == "true" || value == "yes";
}

// The canonical form of a path that exists, else the path as it is (a document not saved yet).
std::string canonical_or_same(std::string_view path) {
    std::string typed(path);
    char* canonical = ::realpath(typed.c_str(), nullptr);
    if (canonical == nullptr)
        return typed;
    std::string out(canonical);
    std::free(canonical);
    return core::decode_utf8_lossy(out);
}

std::size_t record_offset(const nlohmann::json& record, const char* key) {
    return json_count_member(record, key);
}

} // namespace

std::optional<std::string> LockedOutput::write_all(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    return inner_.write_all(bytes);
}

std::optional<std::string> LockedOutput::write_parts(std::string_view head, std::string_view body) {
    std::lock_guard lock(mutex_);
    return inner_.write_parts(head, body);
}

std::optional<core::Diagnostic> evaluate_document_text(std::string_view path, std::string_view text,
                                                       const core::Services& services,
                                                       const std::atomic<bool>* cancelled) {
    auto interp = std::make_unique<core::Interpreter>();
    interp->cancelled = cancelled;
    interp->services = services;
    interp->fonts = interp->services.make_font_context(!system_fonts_disabled());
    interp->current_file = canonical_or_same(path);
    core::start_stack_guard(*interp);
    core::Result<core::SceneDocument> result = [&]() -> core::Result<core::SceneDocument> {
        try {
            return core::run_entry_document(*interp, text);
        } catch (const std::bad_alloc&) {
            return core::memory_limit_error(*interp, core::Loc{1, 1, 0});
        }
    }();
    core::release_load_state(*interp);
    if (result.ok())
        return std::nullopt;
    return result.error();
}

nlohmann::json evaluation_record(const core::Diagnostic& diagnostic, std::string_view path,
                                 std::string_view text) {
    nlohmann::json record(nlohmann::json::value_t::object);
    const bool here = diagnostic.file.empty() || diagnostic.file == canonical_or_same(path);
    // The line and column are what `validate` prints; the offset is derived from them (inside a literal
    // with escapes the interpreter's own offset may count differently).
    std::size_t from = 0;
    if (here && diagnostic.loc.line >= 1 && diagnostic.loc.column >= 1) {
        nlohmann::json position = {{"line", diagnostic.loc.line - 1},
                                   {"character", diagnostic.loc.column - 1}};
        from = lsp_position_to_offset(text, position);
    } else if (here) {
        from = std::min<std::size_t>(diagnostic.loc.offset, text.size());
    }
    record["from"] = from;
    record["to"] = here ? record_end_at(text, from) : record_end_at(text, 0);
    record["severity"] = "error";
    record["code"] = diagnostic.code;
    record["message"] = here ? diagnostic.message : core::format_diagnostic(diagnostic);
    return record;
}

void merge_evaluation_record(nlohmann::json& records, nlohmann::json record, const core::LineIndex& lines,
                             bool english) {
    if (!records.is_array())
        records = nlohmann::json::array();
    const std::size_t offset = record_offset(record, "from");
    const std::uint32_t line = lines.at(offset).line;
    auto& list = records.get_ref<nlohmann::json::array_t&>();
    for (auto& existing : list) {
        std::size_t from = record_offset(existing, "from");
        std::size_t to = record_offset(existing, "to");
        const bool holds = from <= offset && offset < std::max(to, from + 1);
        const bool same_line = existing.value("code", "") == record["code"] && lines.at(from).line == line;
        if (!holds && !same_line)
            continue;
        if (existing.value("severity", "") == "warning")
            continue; // documentation warnings stay beside it
        if (english && existing.contains("message"))
            record["message"] = existing["message"];
        // The static record of the same refusal covers the whole token where running points: the
        // mistake keeps its range, and a record equal to the static one is not published again.
        if (holds && existing.value("code", "") == record["code"]) {
            record["from"] = existing["from"];
            record["to"] = existing["to"];
        }
        existing = std::move(record);
        return;
    }
    auto place = std::find_if(list.begin(), list.end(), [&](const nlohmann::json& existing) {
        return record_offset(existing, "from") > offset;
    });
    list.insert(place, std::move(record));
}

struct DocumentEvaluator::Shared {
    std::shared_ptr<LockedOutput> output;
    core::Services services;
    std::atomic<std::uint64_t> generation{0};
    std::atomic<bool> cancelled{false}; // the evaluation under way is stale
    std::atomic<bool> writing{false};   // a publication is being written (and may wait on the client)
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<EvaluationRequest, std::uint64_t>> waiting;
    bool busy = false;
    bool stopping = false;
};

namespace {

void publish_evaluation(DocumentEvaluator::Shared& shared, const EvaluationRequest& request,
                        const core::Diagnostic& diagnostic, std::uint64_t generation) {
    const std::string& text = *request.text;
    std::shared_ptr<const TextFacts> facts = text_facts(text);
    nlohmann::json records = request.records;
    merge_evaluation_record(records, evaluation_record(diagnostic, request.path, text), facts->lines,
                            request.english);
    if (records == request.records)
        return; // the static list said it already: nothing to publish again
    std::string body =
        R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":)";
    append_published_diagnostics(body, facts->lines, records, request.english, kMaxPublishedDiagnostics,
                                 request.left_out);
    body += ",\"uri\":";
    util::append_json_string(body, request.uri);
    body += ",\"version\":";
    util::append_json(body, request.version);
    body += "}}";
    std::string head = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // A write failure shows on the server's own next write, which ends the server.
    shared.writing = true;
    (void)shared.output->write_parts_if([&] { return generation == shared.generation && !shared.stopping; },
                                        head, body);
    shared.writing = false;
}

constexpr std::chrono::milliseconds kQuietBeforeEvaluation{250};

void run_evaluations(const std::shared_ptr<DocumentEvaluator::Shared>& owned) {
    DocumentEvaluator::Shared& shared = *owned;
    // Below the server's own thread, which answers the editor: an evaluation only adds to what is shown.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
    std::unique_lock lock(shared.mutex);
    for (;;) {
        shared.changed.wait(lock, [&] { return shared.stopping || !shared.waiting.empty(); });
        if (shared.stopping)
            return;
        // Plain names, not a structured binding: the wait below captures the generation.
        EvaluationRequest request = std::move(shared.waiting.front().first);
        const std::uint64_t generation = shared.waiting.front().second;
        shared.waiting.pop_front();
        shared.busy = true;
        // Typing goes on a key every 40-120 ms: an evaluation starts once the text has rested a moment, so
        // that one of a large document does not take a core from the checks of each keystroke.
        shared.changed.wait_for(lock, kQuietBeforeEvaluation,
                                [&] { return shared.stopping || generation != shared.generation; });
        shared.cancelled = generation != shared.generation;
        lock.unlock();
        if (generation == shared.generation) {
            std::optional<core::Diagnostic> diagnostic =
                evaluate_document_text(request.path, *request.text, shared.services, &shared.cancelled);
            if (diagnostic && generation == shared.generation)
                publish_evaluation(shared, request, *diagnostic, generation);
        }
        lock.lock();
        shared.busy = false;
        shared.changed.notify_all();
    }
}

} // namespace

DocumentEvaluator::DocumentEvaluator(std::shared_ptr<LockedOutput> output, core::Services services)
    : shared_(std::make_shared<Shared>()) {
    shared_->output = std::move(output);
    shared_->services = std::move(services);
}

DocumentEvaluator::~DocumentEvaluator() {
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    shared_->waiting.clear();
    ++shared_->generation;
    shared_->cancelled = true;
    shared_->changed.notify_all();
    // An evaluation under way ends at its next statement once cancelled (or within the time its text takes
    // to parse); a write that a client no longer reads may never end.
    while (shared_->busy && !shared_->writing)
        shared_->changed.wait_for(lock, std::chrono::milliseconds(20));
    const bool ended = !shared_->busy;
    lock.unlock();
    if (!thread_.joinable())
        return;
    if (ended)
        thread_.join();
    else
        thread_.detach(); // it holds what it uses; the process ends around it
}

void DocumentEvaluator::invalidate() {
    ++shared_->generation;
    shared_->cancelled = true;
    shared_->changed.notify_all();
}

void DocumentEvaluator::evaluate(std::vector<EvaluationRequest> requests) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->waiting.clear();
        const std::uint64_t generation = shared_->generation;
        for (EvaluationRequest& request : requests)
            shared_->waiting.emplace_back(std::move(request), generation);
        if (!shared_->waiting.empty() && !thread_.joinable())
            thread_ = std::thread([owned = shared_] { run_evaluations(owned); });
    }
    shared_->changed.notify_all();
}

} // namespace quivane::language
