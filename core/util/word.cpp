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

namespace {

// The copy of a text that is not empty: one of the unit words and operators of the language, found without
// the shared table, or the shared table's.
const std::string* find_copy(std::string_view text) {
    static const std::string* const known = [] {
        static const std::string words[] = {
            "mm", "pt", "deg", "cm", "px", "rad", "inch", "%",   "+",  "-",   "*",      "/",
            "<",  ">",  "<=",  ">=", "==", "!=",  "or",   "and", "in", "not", "not in", ""};
        return words;
    }();
    // The length and first byte rule out most words cheaply, and a name that starts like none of them (most
    // names of a document) skips the list.
    static constexpr auto kKnownFirstBytes = [] {
        std::array<bool, 256> table{};
        for (const char c : std::string_view("mpdcri%+-*/<>=!oan"))
            table[static_cast<unsigned char>(c)] = true;
        return table;
    }();
    if (text.size() <= 6 && kKnownFirstBytes[static_cast<unsigned char>(text.front())]) {
        for (const std::string* word = known; !word->empty(); ++word) {
            if (word->size() == text.size() && word->front() == text.front() &&
                std::string_view(*word).substr(1) == text.substr(1))
                return word;
        }
    }
    return WordTable::shared().find_or_add(text);
}

} // namespace

Word::Word(std::string_view text) {
    if (text.empty())
        return;
    // Documents repeat a few names and units by the thousand, taking turns ("size", "fill", "offset", "mm"):
    // the words this thread made lately are kept by a cheap summary of their text and checked first, which
    // spares the lock and the hash of the whole text of the shared table.
    // Two places for each summary, the newer first, so that two names of one summary that take turns do
    // not push each other out.
    constexpr std::size_t kSlots = 64;
    thread_local std::array<const std::string*, 2 * kSlots> recent{};
    const auto front = static_cast<unsigned char>(text.front());
    const auto back = static_cast<unsigned char>(text.back());
    const auto middle = static_cast<unsigned char>(text[text.size() / 2]);
    std::size_t summary = (text.size() * 0x9e37u) ^ (front * 0x2545u) ^ (middle * 0x1f3du) ^ back;
    const std::size_t slot = 2 * ((summary ^ (summary >> 6)) & (kSlots - 1));
    for (std::size_t way = 0; way < 2; ++way) {
        const std::string* word = recent[slot + way];
        if (word != nullptr && std::string_view(*word) == text) {
            text_ = word;
            return;
        }
    }
    recent[slot + 1] = recent[slot];
    recent[slot] = text_ = find_copy(text);
}

std::ostream& operator<<(std::ostream& out, const Word& word) {
    return out << word.str();
}

} // namespace quivane::util
