#include "language/lsp/evaluation.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <new>
#include <set>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/assets/resource_store.hpp"
#include "core/engine/interpreter.hpp"
#include "core/engine/loading.hpp"
#include "core/fonts/font_context.hpp"
#include "core/style/stylesheet_loader.hpp"
#include "core/util/json_writer.hpp"
#include "core/util/shared_library.hpp"
#include "core/util/utf8.hpp"
#include "language/analysis/highlight_tokens.hpp"
#include "language/analysis/static_diagnostic.hpp"
#include "language/lsp/documents.hpp"
#include "language/lsp/publishing.hpp"

namespace quivane::language {

namespace {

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

// The same for a file that is not on disk yet (a document opened before it is saved): its folder's
// canonical form and its name, so that it still matches the path an import resolves to.
std::string canonical_path(std::string_view path) {
    std::string whole = canonical_or_same(path);
    if (whole != path)
        return whole;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return whole;
    std::string folder = canonical_or_same(path.substr(0, slash));
    if (folder == path.substr(0, slash))
        return whole;
    return folder + std::string(path.substr(slash));
}

// A failure that no part of the run turned into a diagnostic itself, at the start of the entry document.
core::Diagnostic run_failure(std::string_view code, std::string message, std::string_view file) {
    return core::new_diagnostic_owned(code, std::move(message), file, core::Loc{0, 0, 0});
}

// Where a diagnostic stands in the text of its own file: the offset of its line and column (what
// `validate` prints; inside a literal with escapes the interpreter's own offset may count differently), or
// of its offset where it has no line.
std::size_t own_offset(const core::Diagnostic& diagnostic, std::string_view text) {
    if (diagnostic.loc.line >= 1 && diagnostic.loc.column >= 1) {
        nlohmann::json position = {{"line", diagnostic.loc.line - 1},
                                   {"character", diagnostic.loc.column - 1}};
        return lsp_position_to_offset(text, position);
    }
    return std::min<std::size_t>(diagnostic.loc.offset, text.size());
}

// The quoted name in `text` (the entry document at `entry`) of the file `target`: the range of the string,
// its quotes included, and the name as written. Only names ending in ".qui" or ".qcss" on one line count,
// as the referenced files of the document are found.
struct QuotedName {
    std::size_t from = 0;
    std::size_t to = 0;
    std::string written;
};
std::optional<QuotedName> quoted_name_of(std::string_view target, std::string_view entry,
                                         std::string_view text) {
    const std::string wanted = canonical_path(target);
    for (std::size_t at = text.find_first_of("\"'"); at != std::string_view::npos;
         at = text.find_first_of("\"'", at + 1)) {
        const char quote[] = {text[at], '\n', '\0'};
        const std::size_t close = text.find_first_of(quote, at + 1);
        if (close == std::string_view::npos)
            break;
        if (text[close] == '\n')
            continue;
        std::string_view inside = text.substr(at + 1, close - at - 1);
        if (inside.ends_with(".qui") || inside.ends_with(".qcss")) {
            std::string resolved = core::resolve_relative_path(entry, inside);
            if (resolved == target || canonical_path(resolved) == wanted)
                return QuotedName{at, close + 1, std::string(inside)};
        }
        at = close; // the closing quote opens nothing
    }
    return std::nullopt;
}

// The name of `file` as seen from the folder of the entry document `entry`.
std::string relative_name(std::string_view file, std::string_view entry) {
    namespace fs = std::filesystem;
    fs::path relative = fs::path(file).lexically_relative(fs::path(entry).parent_path());
    if (relative.empty())
        return std::string(file);
    return relative.generic_string();
}

} // namespace

FileStamp stamp_file(std::string path) {
    FileStamp stamp;
    struct stat status {};
    if (path.find('\0') != std::string::npos) {
        stamp.error = EINVAL;
    } else if (::stat(path.c_str(), &status) != 0) {
        stamp.error = errno;
    } else {
        stamp.size = static_cast<std::int64_t>(status.st_size);
        stamp.modified_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                            static_cast<std::int64_t>(status.st_mtim.tv_nsec);
        stamp.device = static_cast<std::uint64_t>(status.st_dev);
        stamp.inode = static_cast<std::uint64_t>(status.st_ino);
    }
    stamp.path = std::move(path);
    return stamp;
}

bool same_input(const InputText& a, const InputText& b) {
    if (a.first != b.first)
        return false;
    if (!a.second || !b.second)
        return !a.second && !b.second;
    return a.second == b.second || *a.second == *b.second;
}

bool EvaluationInputs::operator==(const EvaluationInputs& other) const {
    return std::equal(texts.begin(), texts.end(), other.texts.begin(), other.texts.end(), same_input);
}

const OpenFile* find_open_file(const OpenFiles& files, std::string_view path) {
    const std::string wanted = canonical_path(path);
    for (const OpenFile& file : files)
        if (file.path == path || canonical_path(file.path) == wanted)
            return &file;
    return nullptr;
}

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
                                                       const std::atomic<bool>* cancelled,
                                                       const OpenFiles* open,
                                                       std::vector<FileStamp>* read_files) {
    const std::string entry = canonical_or_same(path);
    auto interp = std::make_unique<core::Interpreter>();
    // Each file stamped once, before its first read: a file the run reads twice was read as it was then.
    struct Reads {
        std::set<std::string, std::less<>> seen;
        std::vector<FileStamp> stamps;
    };
    auto reads = read_files ? std::make_shared<Reads>() : nullptr;
    if (reads) {
        interp->resources.on_file_read = [reads](std::string_view file) {
            if (reads->seen.insert(std::string(file)).second)
                reads->stamps.push_back(stamp_file(std::string(file)));
        };
    }
    // Whatever the run throws ends it with a diagnostic: it runs on a thread of the server, which lives on.
    // A program module that cannot be opened is told as `validate` tells it.
    core::Result<core::SceneDocument> result = [&]() -> core::Result<core::SceneDocument> {
        try {
            interp->cancelled = cancelled;
            interp->services = services;
            core::set_load_font_context(*interp);
            if (reads && interp->fonts)
                interp->fonts->resources.on_file_read = interp->resources.on_file_read;
            interp->current_file = entry;
            // The editor's text of an open document counts, not the file last saved: the checks of the
            // text read the same.
            if (open != nullptr) {
                for (const OpenFile& file : *open) {
                    const std::string canonical = canonical_path(file.path);
                    if (!file.text || canonical == entry)
                        continue;
                    interp->resources.files.insert_or_assign(file.path, *file.text);
                    if (canonical != file.path)
                        interp->resources.files.insert_or_assign(canonical, *file.text);
                }
            }
            core::start_stack_guard(*interp);
            return core::run_entry_document(*interp, text);
        } catch (const std::bad_alloc&) {
            return core::memory_limit_error(*interp, core::Loc{1, 1, 0});
        } catch (const util::ModuleUnavailable& e) {
            return run_failure("E_MODULE", e.message(), entry);
        } catch (const std::exception& e) {
            return run_failure("E_INTERNAL", std::string("求值意外中止：") + e.what(), entry);
        } catch (...) {
            return run_failure("E_INTERNAL", "求值意外中止", entry);
        }
    }();
    core::release_load_state(*interp);
    if (reads)
        *read_files = std::move(reads->stamps);
    if (result.ok())
        return std::nullopt;
    return result.error();
}

nlohmann::json record_in_own_file(const core::Diagnostic& diagnostic, std::string_view text) {
    nlohmann::json record(nlohmann::json::value_t::object);
    const std::size_t from = own_offset(diagnostic, text);
    std::optional<std::pair<std::size_t, std::size_t>> literal;
    if (from > 0 && from <= text.size() && (text[from - 1] == '"' || text[from - 1] == '\''))
        literal = literal_range_at(*text_facts(text), from);
    record["from"] = literal ? literal->first : from;
    record["to"] = literal ? literal->second : record_end_at(text, from);
    record["severity"] = "error";
    record["code"] = diagnostic.code;
    record["message"] = diagnostic.message;
    return record;
}

nlohmann::json evaluation_record(const core::Diagnostic& diagnostic, std::string_view path,
                                 std::string_view text) {
    const std::string entry = canonical_or_same(path);
    if (diagnostic.file.empty() || diagnostic.file == entry)
        return record_in_own_file(diagnostic, text);
    // A problem of a module or a stylesheet the document reads: at the name that brings that file in, and
    // named as the document names it rather than by its absolute path.
    std::optional<QuotedName> named = quoted_name_of(diagnostic.file, entry, text);
    std::string message = named ? named->written : relative_name(diagnostic.file, entry);
    message += ':' + std::to_string(diagnostic.loc.line) + ':' + std::to_string(diagnostic.loc.column) +
               ": " + diagnostic.message;
    nlohmann::json record(nlohmann::json::value_t::object);
    record["from"] = named ? named->from : 0;
    record["to"] = named ? named->to : record_end_at(text, 0);
    record["severity"] = "error";
    record["code"] = diagnostic.code;
    record["message"] = std::move(message);
    return record;
}

bool merge_evaluation_record(ProblemList& records, ProblemRecord record, const core::LineIndex& lines,
                             bool english) {
    const std::size_t offset = record.from;
    const std::uint32_t line = lines.at(offset).line;
    for (ProblemRecord& existing : records) {
        const bool holds = existing.from <= offset && offset < std::max(existing.to, existing.from + 1);
        const bool same_code = existing.code == record.code;
        const bool same_line = same_code && lines.at(existing.from).line == line;
        if (!holds && !same_line)
            continue;
        if (existing.warning)
            continue; // documentation warnings stay beside it
        // A record that carries a quick fix stands over the name the fix rewrites: running points at the
        // same mistake elsewhere (at the value, at the call) and knows no fix, so the record keeps its
        // range and its fix, taking running's words as any record does; a refusal of another kind goes
        // beside it.
        const bool fixed = existing.replacement.has_value();
        if (fixed && !same_code)
            continue;
        if (english)
            record.message = existing.message;
        // The static record of the same refusal covers the whole token where running points: the
        // mistake keeps its range, and a record equal to the static one is not published again.
        if (fixed || (holds && same_code)) {
            record.from = existing.from;
            record.to = existing.to;
        }
        if (fixed)
            record.replacement = existing.replacement;
        if (existing == record)
            return false;
        existing = std::move(record);
        return true;
    }
    auto place = std::find_if(records.begin(), records.end(),
                              [&](const ProblemRecord& existing) { return existing.from > offset; });
    records.insert(place, std::move(record));
    return true;
}

bool merge_evaluation_record(nlohmann::json& records, nlohmann::json record, const core::LineIndex& lines,
                             bool english) {
    ProblemList list = problems_from_json(records);
    if (!merge_evaluation_record(list, problem_from_json(record), lines, english))
        return false;
    records = problems_json(list);
    return true;
}

// Which lock guards what: `mutex` guards `waiting` and `busy`, and every change of `generation`,
// `cancelled` and `stopping` is made under it (so that the thread's waits on `changed` see them). The
// output's own lock guards the writes; the check of a publication's currency runs under that lock alone,
// so what it reads there (`generation`, `stopping`) is atomic. `cancelled` and `writing` are read without
// any lock, by the run and by the destructor. `results` has its own lock: the server's thread reads it
// while it publishes. `elsewhere` belongs to the evaluation thread alone.
struct DocumentEvaluator::Shared {
    std::shared_ptr<LockedOutput> output;
    core::Services services;
    std::atomic<std::uint64_t> generation{0};
    // The evaluation under way is stale. Written only under `mutex`: by invalidate() with each new
    // generation, and by the thread when it starts a run, from the generation it reads there.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> writing{false}; // a publication is being written (and may wait on the client)
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<EvaluationRequest, std::uint64_t>> waiting;
    bool busy = false;
    // The server is ending: set under `mutex`, read there by the thread's waits and under the output's
    // lock by a publication about to be written, which then stays unwritten.
    std::atomic<bool> stopping{false};
    // The thread's own: what it has published of the generation `elsewhere_generation` in open documents
    // that have no evaluation of their own (stylesheets), by uri, so that problems several documents meet
    // there add up.
    std::uint64_t elsewhere_generation = 0;
    std::map<std::string, ProblemList, std::less<>> elsewhere;
    // The outcome of the last uncancelled run of each document, by uri.
    mutable std::mutex results_mutex;
    std::map<std::string, EvaluationOutcome, std::less<>> results;
};

namespace {

// Writes the publication of `records` for `uri`, unless the generation has moved on meanwhile.
void write_publication(DocumentEvaluator::Shared& shared, std::string_view uri, const nlohmann::json& version,
                       const core::LineIndex& lines, const ProblemList& records, bool english,
                       std::size_t left_out, std::uint64_t generation) {
    std::string body =
        R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":)";
    append_published_diagnostics(body, lines, records, english, kMaxPublishedDiagnostics, left_out);
    body += ",\"uri\":";
    util::append_json_string(body, uri);
    body += ",\"version\":";
    util::append_json(body, version);
    body += "}}";
    std::string head = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    // A write failure shows on the server's own next write, which ends the server.
    shared.writing = true;
    (void)shared.output->write_parts_if([&] { return generation == shared.generation && !shared.stopping; },
                                        head, body);
    shared.writing = false;
}

// A problem the evaluation met in an open document that is not evaluated itself (a stylesheet the
// document reads): it joins what was published there, at its own line and column.
void publish_in_open_file(DocumentEvaluator::Shared& shared, const OpenFile& file,
                          const core::Diagnostic& diagnostic, std::uint64_t generation) {
    if (shared.elsewhere_generation != generation) {
        shared.elsewhere.clear();
        shared.elsewhere_generation = generation;
    }
    auto [published, fresh] = shared.elsewhere.try_emplace(file.uri, file.records);
    (void)fresh;
    std::shared_ptr<const TextFacts> facts = text_facts(*file.text);
    ProblemList& records = published->second;
    if (!merge_evaluation_record(records, problem_from_json(record_in_own_file(diagnostic, *file.text)),
                                 facts->lines, file.english))
        return;
    write_publication(shared, file.uri, file.version, facts->lines, records, file.english, file.left_out,
                      generation);
}

// The request's static records take the evaluation's record in place: the request is spent afterwards.
void publish_evaluation(DocumentEvaluator::Shared& shared, EvaluationRequest& request,
                        const core::Diagnostic& diagnostic, std::uint64_t generation) {
    const std::string& text = *request.text;
    std::shared_ptr<const TextFacts> facts = text_facts(text);
    if (merge_evaluation_record(request.records,
                                problem_from_json(evaluation_record(diagnostic, request.path, text)),
                                facts->lines, request.english)) {
        write_publication(shared, request.uri, request.version, facts->lines, request.records,
                          request.english, request.left_out, generation);
    }
    // The static list said it already when nothing changed. A problem in another open document is
    // shown there too, when that document has no evaluation of its own to show it.
    if (request.open && !diagnostic.file.empty()) {
        const OpenFile* other = find_open_file(*request.open, diagnostic.file);
        if (other != nullptr && other->receives_problems && other->uri != request.uri && other->text)
            publish_in_open_file(shared, *other, diagnostic, generation);
    }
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
        // Under the lock that invalidate() holds while it moves the generation on: a change that came in
        // before this line has cancelled the run already, and one after it cancels it once more.
        const bool current = generation == shared.generation;
        shared.cancelled = !current;
        lock.unlock();
        if (current) {
            try {
                std::vector<FileStamp> files;
                std::optional<core::Diagnostic> diagnostic =
                    evaluate_document_text(request.path, *request.text, shared.services, &shared.cancelled,
                                           request.open.get(), &files);
                // A run that was never told to stop holds for its inputs, whatever came in meanwhile.
                if (!shared.cancelled) {
                    std::lock_guard results_lock(shared.results_mutex);
                    shared.results.insert_or_assign(
                        request.uri,
                        EvaluationOutcome{std::move(request.inputs), diagnostic, std::move(files)});
                }
                if (diagnostic && generation == shared.generation)
                    publish_evaluation(shared, request, *diagnostic, generation);
            } catch (...) {
                // The run itself turns every failure into its diagnostic; what fails here is building the
                // publication (memory), and then the static list stands, as it was published.
                shared.writing = false;
            }
        }
        // What the request holds is freed before the lock is taken again.
        request = EvaluationRequest();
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

namespace {

std::atomic<bool> g_thread_left{false};

} // namespace

bool evaluation_thread_left() {
    return g_thread_left.load();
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
    if (ended) {
        thread_.join();
    } else {
        // It holds what it uses, but not the objects of static storage that its code reads: the process
        // must not destroy them while it may still run (see evaluation_thread_left).
        g_thread_left = true;
        thread_.detach();
    }
}

void DocumentEvaluator::invalidate() {
    {
        std::lock_guard lock(shared_->mutex);
        ++shared_->generation;
        shared_->cancelled = true;
    }
    shared_->changed.notify_all();
}

std::optional<EvaluationOutcome> DocumentEvaluator::known_outcome(std::string_view uri,
                                                                  const EvaluationInputs& inputs) const {
    std::lock_guard lock(shared_->results_mutex);
    auto it = shared_->results.find(uri);
    if (it == shared_->results.end() || it->second.inputs != inputs)
        return std::nullopt;
    return it->second;
}

bool DocumentEvaluator::ran_with_own_text(std::string_view uri, const EvaluationInputs& inputs) const {
    std::lock_guard lock(shared_->results_mutex);
    auto it = shared_->results.find(uri);
    return it != shared_->results.end() && !it->second.inputs.texts.empty() && !inputs.texts.empty() &&
           same_input(it->second.inputs.texts.front(), inputs.texts.front());
}

void DocumentEvaluator::forget_outcome(std::string_view uri) {
    std::lock_guard lock(shared_->results_mutex);
    if (auto it = shared_->results.find(uri); it != shared_->results.end())
        shared_->results.erase(it);
}

void DocumentEvaluator::forget_outcomes() {
    std::lock_guard lock(shared_->results_mutex);
    shared_->results.clear();
}

void DocumentEvaluator::forget_outcomes_of_changed_files() {
    // A file that several runs read is looked at once.
    std::map<std::string, bool, std::less<>> changed;
    std::lock_guard lock(shared_->results_mutex);
    std::erase_if(shared_->results, [&](const auto& entry) {
        return std::any_of(entry.second.files.begin(), entry.second.files.end(), [&](const FileStamp& was) {
            auto [it, fresh] = changed.try_emplace(was.path, false);
            if (fresh)
                it->second = stamp_file(was.path) != was;
            return it->second;
        });
    });
}

void DocumentEvaluator::forget_outcomes_reading(std::string_view path) {
    const std::string canonical = canonical_path(path);
    std::lock_guard lock(shared_->results_mutex);
    std::erase_if(shared_->results, [&](const auto& entry) {
        return std::any_of(entry.second.files.begin(), entry.second.files.end(), [&](const FileStamp& was) {
            return was.path == path || was.path == canonical || canonical_path(was.path) == canonical;
        });
    });
}

std::shared_ptr<const std::string> DocumentEvaluator::input_text(std::string_view uri,
                                                                 std::string_view text) const {
    {
        std::lock_guard lock(shared_->results_mutex);
        for (const auto& [document, outcome] : shared_->results)
            for (const InputText& input : outcome.inputs.texts)
                if (input.first == uri && input.second && *input.second == text)
                    return input.second;
    }
    return std::make_shared<const std::string>(text);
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
