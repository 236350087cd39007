#pragma once
// What every analysis entry receives: the texts the server holds, keyed by uri, and the language of its
// answers. The analysis reads texts by byte offsets only; positions of the protocol stay in the server.

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace quivane::language {

// Document uri to text, in byte order of the uris: the open documents as the client sent them, and the
// files they reference as read from disk.
using DocumentStore = std::map<std::string, std::string, std::less<>>;

struct ServerContext {
    std::string locale = "en"; // "en" or "zh-CN"
    DocumentStore documents;
};

void store_document(ServerContext& context, std::string_view uri, std::string text);

// The stored text of `uri`, or the empty text.
std::string_view stored_text(const ServerContext& context, std::string_view uri);

// Whether answers are English: everything but a locale beginning with "zh" (in any letter case).
bool english_answers(std::string_view locale);

} // namespace quivane::language
