#pragma once
// What `validate` says of a document, for the editor. The static checks see only what the text shows; the
// interpreter runs the document as `validate` does (the same services, the same step bound) on a thread of
// its own, for the latest text only, and the problem it ends with joins the static list in a second
// publication of that version.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/services.hpp"
#include "core/model/diagnostic.hpp"
#include "core/parser/line_index.hpp"
#include "language/analysis/static_diagnostic.hpp"
#include "language/lsp/transport.hpp"

namespace quivane::language {

// An output that several threads write whole messages to: each write, and each header with its body, goes
// out under one lock, so that messages never interleave.
class LockedOutput final : public ByteOutput {
public:
    explicit LockedOutput(ByteOutput& inner) : inner_(inner) {}
    std::optional<std::string> write_all(std::string_view bytes) override;
    std::optional<std::string> write_parts(std::string_view head, std::string_view body) override;
    // The same, only when `still_current()` holds once the lock is taken: what a thread found about a text
    // the client has replaced meanwhile is not sent. None when not sent.
    template <typename Check>
    std::optional<std::string> write_parts_if(Check still_current, std::string_view head,
                                              std::string_view body) {
        std::lock_guard lock(mutex_);
        if (!still_current())
            return std::nullopt;
        return inner_.write_parts(head, body);
    }

private:
    ByteOutput& inner_;
    std::mutex mutex_;
};

// A document the client has open, as an evaluation of another document meets it: the text the editor
// holds, which an import or a stylesheet reads in place of the file on disk, and for a document that is
// not evaluated itself (a stylesheet) what was published for it, which a problem met in it joins.
struct OpenFile {
    std::string uri;
    std::string path; // the file's path, from its uri
    nlohmann::json version;
    std::shared_ptr<const std::string> text;
    // Published with the static records below and not evaluated itself: a problem that the evaluation
    // of another document meets in it is added there.
    bool receives_problems = false;
    ProblemList records;
    std::size_t left_out = 0;
    bool english = true;
};
using OpenFiles = std::vector<OpenFile>;

// The open file whose path is `path` (compared as written and in canonical form), or null.
const OpenFile* find_open_file(const OpenFiles& files, std::string_view path);

// A file as a run found it on disk: whether it was there, its size, modification time and identity. A
// file read by a run whose stamp differs now may give another outcome.
struct FileStamp {
    std::string path;
    int error = 0; // errno of stat(), 0 when the file was there
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at `path` now.
FileStamp stamp_file(std::string path);

// Runs `text` as the entry document whose file is `path` (its folder is where its imports, data and
// stylesheets are read from), as `validate` runs a file: none when it runs through, else the diagnostic it
// ends with. The documents of `open` other than the entry are read from their open text rather than from
// disk. Any failure of the run (a program module that cannot be opened, an exception of any kind) is a
// diagnostic too: nothing thrown leaves it.
// `cancelled`, when given, ends the run early once set (the result is then of no use). With `read_files`,
// every file the run reads from disk (data, images, fonts, modules and stylesheets that are not open; a
// file it fails to read too) is stamped there, once each, right before it is read.
std::optional<core::Diagnostic> evaluate_document_text(std::string_view path, std::string_view text,
                                                       const core::Services& services,
                                                       const std::atomic<bool>* cancelled = nullptr,
                                                       const OpenFiles* open = nullptr,
                                                       std::vector<FileStamp>* read_files = nullptr);

// The problem record of the diagnostic an evaluation of the document at `path` ended with: its code and
// message, from its offset to the end of the token there (one character where none starts). A diagnostic
// of another file (a module or a stylesheet the document reads) stands at the quoted name of that file in
// the document (at its start when the document names it nowhere, as for a module of a module), its message
// beginning with the file's name relative to the document's folder, its line and column.
nlohmann::json evaluation_record(const core::Diagnostic& diagnostic, std::string_view path,
                                 std::string_view text);

// The record of a diagnostic of another file in that file's own text: at its line and column.
nlohmann::json record_in_own_file(const core::Diagnostic& diagnostic, std::string_view text);

// Puts the evaluation's record into the static records: it replaces the first static record at the same
// place (whose range holds its offset, or that has its code on its line), keeping that record's message in
// an English session (the interpreter speaks Chinese only; the static checks word the same details in
// English) and, when that record holds its offset with the same code, that record's range (the whole
// token); otherwise it goes in at its offset's place. Whether the records changed (a record equal to the one
// it replaces changes nothing): the caller then publishes again, without a copy of a long list to compare.
bool merge_evaluation_record(ProblemList& records, ProblemRecord record, const core::LineIndex& lines,
                             bool english);
// The same for records in their JSON form.
bool merge_evaluation_record(nlohmann::json& records, nlohmann::json record, const core::LineIndex& lines,
                             bool english);

// What the outcome of a document's evaluation follows from, as the server holds it: the text of the
// document and of every file it reads by name (modules and stylesheets, followed from file to file), each
// by its uri and the text the server holds for it (null when it has none). Texts are compared whole: two
// different texts never count as the same input. The files a run reads in other ways (data, images, fonts,
// a path the document computes) are the outcome's stamped files.
using InputText = std::pair<std::string, std::shared_ptr<const std::string>>;
struct EvaluationInputs {
    std::vector<InputText> texts; // the document's own first
    bool operator==(const EvaluationInputs& other) const;
};

// Whether two inputs are the same file with the same text (or both without one).
bool same_input(const InputText& a, const InputText& b);

// The outcome of one run that went through without being cancelled: the diagnostic it ended with, if any,
// and the files it read from disk as it found them.
struct EvaluationOutcome {
    EvaluationInputs inputs;
    std::optional<core::Diagnostic> diagnostic;
    std::vector<FileStamp> files;
};

// One document whose latest version has been published with its static records.
struct EvaluationRequest {
    std::string uri;
    std::string path;
    nlohmann::json version;
    std::shared_ptr<const std::string> text;
    ProblemList records;      // the static records published
    std::size_t left_out = 0; // problems found and not built as records
    bool english = true;
    // Every open document of the publication, this one included; null: none but this one.
    std::shared_ptr<const OpenFiles> open;
    EvaluationInputs inputs;
};

// Whether an evaluator of this process has ended with its thread still writing a publication (which may
// end at any time, or never): the thread then runs on beside whatever the process does next. The process
// must end without destroying its objects of static storage (std::_Exit), which that thread's code still
// reads; ending with exit() lets it run into them as they are destroyed.
bool evaluation_thread_left();

// The thread that evaluates documents. Each publication hands it the requests of that publication (the
// documents whose inputs changed since their last run), which replace those still waiting; a change of any
// text or of the language makes what it is doing stale, and a stale result is dropped when it would be
// written. Whether the run under way is stale follows from the generation alone: it is set and read under the
// thread's lock, never guessed by the thread itself. A problem met in an open stylesheet is published in that
// stylesheet too, beside its static records.
class DocumentEvaluator {
public:
    // The output is shared with the thread: a client that stops reading at its exit leaves a publication
    // blocked in its write, and the thread is then left to the end of the process with what it holds.
    DocumentEvaluator(std::shared_ptr<LockedOutput> output, core::Services services);
    DocumentEvaluator(const DocumentEvaluator&) = delete;
    DocumentEvaluator& operator=(const DocumentEvaluator&) = delete;
    ~DocumentEvaluator();

    void invalidate();
    void evaluate(std::vector<EvaluationRequest> requests);

    // A document is run again only when what its outcome follows from changed: the outcome of its last
    // uncancelled run, when that run had the same inputs; none otherwise.
    std::optional<EvaluationOutcome> known_outcome(std::string_view uri,
                                                   const EvaluationInputs& inputs) const;
    // Whether the document's own text is the one of its last uncancelled run (its imports may differ).
    bool ran_with_own_text(std::string_view uri, const EvaluationInputs& inputs) const;
    // The outcome of `uri`, or of every document (what they read outside the server's view changed), is
    // no longer known: the next publication runs it again.
    void forget_outcome(std::string_view uri);
    void forget_outcomes();
    // Forgets the outcome of every run that read from disk a file whose stamp has changed since (each file
    // stamped once per call), or, with `path`, a file at that path (as written or in canonical form).
    void forget_outcomes_of_changed_files();
    void forget_outcomes_reading(std::string_view path);
    // The text of `uri` held by the inputs of a known outcome when it equals `text`, so that inputs that
    // do not change share one copy; else a copy of `text`.
    std::shared_ptr<const std::string> input_text(std::string_view uri, std::string_view text) const;

    struct Shared; // what the thread uses

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace quivane::language
