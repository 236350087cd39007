#include "core/util/suggest.hpp"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/util/json_writer.hpp"
#include "core/util/utf8.hpp"

namespace quivane::util {

namespace {

std::vector<char32_t> folded_code_points(std::string_view text) {
    std::vector<char32_t> out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp = decode_utf8(text, pos);
        if (cp >= U'A' && cp <= U'Z')
            cp = cp - U'A' + U'a';
        out.push_back(cp);
    }
    return out;
}

std::size_t allowed_edits(std::size_t length) {
    if (length <= 2)
        return 0; // "x" for "y" is no suggestion
    if (length <= 5)
        return 1;
    return length <= 10 ? 2 : 3;
}

bool starts_with_folded(const std::vector<char32_t>& text, const std::vector<char32_t>& prefix) {
    return prefix.size() <= text.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

// The cost of `candidate` as a suggestion for `given`; none when it is not near enough. Prefix matches cost
// one more than the edits allowed, so that a true misspelling wins over them.
std::optional<std::size_t> suggestion_cost(std::string_view given, std::string_view candidate) {
    if (candidate.empty() || candidate == given)
        return std::nullopt;
    const std::vector<char32_t> a = folded_code_points(given);
    const std::vector<char32_t> b = folded_code_points(candidate);
    const std::size_t limit = allowed_edits(std::min(a.size(), b.size()));
    const std::size_t distance = edit_distance(given, candidate);
    if (distance <= limit)
        return distance;
    const std::vector<char32_t>& shorter = a.size() < b.size() ? a : b;
    const std::vector<char32_t>& longer = a.size() < b.size() ? b : a;
    if (shorter.size() >= 3 && starts_with_folded(longer, shorter))
        return 4 + (longer.size() - shorter.size());
    return std::nullopt;
}

// The words of a name written with underscores ("middle_right": "middle", "right"), folded.
std::vector<std::vector<char32_t>> name_words(std::string_view text) {
    std::vector<std::vector<char32_t>> words;
    std::vector<char32_t> all = folded_code_points(text);
    std::vector<char32_t> word;
    for (char32_t cp : all) {
        if (cp == U'_') {
            if (!word.empty())
                words.push_back(std::move(word));
            word.clear();
        } else {
            word.push_back(cp);
        }
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

} // namespace

SuggestionRank suggestion_rank(std::string_view given, std::string_view candidate) {
    SuggestionRank rank;
    if (candidate.empty() || candidate == given)
        return rank;
    rank.cost = suggestion_cost(given, candidate);
    // A name of several words whose every word the candidate holds, in any order ("right_top" and
    // "top_right"); "center" and "middle" name the same row or column of the anchor grid, so they count as
    // one word ("center_right" and "middle_right").
    const auto given_words = name_words(given);
    if (given_words.size() < 2)
        return rank;
    auto candidate_words = name_words(candidate);
    const std::vector<char32_t> center = {U'c', U'e', U'n', U't', U'e', U'r'};
    const std::vector<char32_t> middle = {U'm', U'i', U'd', U'd', U'l', U'e'};
    auto same_word = [&](const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
        return a == b || ((a == center || a == middle) && (b == center || b == middle));
    };
    for (const auto& word : given_words) {
        auto found = std::find_if(candidate_words.begin(), candidate_words.end(),
                                  [&](const std::vector<char32_t>& other) { return same_word(word, other); });
        if (found == candidate_words.end())
            return rank;
        candidate_words.erase(found); // each word of the candidate matches once
    }
    rank.all_words = true;
    rank.word_gap = candidate_words.size();
    if (!rank.cost)
        rank.cost = edit_distance(given, candidate);
    return rank;
}

bool SuggestionRank::better_than(const SuggestionRank& other) const {
    if (!cost)
        return false;
    if (!other.cost)
        return true;
    if (all_words != other.all_words)
        return all_words;
    if (all_words && word_gap != other.word_gap)
        return word_gap < other.word_gap;
    return *cost < *other.cost;
}

std::size_t edit_distance(std::string_view a_text, std::string_view b_text) {
    const std::vector<char32_t> a = folded_code_points(a_text);
    const std::vector<char32_t> b = folded_code_points(b_text);
    // Three rows of the dynamic programme: the one two back is needed for swaps of neighbours.
    std::vector<std::size_t> before(b.size() + 1), previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                current[j] = std::min(current[j], before[j - 2] + 1);
        }
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[b.size()];
}

void NearestName::offer(std::string_view candidate) {
    SuggestionRank rank = suggestion_rank(given_, candidate);
    if (rank.better_than(best_rank_)) {
        best_ = candidate;
        best_rank_ = rank;
    }
}

std::optional<std::string_view> nearest_name(std::string_view given,
                                             std::span<const std::string_view> candidates) {
    NearestName nearest(given);
    for (std::string_view candidate : candidates)
        nearest.offer(candidate);
    return nearest.best();
}

std::string format_choices(std::span<const std::string_view> words, std::size_t limit,
                           MessageLanguage language) {
    const std::string_view separator = language == MessageLanguage::English ? ", " : "、";
    std::string out;
    for (std::size_t i = 0; i < words.size() && i < limit; ++i) {
        if (i > 0)
            out += separator;
        out += words[i];
    }
    if (words.size() > limit) {
        out += separator;
        out += "…";
    }
    return out;
}

std::string quote_word(std::string_view text) {
    constexpr std::size_t kMaxQuoted = 40;
    std::size_t end = 0;
    for (std::size_t count = 0; end < text.size() && count < kMaxQuoted; ++count)
        decode_utf8(text, end);
    // Written as a string literal of the language, so that it can be pasted back into a document: the
    // characters a message hides take the language's own escape \uXXXX (all of them lie below U+10000).
    std::string out = "\"";
    const std::string_view shown = text.substr(0, end);
    for (std::size_t pos = 0; pos < shown.size();) {
        const std::size_t begin = pos;
        const char32_t cp = decode_utf8(shown, pos);
        if (cp == '"' || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp == '\t') {
            out += "\\t";
        } else if (is_hidden_in_messages(cp) && cp <= 0xFFFF) {
            out += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(cp));
        } else {
            out.append(shown.substr(begin, pos - begin));
        }
    }
    if (end < text.size())
        out += "…";
    out += '"';
    return out;
}

std::string suggestion_text(std::optional<std::string_view> nearest, MessageLanguage language) {
    if (!nearest)
        return {};
    if (language == MessageLanguage::English)
        return fmt::format(", did you mean {}?", quote_word(*nearest));
    return fmt::format("，是否指 {}？", quote_word(*nearest));
}

std::string unknown_word_hint(std::string_view given, std::span<const std::string_view> candidates,
                              MessageLanguage language) {
    std::string out = suggestion_text(nearest_name(given, candidates), language);
    if (!candidates.empty() && candidates.size() <= kListedChoices) {
        if (language == MessageLanguage::English)
            out += out.empty() ? "; choices: " : " Choices: ";
        else
            out += out.empty() ? "；可选：" : "可选：";
        out += format_choices(candidates, kListedChoices, language);
    }
    return out;
}

std::string describe_unknown_word(std::string_view message, std::string_view given,
                                  std::span<const std::string_view> candidates, MessageLanguage language) {
    std::string out(message);
    out += ' ';
    out += quote_word(given);
    out += unknown_word_hint(given, candidates, language);
    return out;
}

} // namespace quivane::util
