#pragma once
// The loaded rules grouped by what their own compound asks for (a class, else a kind, else anything), so
// that the cascade of one element reads the rules that may select it rather than every rule: a stylesheet
// of a rule per class over as many classed elements costs their number, not its square.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/style/stylesheet_parser.hpp"

namespace quivane::core {

class StyleRuleIndex {
public:
    // Brings the index up to `rules`. Rules are only ever appended to a load's list; a list that is not an
    // extension of the one indexed (shorter, or another rule where the last indexed one was) is indexed
    // anew.
    void update(const std::vector<StyleRule>& rules);

    // Whether the cascade of the next element should read `rules` through the index (brought up to them);
    // else it reads every rule. Indexing a rule costs about what testing it against one element does, so
    // the first few elements scan the rules and a document with a few styled elements never builds it.
    bool use_for(const std::vector<StyleRule>& rules);

    // The positions, ascending, of the rules that may select an element of `element_type` whose class
    // words are `classes` (every other rule is ruled out by its own compound alone).
    void candidates(std::string_view element_type, std::span<const std::string_view> classes,
                    std::vector<std::uint32_t>& out) const;

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    using Buckets = std::unordered_map<std::string, std::vector<std::uint32_t>, Hash, std::equal_to<>>;

    static constexpr std::size_t kScannedLookups = 4;
    std::size_t lookups_ = 0;
    std::size_t indexed_ = 0;
    std::string last_selector_; // of the last rule indexed
    StyleTarget last_target_;
    std::vector<std::uint32_t> any_;
    Buckets by_type_;
    Buckets by_class_;
};

} // namespace quivane::core
