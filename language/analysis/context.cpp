/*
 * Stores and finds texts by exact uri, and tells the answer language from a locale's first two
 * letters.
 */
#include "language/analysis/context.hpp"

namespace quivane::language {

void store_document(ServerContext& context, std::string_view uri, std::string text) {
    auto it = context.documents.find(uri);
    if (it != context.documents.end())
        it->second = std::move(text);
    else
        context.documents.emplace(std::string(uri), std::move(text));
}

// The view points into the map's own string, so storing that uri again invalidates it.
std::string_view stored_text(const ServerContext& context, std::string_view uri) {
    auto it = context.documents.find(uri);
    return it == context.documents.end() ? std::string_view() : std::string_view(it->second);
}

bool english_answers(std::string_view locale) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    // The size test guards both reads: "z" counts as English, "ZH-tw" does not.
    return !(locale.size() >= 2 && lower(locale[0]) == 'z' && lower(locale[1]) == 'h');
}

} // namespace quivane::language
