#include "language/lsp/referenced_files.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "core/model/result.hpp"
#include "core/parser/parser.hpp"
#include "core/parser/statement_parts.hpp"
#include "core/style/stylesheet_parser.hpp"
#include "core/util/file_read.hpp"
#include "core/util/utf8.hpp"
#include "language/analysis/file_uri.hpp"

namespace quivane::language {

namespace {

using core::Expr;
using core::Stmt;

// The quoted paths ending in .qui or .qcss, each on one line, anywhere in the text (strings and comments
// alike), in text order: a quote, at least one byte that is neither a quote nor a line feed before the
// suffix, and a quote of either kind right after it. Found by looking at the quotes alone: a large text
// holds millions of bytes and few quotes.
void append_quoted_paths(std::string_view text, std::vector<std::string>& paths) {
    // The next place of each of the three bytes that matter, found with memchr and kept until passed, so
    // that every byte of the text is looked at about once for each.
    struct Next {
        char byte;
        std::size_t at = 0;
        bool found = false;
        std::size_t from(std::string_view text, std::size_t offset) {
            if (!found || at < offset) {
                const void* hit = offset < text.size()
                                      ? std::memchr(text.data() + offset, byte, text.size() - offset)
                                      : nullptr;
                at =
                    hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data()) : text.size();
                found = true;
            }
            return at;
        }
    };
    Next double_quote{'"'}, single_quote{'\''}, feed{'\n'};
    auto quote_from = [&](std::size_t offset) {
        return std::min(double_quote.from(text, offset), single_quote.from(text, offset));
    };
    auto is_quote = [](char c) { return c == '"' || c == '\''; };
    std::size_t i = quote_from(0);
    while (i < text.size()) {
        const std::size_t end = std::min(quote_from(i + 1), feed.from(text, i + 1));
        if (end == text.size())
            return;
        const std::string_view inside = text.substr(i + 1, end - i - 1);
        if (is_quote(text[end]) && ((inside.size() > 4 && inside.ends_with(".qui")) ||
                                    (inside.size() > 5 && inside.ends_with(".qcss")))) {
            paths.emplace_back(inside);
            i = quote_from(end + 1);
        } else {
            // The quote that ended the run may open the next path.
            i = is_quote(text[end]) ? end : quote_from(end + 1);
        }
    }
}

// The paths a parsed document reads by name, in text order: the module of each import statement, the
// imports of each style block, and the literal paths given to a `stylesheet` argument (one text or a list
// of texts), all relative to the document.
class ReferenceWalk {
public:
    explicit ReferenceWalk(std::vector<std::string>& out) : out_(out) {}

    void statements(const std::vector<Stmt>& list) {
        for (const Stmt& s : list)
            statement(s);
    }

private:
    void statement(const Stmt& s) {
        namespace stmt = core::stmt;
        if (const auto* import = s.as<stmt::Import>()) {
            if (!import->path.empty())
                out_.push_back(import->path);
        } else if (const auto* style = s.as<stmt::Style>()) {
            // A block that does not parse is refused before its imports are read.
            if (auto sheet = core::parse_stylesheet(style->text, "", s.loc))
                for (core::StyleImport& imported : sheet.value().imports)
                    out_.push_back(std::move(imported.path));
        } else {
            core::for_each_statement_part(
                s, [this](const Expr& e) { expression(e); },
                [this](const std::vector<Stmt>& body) { statements(body); });
        }
    }

    // A left-associative chain nests in its first operand without parser depth: followed with a loop, the
    // innermost operand first, then each link's other parts outwards.
    void expression(const Expr& e) {
        const std::size_t first = links_.size();
        const Expr* bottom = &e;
        while (const Expr* base = core::chain_base(*bottom)) {
            links_.push_back(bottom);
            bottom = base;
        }
        leaf(*bottom);
        for (std::size_t i = links_.size(); i-- > first;)
            link(*links_[i]);
        links_.resize(first);
    }

    void leaf(const Expr& e) {
        namespace expr = core::expr;
        if (const auto* list = e.as<expr::List>()) {
            for (const Expr& item : list->items)
                expression(item);
        } else if (const auto* dict = e.as<expr::Dict>()) {
            for (const auto& entry : dict->entries) {
                expression(entry.key);
                expression(entry.value);
            }
        } else if (const auto* call = e.as<expr::Call>()) {
            arguments(call->args);
        } else if (const auto* unary = e.as<expr::Unary>()) {
            expression(*unary->operand);
        }
    }

    void link(const Expr& e) {
        namespace expr = core::expr;
        if (const auto* binary = e.as<expr::Binary>())
            expression(*binary->right);
        else if (const auto* index = e.as<expr::Index>())
            expression(*index->index);
        else if (const auto* method = e.as<expr::Method>())
            arguments(method->args);
    }

    void arguments(const std::vector<core::CallArg>& args) {
        for (const core::CallArg& arg : args) {
            // A view compares the sizes first: most arguments of a long document are named otherwise.
            if (arg.name && std::string_view(*arg.name) == "stylesheet") {
                literal_path(arg.value);
                if (const auto* list = arg.value.as<core::expr::List>())
                    for (const Expr& item : list->items)
                        literal_path(item);
            }
            expression(arg.value);
        }
    }

    void literal_path(const Expr& e) {
        if (const auto* text = e.as<core::expr::String>(); text && !text->interpolated && !text->text.empty())
            out_.push_back(text->text);
    }

    std::vector<std::string>& out_;
    std::vector<const Expr*> links_;
};

// A path a file names: read into the store whether the file reads it or only quotes it (a request may look
// there), an edge of the reference graph only when the file reads it.
struct NamedPath {
    std::string path;
    bool read = false;
};
using NamedPaths = std::vector<NamedPath>;

// The references of one file, found for its last text scanned: every request and publication follows the
// references of its document, and parsing a long text for them each time would cost more than the request
// itself.
struct ScannedFile {
    std::string text;
    std::shared_ptr<const NamedPaths> paths;
    // What the last text that parsed reads: a text that does not parse (what an editor holds while typing)
    // keeps them.
    std::shared_ptr<const std::vector<std::string>> read;
};

std::map<std::string, ScannedFile, std::less<>>& scanned_files() {
    static std::map<std::string, ScannedFile, std::less<>> files;
    return files;
}

// The paths read (each once, in order), then the other quoted paths ending in .qui or .qcss of `text`.
std::shared_ptr<const NamedPaths> named_paths(const std::vector<std::string>& read, std::string_view text) {
    std::vector<std::string> quoted;
    append_quoted_paths(text, quoted);
    auto paths = std::make_shared<NamedPaths>();
    paths->reserve(read.size() + quoted.size());
    std::set<std::string_view> seen;
    for (const std::string& path : read)
        if (seen.insert(path).second)
            paths->push_back(NamedPath{path, true});
    for (std::string& path : quoted)
        if (!seen.contains(path))
            paths->push_back(NamedPath{std::move(path), false});
    return paths;
}

// The paths `uri` names in `text`: those its parser reads (as a stylesheet for ".qcss", else as a
// document), then the other quoted paths. An open document is not parsed here: its checks parse it right
// after the scan (beside its indexing on the background thread), and what it reads is noted then
// (note_document_references); until that, what its last parsed text read stands.
std::shared_ptr<const NamedPaths> reference_paths(std::string_view uri, std::string_view text, bool open) {
    auto& files = scanned_files();
    auto it = files.find(uri);
    if (it != files.end() && it->second.text == text)
        return it->second.paths;
    if (it == files.end())
        it = files.emplace(std::string(uri), ScannedFile{}).first;
    ScannedFile& file = it->second;
    auto read = std::make_shared<std::vector<std::string>>();
    bool parsed_ok = false;
    if (uri.ends_with(".qcss")) {
        if (auto sheet = core::parse_stylesheet(text, uri, core::Loc{1, 1, 0})) {
            parsed_ok = true;
            for (core::StyleImport& imported : sheet.value().imports)
                read->push_back(std::move(imported.path));
        }
    } else if (!open) {
        if (auto parsed = core::parse_module_text(text, uri)) {
            parsed_ok = true;
            ReferenceWalk(*read).statements(parsed.value());
        }
    }
    if (parsed_ok || !file.read)
        file.read = std::move(read);
    file.text.assign(text);
    file.paths = named_paths(*file.read, text);
    return file.paths;
}

// One document whose references are being followed, and the next of its paths to follow.
struct Frame {
    std::string uri;
    std::shared_ptr<const NamedPaths> paths;
    std::size_t next = 0;
};

// Marks `uri` visited, refreshes it from disk when the client does not hold it, and gives the frame that
// walks its references; none when it was visited before or has no text.
std::optional<Frame> enter(ServerContext& context, std::string_view uri, const OpenDocuments& open_documents,
                           VisitedUris& visited) {
    if (!visited.insert(std::string(uri)).second)
        return std::nullopt;
    if (!open_documents.contains(uri) && uri.starts_with("file:")) {
        if (!refresh_from_disk(context, uri))
            return std::nullopt;
    }
    auto it = context.documents.find(uri);
    if (it == context.documents.end())
        return std::nullopt;
    return Frame{std::string(uri), reference_paths(uri, it->second, open_documents.contains(uri))};
}

} // namespace

bool refresh_from_disk(ServerContext& context, std::string_view uri) {
    std::optional<std::string> path = file_uri_to_path(uri);
    if (path) {
        util::FileRead read = util::read_regular_file(*path, kMaxReferencedFileBytes);
        if (read.ok() && util::is_valid_utf8(read.bytes)) {
            store_document(context, uri, std::move(read.bytes));
            return true;
        }
    }
    if (auto it = context.documents.find(uri); it != context.documents.end())
        context.documents.erase(it);
    return false;
}

void scan_referenced_files(ServerContext& context, std::string_view uri, const OpenDocuments& open_documents,
                           VisitedUris& visited, ReferenceGraph* graph) {
    std::vector<Frame> stack;
    if (auto first = enter(context, uri, open_documents, visited))
        stack.push_back(std::move(*first));
    if (graph && !stack.empty())
        (*graph)[stack.back().uri];
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.paths->size()) {
            stack.pop_back();
            continue;
        }
        // Resolved before the stack grows, which may move `top`.
        const NamedPath& named = (*top.paths)[top.next++];
        std::string target = resolve_relative_file_uri(top.uri, named.path);
        if (graph && named.read)
            (*graph)[top.uri].push_back(target);
        if (auto frame = enter(context, target, open_documents, visited)) {
            if (graph)
                (*graph)[frame->uri];
            stack.push_back(std::move(*frame));
        }
    }
}

void note_document_references(ServerContext& context, std::string_view uri, std::string_view text,
                              const std::vector<core::Stmt>& statements, const OpenDocuments& open_documents,
                              VisitedUris& visited, ReferenceGraph* graph) {
    auto read = std::make_shared<std::vector<std::string>>();
    ReferenceWalk(*read).statements(statements);
    auto& files = scanned_files();
    auto it = files.find(uri);
    if (it == files.end())
        it = files.emplace(std::string(uri), ScannedFile{}).first;
    ScannedFile& file = it->second;
    const bool same = file.read && *file.read == *read && file.text == text;
    file.read = std::move(read);
    if (!same) {
        file.text.assign(text);
        file.paths = named_paths(*file.read, text);
    }
    if (!graph)
        return;
    std::vector<std::string> targets;
    for (const NamedPath& named : *file.paths)
        if (named.read)
            targets.push_back(resolve_relative_file_uri(uri, named.path));
    for (const std::string& target : targets)
        scan_referenced_files(context, target, open_documents, visited, graph);
    (*graph)[std::string(uri)] = std::move(targets);
}

void forget_scanned_files(const ServerContext& context) {
    auto& files = scanned_files();
    std::erase_if(files, [&](const auto& entry) { return !context.documents.contains(entry.first); });
}

std::vector<std::string> referenced_closure(const ReferenceGraph& graph, std::string_view uri) {
    std::vector<std::string> out{std::string(uri)};
    VisitedUris seen{std::string(uri)};
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto it = graph.find(out[i]);
        if (it == graph.end())
            continue;
        for (const std::string& target : it->second)
            if (seen.insert(target).second)
                out.push_back(target);
    }
    return out;
}

} // namespace quivane::language
