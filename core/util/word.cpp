#include "core/util/word.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <ostream>
#include <vector>

namespace quivane::util {

const std::string Word::kEmpty;

namespace {

// The texts of all words made so far: an open-addressing table of pointers into a deque (whose elements
// never move). Built once and never destroyed, so that words held by objects that die during static
// destruction still read.
class WordTable {
public:
    static WordTable& shared() {
        static WordTable* table = new WordTable();
        return *table;
    }

    const std::string* find_or_add(std::string_view text) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t i = hash(text) & (slots_.size() - 1);
        for (; slots_[i] != nullptr; i = (i + 1) & (slots_.size() - 1)) {
            if (*slots_[i] == text)
                return slots_[i];
        }
        const std::string* added = &texts_.emplace_back(text);
        slots_[i] = added;
        if (2 * texts_.size() > slots_.size())
            grow();
        return added;
    }

private:
    WordTable() : slots_(4096, nullptr) {}

    static std::size_t hash(std::string_view text) {
        std::uint64_t h = 14695981039346656037u; // FNV-1a
        for (unsigned char c : text)
            h = (h ^ c) * 1099511628211u;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
    void grow() {
        std::vector<const std::string*> bigger(2 * slots_.size(), nullptr);
        for (const std::string* text : slots_) {
            if (!text)
                continue;
            std::size_t i = hash(*text) & (bigger.size() - 1);
            while (bigger[i] != nullptr)
                i = (i + 1) & (bigger.size() - 1);
            bigger[i] = text;
        }
        slots_ = std::move(bigger);
    }

    std::mutex mutex_;
    std::deque<std::string> texts_;
    std::vector<const std::string*> slots_; // a power of two in size, at most half full
};

} // namespace

Word::Word(std::string_view text) {
    if (text.empty())
        return;
    // Documents repeat the same names, so the last one taken from the shared table is checked first.
    thread_local const std::string* last = nullptr;
    if (last && *last == text) {
        text_ = last;
        return;
    }
    // The unit words and operators of the language are found without the shared table (units first: numbers
    // are made at run time, operators when a document is read).
    static const std::string* const known = [] {
        static const std::string words[] = {
            "mm", "pt", "deg", "cm", "px", "rad", "inch", "%",   "+",  "-",   "*",      "/",
            "<",  ">",  "<=",  ">=", "==", "!=",  "or",   "and", "in", "not", "not in", ""};
        return words;
    }();
    // Numbers with units are made by the thousand: the length and first byte rule out most words cheaply,
    // and a name that starts like none of them (most names of a document) skips the list.
    static constexpr auto kKnownFirstBytes = [] {
        std::array<bool, 256> table{};
        for (const char c : std::string_view("mpdcri%+-*/<>=!oan"))
            table[static_cast<unsigned char>(c)] = true;
        return table;
    }();
    if (text.size() > 6 || !kKnownFirstBytes[static_cast<unsigned char>(text.front())]) {
        text_ = last = WordTable::shared().find_or_add(text);
        return;
    }
    for (const std::string* word = known; !word->empty(); ++word) {
        if (word->size() == text.size() && word->front() == text.front() &&
            std::string_view(*word).substr(1) == text.substr(1)) {
            text_ = word;
            return;
        }
    }
    text_ = last = WordTable::shared().find_or_add(text);
}

std::ostream& operator<<(std::ostream& out, const Word& word) {
    return out << word.str();
}

} // namespace quivane::util
