#pragma once
// Diagnostics of every open document, sent as one textDocument/publishDiagnostics notification each.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "language/analysis/doc_comments.hpp"
#include "language/analysis/static_diagnostic.hpp"
#include "language/lsp/background_work.hpp"
#include "language/lsp/documents.hpp"
#include "language/lsp/evaluation.hpp"
#include "language/lsp/transport.hpp"

namespace quivane::language {

// The problem record of a documentation warning: {"code": "W_DOC", "from", "message", "severity":
// "warning", "to"}.
nlohmann::json doc_warning_record(const DocWarning& warning);
ProblemRecord doc_warning_problem(const DocWarning& warning);

// The problem records of one document: for a uri ending in ".qcss" the first stylesheet error, otherwise
// the documentation warnings of its definitions and then its syntax error (one byte long at its offset).
nlohmann::json document_diagnostics(const ServerContext& context, std::string_view uri);

// The same, with at most `limit` records built: the problems past them are only counted.
struct DocumentProblems {
    nlohmann::json records;
    std::size_t left_out = 0;
    // The syntax tree the checks read, when the text parsed: freeing a large document's tree costs as much
    // as checking it, and the caller may leave that to a time when no answer waits for it.
    std::shared_ptr<void> tree;
};
DocumentProblems document_problems(const ServerContext& context, std::string_view uri, std::size_t limit);
// The same records as plain members: what the publications make.
struct DocumentProblemList {
    ProblemList records;
    std::size_t left_out = 0;
    std::shared_ptr<void> tree;
};
DocumentProblemList document_problem_list(const ServerContext& context, std::string_view uri,
                                          std::size_t limit);

// Appends the protocol form of a problem record to `out` as JSON text: its range converted through the
// line index of the document's text (from and to that are not non-negative integers count as 0), severity
// 2 for "warning" and 1 otherwise, the record's code and message (null when absent), source "QuiVane", and
// the whole record as data.
void append_protocol_diagnostic(std::string& out, const core::LineIndex& lines, const nlohmann::json& record);
// The same text for a record held as plain members.
void append_protocol_diagnostic(std::string& out, const core::LineIndex& lines, const ProblemRecord& record);

// The most problems one publication holds. Editors show far fewer (VS Code lists at most 1,000 per file),
// and a list of hundreds of thousands only costs the client its memory and the user a frozen editor; this
// bound still holds one problem on each line of a 50,000-line document.
inline constexpr std::size_t kMaxPublishedDiagnostics = 50'000;

// The protocol diagnostics of a document's problem records as the text of a JSON array: the first `limit`
// records converted through the line index, and when problems are left out, one more warning "W_LIMIT" at
// the range of the first record left out (of the last record when only `uncounted` problems, found but
// never built as records, are left out) that tells how many were not listed: the records past `limit` and
// the `uncounted` ones.
std::string published_diagnostics(const core::LineIndex& lines, const nlohmann::json& records, bool english,
                                  std::size_t limit = kMaxPublishedDiagnostics, std::size_t uncounted = 0);
// The same array appended to `out`: a publication is written into its message without a copy of the list.
void append_published_diagnostics(std::string& out, const core::LineIndex& lines,
                                  const nlohmann::json& records, bool english,
                                  std::size_t limit = kMaxPublishedDiagnostics, std::size_t uncounted = 0);
// The same text for records held as plain members.
void append_published_diagnostics(std::string& out, const core::LineIndex& lines, const ProblemList& records,
                                  bool english, std::size_t limit = kMaxPublishedDiagnostics,
                                  std::size_t uncounted = 0);

// Reads the referenced files of all open documents into the store, then checks and publishes every open
// document in uri order with its version (published_diagnostics, through the line index of its text). The
// first write failure ends the publication and is returned. With `background`, each document is indexed
// there while it is parsed (when that thread is idle), and once its diagnostics are out its syntax tree is
// freed there (a later publication waits for that), its names put in order and, when it was indexed there,
// its colours found.
//
// With `superseded`, asked right before each document's notification is written: a document whose text the
// client has changed again meanwhile (a change read ahead, not applied yet) is not published, since its
// list is stale before it arrives; `dropped` then tells the caller to publish again once the change is in.
//
// With `evaluations`, each document that parses is to be evaluated next: its request is added there. With
// `evaluator` too, only a document whose inputs (its text and the files it refers to) changed since its
// last run is: the outcome known for the others joins their static records before they are published.
using SupersededCheck = std::function<bool(std::string_view uri)>;
std::optional<std::string> publish_diagnostics(ServerContext& context, const OpenDocuments& open_documents,
                                               ByteOutput& output, BackgroundWork* background = nullptr,
                                               const SupersededCheck* superseded = nullptr,
                                               bool* dropped = nullptr,
                                               std::vector<EvaluationRequest>* evaluations = nullptr,
                                               const DocumentEvaluator* evaluator = nullptr);

} // namespace quivane::language
