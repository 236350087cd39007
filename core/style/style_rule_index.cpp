/*
 * Files each rule's position under one key taken from its own compound: its first class, else its
 * kind, else the catch-all list. Looking up an element then joins the catch-all list with the
 * lists of its kind and its classes. The result is a superset of the rules that match, since
 * ancestors and further classes are not tested here. candidates reads whatever was indexed last,
 * so update, or a use_for that returned true, has to come first for the same rules.
 */
#include "core/style/style_rule_index.hpp"

#include <algorithm>

namespace quivane::core {

void StyleRuleIndex::update(const std::vector<StyleRule>& rules) {
    // The size test comes first because it keeps rules[indexed_ - 1] in range.
    if (rules.size() < indexed_ || (indexed_ > 0 && (rules[indexed_ - 1].selector != last_selector_ ||
                                                     rules[indexed_ - 1].target != last_target_))) {
        indexed_ = 0;
        any_.clear();
        by_type_.clear();
        by_class_.clear();
    }
    for (; indexed_ < rules.size(); ++indexed_) {
        const StyleRule& rule = rules[indexed_];
        const auto position = static_cast<std::uint32_t>(indexed_);
        const StyleTarget& target = rule.target;
        if (!target.known) {
            any_.push_back(position);
            continue;
        }
        // The target holds offsets into the selector: for ".card > rect.wide", own_begin 8 and
        // own_size 9 give "rect.wide", and type_size 4 gives "rect".
        const std::string_view own =
            std::string_view(rule.selector).substr(target.own_begin, target.own_size);
        const std::string_view type = own.substr(0, target.type_size);
        if (target.type_size < own.size()) {
            // The first class it asks for: an element without that class is ruled out whatever else.
            const std::string_view classes = own.substr(target.type_size + 1);
            const std::string_view first = classes.substr(0, classes.find('.'));
            auto found = by_class_.find(first);
            if (found == by_class_.end())
                found = by_class_.emplace(std::string(first), std::vector<std::uint32_t>()).first;
            // A rule with both a kind and a class stands here only, so "rect.wide" is also offered
            // to a non-rect of class "wide" and the full match must still test the kind.
            found->second.push_back(position);
        } else if (!type.empty() && type != "*") {
            auto found = by_type_.find(type);
            if (found == by_type_.end())
                found = by_type_.emplace(std::string(type), std::vector<std::uint32_t>()).first;
            found->second.push_back(position);
        } else {
            any_.push_back(position);
        }
    }
    if (indexed_ > 0) {
        last_selector_ = rules[indexed_ - 1].selector;
        last_target_ = rules[indexed_ - 1].target;
    }
}

bool StyleRuleIndex::use_for(const std::vector<StyleRule>& rules) {
    // With kScannedLookups at 4, the fifth call is the first to build the index.
    if (lookups_ < kScannedLookups) {
        ++lookups_;
        return false;
    }
    update(rules);
    return true;
}

void StyleRuleIndex::candidates(std::string_view element_type, std::span<const std::string_view> classes,
                                std::vector<std::uint32_t>& out) const {
    out.clear();
    std::size_t lists = 0;
    auto add = [&](const std::vector<std::uint32_t>& list) {
        if (list.empty())
            return;
        ++lists;
        out.insert(out.end(), list.begin(), list.end());
    };
    add(any_);
    if (auto found = by_type_.find(element_type); found != by_type_.end())
        add(found->second);
    // A class written twice in the element's list reads its rules once.
    std::vector<std::string_view> words(classes.begin(), classes.end());
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    for (std::string_view word : words)
        if (auto found = by_class_.find(word); found != by_class_.end())
            add(found->second);
    // Each list is ascending and a rule stands in one list only: sorted, they come in load order.
    if (lists > 1)
        std::sort(out.begin(), out.end());
}

} // namespace quivane::core
