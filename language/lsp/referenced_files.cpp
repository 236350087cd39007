#include "language/lsp/referenced_files.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "core/model/result.hpp"
#include "core/util/file_read.hpp"
#include "core/util/utf8.hpp"
#include "language/analysis/file_uri.hpp"

namespace quivane::language {

namespace {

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

// The quoted paths of a text in text order, found once for the last few texts (by content): every request
// and publication follows the references of its document, and reading a long text for them each time cost
// more than the request itself.
std::shared_ptr<const std::vector<std::string>> reference_paths(std::string_view text) {
    struct Entry {
        std::string text;
        std::shared_ptr<const std::vector<std::string>> paths;
    };
    static std::vector<Entry> kept;
    constexpr std::size_t kEntries = 4;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        if (it->text == text) {
            std::rotate(kept.begin(), it, std::next(it));
            return kept.front().paths;
        }
    }
    auto paths = std::make_shared<std::vector<std::string>>();
    append_quoted_paths(text, *paths);
    if (kept.size() == kEntries)
        kept.pop_back();
    kept.insert(kept.begin(), Entry{std::string(text), paths});
    return paths;
}

// One document whose references are being followed, and the next of its paths to follow.
struct Frame {
    std::string uri;
    std::shared_ptr<const std::vector<std::string>> paths;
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
    return Frame{std::string(uri), reference_paths(it->second)};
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
        std::string target = resolve_relative_file_uri(top.uri, (*top.paths)[top.next++]);
        if (graph)
            (*graph)[top.uri].push_back(target);
        if (auto frame = enter(context, target, open_documents, visited)) {
            if (graph)
                (*graph)[frame->uri];
            stack.push_back(std::move(*frame));
        }
    }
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
