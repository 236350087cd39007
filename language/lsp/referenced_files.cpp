#include "language/lsp/referenced_files.hpp"

#include <optional>
#include <vector>

#include "core/model/result.hpp"
#include "core/util/file_read.hpp"
#include "core/util/regex.hpp"
#include "core/util/utf8.hpp"
#include "language/analysis/file_uri.hpp"

namespace quivane::language {

namespace {

// A quoted path ending in .qui or .qcss, on one line, anywhere in the text (strings and comments alike).
const util::Regex& reference_pattern() {
    static const util::Regex regex = [] {
        auto compiled = util::Regex::compile(R"re(["']([^"'\n]+\.(?:qui|qcss))["'])re");
        QV_ASSERT(compiled.has_value(), "the reference pattern does not compile");
        return *compiled;
    }();
    return regex;
}

// One document whose references are being followed. The text it walks stays in the store unchanged while
// its references are scanned: each uri is visited once, so a deeper scan only stores or removes other uris,
// and the store's map keeps the text of an untouched entry where it is.
struct Frame {
    std::string uri;
    util::RegexMatches matches;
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
    return Frame{std::string(uri), util::RegexMatches(reference_pattern(), it->second)};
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
                           VisitedUris& visited) {
    std::vector<Frame> stack;
    if (auto first = enter(context, uri, open_documents, visited))
        stack.push_back(std::move(*first));
    while (!stack.empty()) {
        Frame& top = stack.back();
        std::optional<util::RegexMatch> match = top.matches.next();
        if (!match) {
            stack.pop_back();
            continue;
        }
        // Resolved before the stack grows, which may move `top`.
        std::string target = resolve_relative_file_uri(top.uri, match->group(top.matches.subject(), 1));
        if (auto frame = enter(context, target, open_documents, visited))
            stack.push_back(std::move(*frame));
    }
}

} // namespace quivane::language
