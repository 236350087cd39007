#pragma once
// A small facade over PCRE2 for patterns that the language tools build from text: Unicode-aware matching
// (UTF and UCP, so \w, \d and \s know every script), "$" only at the very end of the text, escaping of
// literal text into a pattern, and the walk over all non-overlapping matches with their capture groups.
// Offsets are byte offsets into the UTF-8 subject.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::util {

struct RegexSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};

// One match: groups[0] is the whole match, groups[i] capture group i (none when it took no part).
struct RegexMatch {
    std::vector<std::optional<RegexSpan>> groups;

    std::size_t begin() const { return groups[0]->begin; }
    std::size_t end() const { return groups[0]->end; }
    // The text of group `i` in `subject`, empty when the group is unset.
    std::string_view group(std::string_view subject, std::size_t i) const;
};

class Regex {
public:
    // Compiles `pattern`; on a syntax error gives none and, when asked, the engine's message with the
    // pattern offset ("missing closing parenthesis at 3").
    static std::optional<Regex> compile(std::string_view pattern, std::string* error = nullptr);

    // The first match starting at or after byte `start`.
    std::optional<RegexMatch> find(std::string_view subject, std::size_t start = 0) const;
    // Every non-overlapping match from left to right. After an empty match the next search starts one
    // character further. A subject that is not valid UTF-8 has no match; a search that reaches the
    // engine's backtracking limit ends the walk with the matches found so far.
    std::vector<RegexMatch> find_all(std::string_view subject) const;
    bool matches_somewhere(std::string_view subject) const { return find(subject).has_value(); }

    std::size_t group_count() const;

private:
    friend class RegexMatches;
    struct Compiled;
    explicit Regex(std::shared_ptr<const Compiled> compiled) : compiled_(std::move(compiled)) {}
    std::optional<RegexMatch> find_from(std::string_view subject, std::size_t start, bool not_empty_at_start,
                                        bool& failed) const;
    std::shared_ptr<const Compiled> compiled_;
};

// The walk of find_all one match at a time, for callers that act on each match before looking for the next.
// The subject is checked once; it must outlive the walk and stay unchanged.
class RegexMatches {
public:
    RegexMatches(const Regex& regex, std::string_view subject);
    std::optional<RegexMatch> next();
    std::string_view subject() const { return subject_; }

private:
    Regex regex_;
    std::string_view subject_;
    std::size_t start_ = 0;
    bool after_empty_ = false;
    bool done_ = false;
};

// `text` as a pattern that matches exactly that text: every ASCII character other than a letter, digit or
// underscore is escaped, control characters as \x{..}; other characters stay.
std::string regex_escape(std::string_view text);

} // namespace quivane::util
