#pragma once
// What a message about an unknown or refused word adds after its own text: the word as written, the
// allowed name nearest to it (a likely misspelling: "centre" for "center", "fil" for "fill") and, when
// there are few, the allowed words. Every message of that kind formats them here, so that they read alike
// (a message that already names the word unquoted keeps it so and takes unknown_word_hint):
//
//     未知 anchor "centre"，是否指 "center"？可选：top_left、top_center、...、bottom_right
//
// Only error paths call these; nothing here is meant to be fast.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/util/message_language.hpp"

namespace quivane::util {

// The optimal-string-alignment distance between two texts, by code point (a swap of two neighbours counts
// one edit), with ASCII letters compared without case.
std::size_t edit_distance(std::string_view a, std::string_view b);

// How near a candidate is to a given name. `cost` is none when the candidate is no suggestion for it. A
// name of several words joined by underscores is first compared by its words: a candidate that holds every
// one of them, in any order, with "center" and "middle" taken for one word, ranks before every other
// ("center_right" suggests "middle_right", not "center"; "right_top" suggests "top_right"), those with
// fewer further words first; then the cost: the edits, prefix matches after every edit match.
struct SuggestionRank {
    bool all_words = false;   // the candidate holds every word of the given name
    std::size_t word_gap = 0; // the candidate's words beyond those
    std::optional<std::size_t> cost;

    bool better_than(const SuggestionRank& other) const;
};
SuggestionRank suggestion_rank(std::string_view given, std::string_view candidate);

// Collects candidate names one by one and keeps the one nearest to `given`, when it is near enough to be
// a misspelling of it: as many edits as the shorter of the two allows (none up to two characters, where
// only letter case may differ, one up to five, two up to ten, three beyond), or the one starts with the
// other and the shorter has three characters or more ("logarithmic" and "log"; such a match ranks after
// every edit match), or it holds every word of a given name of several words (see SuggestionRank, which
// orders them). Of equally near candidates the first offered wins. A candidate equal to the given
// word is not a suggestion.
class NearestName {
public:
    explicit NearestName(std::string_view given) : given_(given) {}
    void offer(std::string_view candidate);
    std::optional<std::string_view> best() const { return best_; }

private:
    std::string_view given_;
    std::optional<std::string_view> best_;
    SuggestionRank best_rank_;
};

// The nearest name of `candidates` to `given` in the sense of NearestName.
std::optional<std::string_view> nearest_name(std::string_view given,
                                             std::span<const std::string_view> candidates);

// The words joined with "、" in the order given (", " in English); more than `limit` words are cut to the
// first `limit` followed by "…".
inline constexpr std::size_t kListedChoices = 12;
std::string format_choices(std::span<const std::string_view> words, std::size_t limit = kListedChoices,
                           MessageLanguage language = MessageLanguage::Chinese);

// The text quoted as a word of a message: a string literal of the document language (quotes, backslashes,
// line feeds, carriage returns and tabs escaped by their letters, the other characters that a message
// hides, util::is_hidden_in_messages, by \uXXXX), which can be pasted back into a document; cut to 40
// code points ("…" before the closing quote after a cut).
std::string quote_word(std::string_view text);

// What follows a message that already names a word which is not allowed: `，是否指 "nearest"？` when a
// candidate is near, then `可选：a、b、c` (after "；" when there is no suggestion) when there are at most
// kListedChoices candidates; with more, only the suggestion. Empty when there is neither. In English:
// `, did you mean "nearest"?`, then ` Choices: a, b, c` (`; choices: a, b, c` without a suggestion).
std::string unknown_word_hint(std::string_view given, std::span<const std::string_view> candidates,
                              MessageLanguage language = MessageLanguage::Chinese);

// `message`, the given word quoted (quote_word) and unknown_word_hint: the whole text of a message about a
// word that is not allowed, its own words first (`message` in the language asked for).
std::string describe_unknown_word(std::string_view message, std::string_view given,
                                  std::span<const std::string_view> candidates,
                                  MessageLanguage language = MessageLanguage::Chinese);

// The suggestion part alone: `，是否指 "nearest"？` (`, did you mean "nearest"?` in English), or "" when
// no candidate is near.
std::string suggestion_text(std::optional<std::string_view> nearest,
                            MessageLanguage language = MessageLanguage::Chinese);

} // namespace quivane::util
