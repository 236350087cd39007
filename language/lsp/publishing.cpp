#include "language/lsp/publishing.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/argument_checks.hpp"
#include "core/parser/parser.hpp"
#include "core/style/style_values.hpp"
#include "core/util/json_writer.hpp"
#include "language/analysis/colors.hpp"
#include "language/analysis/definition.hpp"
#include "language/analysis/document_index.hpp"
#include "language/analysis/file_uri.hpp"
#include "language/analysis/highlight_tokens.hpp"
#include "language/analysis/static_checks.hpp"
#include "language/analysis/static_diagnostic.hpp"
#include "language/lsp/documents.hpp"
#include "language/lsp/referenced_files.hpp"

namespace quivane::language {

// Literal pieces of the protocol text carry their length: no strlen per piece in lists of thousands.
using namespace std::string_view_literals;

namespace {

// The files a document on disk names are read into the store before it is checked (the referenced files
// of every open document): one that is not there could not be read. A document without a file uri has no
// folder its relative paths could be read from, so nothing is checked.
MissingFileCheck missing_file_check(const ServerContext& context, std::string_view uri) {
    if (!uri.starts_with("file:"))
        return {};
    return [&context, base = std::string(uri)](std::string_view written) -> std::optional<std::string> {
        std::string target = resolve_relative_file_uri(base, written);
        if (context.documents.contains(target))
            return std::nullopt;
        return file_uri_to_path(target).value_or(target);
    };
}

} // namespace

nlohmann::json doc_warning_record(const DocWarning& warning) {
    return {{"from", warning.from},
            {"to", warning.to},
            {"severity", "warning"},
            {"code", "W_DOC"},
            {"message", warning.message}};
}

ProblemRecord doc_warning_problem(const DocWarning& warning) {
    return problem_record("W_DOC", warning.from, warning.to, warning.message, true);
}

nlohmann::json document_diagnostics(const ServerContext& context, std::string_view uri) {
    return document_problems(context, uri, std::numeric_limits<std::size_t>::max()).records;
}

DocumentProblems document_problems(const ServerContext& context, std::string_view uri, std::size_t limit) {
    DocumentProblemList list = document_problem_list(context, uri, limit);
    DocumentProblems problems;
    problems.records = problems_json(list.records);
    problems.left_out = list.left_out;
    problems.tree = std::move(list.tree);
    return problems;
}

DocumentProblemList document_problem_list(const ServerContext& context, std::string_view uri,
                                          std::size_t limit) {
    std::string_view text = stored_text(context, uri);
    DocumentProblemList problems;
    ProblemList& list = problems.records;
    if (uri.ends_with(".qcss")) {
        const util::MessageLanguage language =
            english_answers(context.locale) ? util::MessageLanguage::English : util::MessageLanguage::Chinese;
        // The same refusals of a rule's kind as running a figure that uses the stylesheet.
        core::Status checked =
            core::check_stylesheet_text(text, uri, core::Loc{1, 1, 0}, language, core::style_kind_properties);
        if (!checked.ok()) {
            const core::Diagnostic& d = checked.error();
            push_problem(text, list, d.loc.offset, std::size_t{d.loc.offset} + 1, d.code, d.message);
        }
        return problems;
    }
    // The documentation warnings of the definitions come first, then the syntax error or the static checks.
    // The text is indexed whether it parses or not: the index comes from the memo that the requests on this
    // version then find it in, and a text that does not parse is what an editor holds while typing.
    bool english = english_answers(context.locale);
    const core::ParseLimits limits{.language = english ? util::MessageLanguage::English
                                                       : util::MessageLanguage::Chinese};
    auto parsed =
        std::make_shared<core::Result<std::vector<core::Stmt>>>(core::parse_module_text(text, uri, limits));
    // The index may still be being built on another thread: the checks ask for it only when one of them
    // reads it, and its documentation warnings, which come first, are put before their findings at the end.
    std::shared_ptr<const DocumentIndex> index;
    auto index_source = [&]() -> const DocumentIndex& {
        if (!index)
            index = stored_document_index(context, uri);
        return *index;
    };
    ProblemList found;
    std::size_t found_left_out = 0;
    if (!parsed->ok()) {
        const core::Diagnostic& d = parsed->error();
        push_problem(text, found, d.loc.offset, std::size_t{d.loc.offset} + 1, d.code, d.message);
    } else {
        found_left_out = check_parsed_document(text, index_source, parsed->value(), english, found, limit,
                                               missing_file_check(context, uri));
        problems.tree = std::move(parsed);
    }
    // Documentation warnings come from "##" comments alone: a text without one has none, and the checks of
    // a text that did not ask for its index need not wait for it.
    static const std::vector<DocWarning> none;
    const bool documented = text.find("##") != std::string_view::npos;
    const std::vector<DocWarning>& warnings = documented || index ? index_source().diagnostics : none;
    const std::size_t built = std::min(warnings.size(), limit);
    ProblemList& records = found;
    const std::size_t found_count = records.size();
    const std::size_t kept = std::min(records.size(), limit - built);
    if (built == 0) {
        // The findings are the list: moved whole rather than record by record.
        records.resize(kept);
        list = std::move(records);
    } else {
        list.reserve(built + kept);
        for (std::size_t i = 0; i < built; ++i)
            list.push_back(doc_warning_problem(warnings[i]));
        for (std::size_t i = 0; i < kept; ++i)
            list.push_back(std::move(records[i]));
    }
    problems.left_out = (warnings.size() - built) + (found_count - kept) + found_left_out;
    return problems;
}

namespace {

// The message of the notice that tells how many problems a publication leaves out.
std::string limit_notice(std::size_t left_out, std::size_t limit, bool english) {
    return english ? std::to_string(left_out) + (left_out == 1 ? " more problem is" : " more problems are") +
                         " not listed (at most " + std::to_string(limit) + " are published)"
                   : "另有 " + std::to_string(left_out) + " 个问题未列出（至多发布 " + std::to_string(limit) +
                         " 个）";
}

void append_position(std::string& out, const core::LineIndex& lines, std::size_t offset) {
    LspPosition position = offset_to_position(lines, offset);
    char digits[24];
    out += "{\"character\":"sv;
    out.append(digits, static_cast<std::size_t>(
                           std::to_chars(digits, digits + sizeof digits, position.character).ptr - digits));
    out += ",\"line\":"sv;
    out.append(digits, static_cast<std::size_t>(
                           std::to_chars(digits, digits + sizeof digits, position.line).ptr - digits));
    out += '}';
}

// A member of the record as JSON text, null when absent.
void append_member(std::string& out, const nlohmann::json& record, const char* key) {
    auto it = record.find(key);
    if (it == record.end())
        out += "null"sv;
    else
        util::append_json(out, *it);
}

// The inputs of the evaluation of the document `uri`: the texts the store holds for it and for every file
// it reaches through `graph`, each shared once per publication (and with the inputs of the last runs when
// it has not changed).
EvaluationInputs
evaluation_inputs(const ServerContext& context, const ReferenceGraph& graph, std::string_view uri,
                  const DocumentEvaluator& evaluator,
                  std::map<std::string, std::shared_ptr<const std::string>, std::less<>>& texts) {
    EvaluationInputs inputs;
    for (std::string& file : referenced_closure(graph, uri)) {
        auto it = texts.find(file);
        if (it == texts.end()) {
            std::shared_ptr<const std::string> text;
            if (auto stored = context.documents.find(file); stored != context.documents.end())
                text = evaluator.input_text(file, stored->second);
            it = texts.emplace(file, std::move(text)).first;
        }
        inputs.texts.emplace_back(std::move(file), it->second);
    }
    return inputs;
}

// Whether a run's diagnostic is shown among the document's own records alone. A problem met in a
// stylesheet is shown in the stylesheet too when it is open: such an outcome is not reused, the document
// runs again and publishes in both.
bool shown_in_own_records(const core::Diagnostic& diagnostic, std::string_view path) {
    return diagnostic.file.empty() || diagnostic.file == path || !diagnostic.file.ends_with(".qcss");
}

} // namespace

void append_protocol_diagnostic(std::string& out, const core::LineIndex& lines,
                                const nlohmann::json& record) {
    // Written as text directly, keys in byte order as every message has them: a publication holds up to
    // tens of thousands of these, and building each as a tree first cost more than everything else.
    auto severity = record.find("severity");
    bool warning = severity != record.end() && severity->is_string() &&
                   severity->get_ref<const std::string&>() == "warning";
    out += "{\"code\":"sv;
    append_member(out, record, "code");
    out += ",\"data\":"sv;
    util::append_json(out, record);
    out += ",\"message\":"sv;
    append_member(out, record, "message");
    out += ",\"range\":{\"end\":"sv;
    append_position(out, lines, json_count_member(record, "to"));
    out += ",\"start\":"sv;
    append_position(out, lines, json_count_member(record, "from"));
    out += "},\"severity\":"sv;
    out += warning ? '2' : '1';
    out += ",\"source\":\"QuiVane\"}"sv;
}

namespace {

// Writes the protocol text of plain records, one after another: the text of each is put together in a
// buffer of its own and appended once (a publication holds tens of thousands, and each piece appended to
// the list on its own cost more than the rest), and their offsets, which mostly ascend, are converted
// starting from the line of the last one.
class ProtocolWriter {
public:
    explicit ProtocolWriter(const core::LineIndex& lines) : lines_(lines) {}

    void write(std::string& out, const ProblemRecord& record) {
        // The code and the message come twice: escaped once.
        code_.clear();
        util::append_json_string(code_, record.code);
        message_.clear();
        util::append_json_string(message_, record.message);
        replacement_.clear();
        if (record.replacement)
            util::append_json_string(replacement_, *record.replacement);
        const LspPosition end = offset_to_position(lines_, record.to, line_);
        const LspPosition start = offset_to_position(lines_, record.from, line_);
        // The literal pieces and six numbers of at most 20 digits take less than 400 bytes.
        const std::size_t bound = 400 + 2 * (code_.size() + message_.size()) + replacement_.size();
        std::string large;
        char small[1024];
        char* const begin = bound <= sizeof small ? small : (large.resize(bound), large.data());
        char* p = begin;
        auto put = [&p](std::string_view piece) {
            std::memcpy(p, piece.data(), piece.size());
            p += piece.size();
        };
        auto count = [&p](std::size_t value) { p = std::to_chars(p, p + 20, value).ptr; };
        auto position = [&](const LspPosition& at) {
            put("{\"character\":"sv);
            count(at.character);
            put(",\"line\":"sv);
            count(at.line);
            put("}"sv);
        };
        put("{\"code\":"sv);
        put(code_);
        put(",\"data\":{\"code\":"sv);
        put(code_);
        put(",\"from\":"sv);
        count(record.from);
        put(",\"message\":"sv);
        put(message_);
        if (record.replacement) {
            put(",\"replacement\":"sv);
            put(replacement_);
        }
        put(record.warning ? ",\"severity\":\"warning\",\"to\":"sv : ",\"severity\":\"error\",\"to\":"sv);
        count(record.to);
        put("},\"message\":"sv);
        put(message_);
        put(",\"range\":{\"end\":"sv);
        position(end);
        put(",\"start\":"sv);
        position(start);
        put(record.warning ? "},\"severity\":2,\"source\":\"QuiVane\"}"sv
                           : "},\"severity\":1,\"source\":\"QuiVane\"}"sv);
        out.append(begin, static_cast<std::size_t>(p - begin));
    }

private:
    const core::LineIndex& lines_;
    std::size_t line_ = 0;
    std::string code_;
    std::string message_;
    std::string replacement_;
};

} // namespace

void append_protocol_diagnostic(std::string& out, const core::LineIndex& lines, const ProblemRecord& record) {
    ProtocolWriter(lines).write(out, record);
}

void append_published_diagnostics(std::string& out, const core::LineIndex& lines, const ProblemList& records,
                                  bool english, std::size_t limit, std::size_t uncounted) {
    out += '[';
    const std::size_t kept = std::min(records.size(), limit);
    // Room for the whole list at once, as for the records' JSON form.
    constexpr std::size_t kRoomPerRecord = 320;
    out.reserve(out.size() + (kept + 1) * kRoomPerRecord);
    ProtocolWriter writer(lines);
    for (std::size_t i = 0; i < kept; ++i) {
        if (i > 0)
            out += ',';
        writer.write(out, records[i]);
    }
    if (kept < records.size() || uncounted > 0) {
        // The notice's place: the first record left out, or when none was built, the last one listed.
        const std::size_t left_out = records.size() - kept + uncounted;
        static const ProblemRecord nowhere;
        const ProblemRecord& place = kept < records.size() ? records[kept]
                                     : kept > 0            ? records[kept - 1]
                                                           : nowhere;
        if (kept > 0)
            out += ',';
        writer.write(out, problem_record("W_LIMIT", place.from, place.to,
                                         limit_notice(left_out, limit, english), true));
    }
    out += ']';
}

std::string published_diagnostics(const core::LineIndex& lines, const nlohmann::json& records, bool english,
                                  std::size_t limit, std::size_t uncounted) {
    std::string out;
    append_published_diagnostics(out, lines, records, english, limit, uncounted);
    return out;
}

void append_published_diagnostics(std::string& out, const core::LineIndex& lines,
                                  const nlohmann::json& records, bool english, std::size_t limit,
                                  std::size_t uncounted) {
    out += '[';
    if (!records.is_array()) {
        out += ']';
        return;
    }
    const auto& list = records.get_ref<const nlohmann::json::array_t&>();
    const std::size_t kept = std::min(list.size(), limit);
    // Room for the whole list at once: grown by doubling, a list of megabytes would be written into memory
    // about twice its size, every page of it new to the process, and a fresh page costs a fault. Room not
    // written to costs nothing.
    constexpr std::size_t kRoomPerRecord = 320;
    out.reserve(out.size() + (kept + 1) * kRoomPerRecord);
    for (std::size_t i = 0; i < kept; ++i) {
        if (i > 0)
            out += ',';
        append_protocol_diagnostic(out, lines, list[i]);
    }
    if (kept < list.size() || uncounted > 0) {
        // The notice's place: the first record left out, or when none was built, the last one listed.
        const std::size_t left_out = list.size() - kept + uncounted;
        const nlohmann::json place = kept < list.size() ? list[kept]
                                     : kept > 0         ? list[kept - 1]
                                                        : nlohmann::json::object();
        nlohmann::json notice(nlohmann::json::value_t::object);
        notice["from"] = json_count_member(place, "from");
        notice["to"] = json_count_member(place, "to");
        notice["severity"] = "warning";
        notice["code"] = "W_LIMIT";
        notice["message"] = limit_notice(left_out, limit, english);
        if (kept > 0)
            out += ',';
        append_protocol_diagnostic(out, lines, notice);
    }
    out += ']';
}

std::optional<std::string> publish_diagnostics(ServerContext& context, const OpenDocuments& open_documents,
                                               ByteOutput& output, BackgroundWork* background,
                                               const SupersededCheck* superseded, bool* dropped,
                                               std::vector<EvaluationRequest>* evaluations,
                                               const DocumentEvaluator* evaluator) {
    VisitedUris visited;
    ReferenceGraph graph;
    for (const auto& [uri, version] : open_documents)
        scan_referenced_files(context, uri, open_documents, visited, evaluator ? &graph : nullptr);
    forget_scanned_files(context);
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> input_texts;
    const bool english = english_answers(context.locale);
    if (background)
        background->wait_for_releases();
    // With more than one document open, an evaluation reads the others (modules, stylesheets) as the
    // editor holds them, and a problem met in a stylesheet is shown there.
    auto open_files = evaluations && open_documents.size() > 1 ? std::make_shared<OpenFiles>() : nullptr;
    const std::size_t first_evaluation = evaluations ? evaluations->size() : 0;
    for (const auto& [uri, version] : open_documents) {
        // A text that the client has changed again is not checked at all: its list would be stale before
        // it is made. The next publication makes the latest version's.
        if (superseded && *superseded && (*superseded)(uri)) {
            if (dropped)
                *dropped = true;
            continue;
        }
        std::shared_ptr<const std::string> ahead;
        if (background && background->idle()) {
            // The text is indexed there while it is parsed here. A worker still busy with the last version
            // would make the checks wait: then the index is built here.
            ahead = std::make_shared<const std::string>(stored_text(context, uri));
            index_document_ahead(context, uri, ahead, background->poster());
        }
        // One record past the bound is built: the notice of the problems left out stands at its range.
        DocumentProblemList problems = document_problem_list(context, uri, kMaxPublishedDiagnostics + 1);
        // What the document reads, from the parse its checks made: the graph follows this version. Its
        // evaluation's inputs need it before the publication; the scans of later messages only after it.
        auto note_references = [&, &document = uri] {
            if (!problems.tree)
                return;
            const auto& statements =
                std::static_pointer_cast<const core::Result<std::vector<core::Stmt>>>(problems.tree)->value();
            note_document_references(context, document, stored_text(context, document), statements,
                                     open_documents, visited, evaluator ? &graph : nullptr);
        };
        const bool references_first = evaluator && evaluations;
        if (references_first)
            note_references();
        // Every range of the document is converted through the line index kept with its text's facts. The
        // background thread may still be making those (the checks no longer wait for the index): a line
        // index of its own costs the publication far less than the facts.
        const std::string_view text = stored_text(context, uri);
        std::shared_ptr<const TextFacts> facts = kept_text_facts(text);
        std::optional<core::LineIndex> own_lines;
        if (!facts)
            own_lines.emplace(text);
        const core::LineIndex& lines = facts ? facts->lines : *own_lines;
        // A document whose inputs are those of its last run is not run again: what that run found joins
        // the static records here, as the run's own publication would have put it.
        EvaluationInputs inputs;
        bool known = false;
        if (evaluator && evaluations && problems.tree && uri.starts_with("file:")) {
            inputs = evaluation_inputs(context, graph, uri, *evaluator, input_texts);
            if (std::optional<EvaluationOutcome> outcome = evaluator->known_outcome(uri, inputs)) {
                if (!outcome->diagnostic) {
                    known = true;
                } else if (std::optional<std::string> own = file_uri_to_path(uri);
                           own && shown_in_own_records(*outcome->diagnostic, *own)) {
                    merge_evaluation_record(
                        problems.records,
                        problem_from_json(evaluation_record(*outcome->diagnostic, *own, text)), lines,
                        english);
                    known = true;
                }
            }
        }
        std::string body =
            R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"diagnostics":)";
        append_published_diagnostics(body, lines, problems.records, english, kMaxPublishedDiagnostics,
                                     problems.left_out);
        body += ",\"uri\":";
        util::append_json_string(body, uri);
        body += ",\"version\":";
        util::append_json(body, version);
        body += "}}";
        // The checks took time in which the client may have typed on: a list for a replaced text would
        // only flash in the editor before the next one.
        const bool stale = superseded && *superseded && (*superseded)(uri);
        if (stale) {
            if (dropped)
                *dropped = true;
        } else if (auto error = send_lsp_body(output, body)) {
            return error;
        }
        if (!references_first)
            note_references();
        std::optional<std::string> path;
        if ((open_files || (evaluations && problems.tree && !stale)) && uri.starts_with("file:"))
            path = file_uri_to_path(uri);
        std::shared_ptr<const std::string> shared_text;
        if (path && open_files) {
            shared_text = ahead ? ahead : std::make_shared<const std::string>(text);
            OpenFile file;
            file.uri = uri;
            file.path = *path;
            file.version = version;
            file.text = shared_text;
            file.english = english;
            // A document evaluated itself shows its own problems; one left out now is published again.
            if (!problems.tree && !stale) {
                file.receives_problems = true;
                file.records = problems.records;
                file.left_out = problems.left_out;
            }
            open_files->push_back(std::move(file));
        }
        // A document that parses is evaluated next, as `validate` would, for what the checks of its text
        // alone cannot tell.
        if (evaluations && problems.tree && !stale && path && !known) {
            EvaluationRequest request;
            request.uri = uri;
            request.path = std::move(*path);
            request.version = version;
            if (shared_text || ahead)
                request.text = shared_text ? shared_text : ahead;
            else if (!inputs.texts.empty() && inputs.texts.front().second)
                request.text = inputs.texts.front().second;
            else
                request.text = std::make_shared<const std::string>(stored_text(context, uri));
            request.records = std::move(problems.records);
            request.left_out = problems.left_out;
            request.english = english;
            request.inputs = std::move(inputs);
            evaluations->push_back(std::move(request));
        }
        if (stale)
            continue;
        if (background) {
            background->release(std::move(problems.tree));
            background->post(name_order_work(context, uri));
            // Only requests read the colours: found once the diagnostics are out, so that on a machine
            // with few cores free the scan does not take its time from the checks.
            if (ahead)
                scan_colors_ahead(uri, std::move(ahead), background->poster());
        }
    }
    // The document edited runs first, the documents that read it after it.
    if (evaluator && evaluations) {
        std::stable_partition(evaluations->begin() + static_cast<std::ptrdiff_t>(first_evaluation),
                              evaluations->end(), [&](const EvaluationRequest& request) {
                                  return !evaluator->ran_with_own_text(request.uri, request.inputs);
                              });
    }
    if (open_files) {
        std::shared_ptr<const OpenFiles> shared = std::move(open_files);
        for (std::size_t i = first_evaluation; i < evaluations->size(); ++i)
            (*evaluations)[i].open = shared;
    }
    return std::nullopt;
}

} // namespace quivane::language
