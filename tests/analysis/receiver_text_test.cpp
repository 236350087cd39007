#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "language/analysis/receiver_text.hpp"

using namespace quivane::language;

TEST(ReceiverText, TextBeforeTheMemberDot) {
    struct Case {
        std::string text; // up to and including the dot
        std::optional<std::string> receiver;
    };
    const std::vector<Case> cases = {
        {"p.", "p"},
        {"a.b.", "a.b"},
        {"plot(size=(80, 60)).", "plot(size=(80, 60))"},
        {"xs[0].", "xs[0]"},
        {"(x).", "(x)"},
        {"f(a, b.", "b"},
        {"x = 1.", std::nullopt},
        {"x = \"s\".", std::nullopt},
        {".", std::nullopt},
        {"", std::nullopt},
        {"p", std::nullopt},
        // A line break directly after the outermost opening bracket stops the walk; others do not.
        {"f(1,\n2).", "f(1,\n2)"},
        {"f(\n1).", "1)"},
        {"name\n.", "name"},
        {"a\n.b.", ".b"},
        // A comment between the receiver and the dot neither stops the walk nor is cut out of the text.
        {"p /* note */.", "p /* note */"},
        {"q = p # note\n.", "p # note"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(receiver_text_before_dot(c.text, c.text.size()), c.receiver) << c.text;
    // The offset is clamped to the text.
    EXPECT_EQ(receiver_text_before_dot("p.", 99), "p");
}

TEST(ReceiverText, StringTokenAtTheCursor) {
    const std::string text = "a = \"xy\" + 'z'";
    std::vector<HighlightToken> tokens = scan_highlight_tokens(text);
    struct Case {
        std::size_t offset;
        std::optional<std::string> token;
    };
    const std::vector<Case> cases = {
        {4, std::nullopt}, // on the opening quote: not yet inside
        {5, "\"xy\""},     // just after it
        {8, "\"xy\""},     // just after the closing quote
        {9, std::nullopt}, {13, "'z'"}, {14, "'z'"},
    };
    for (const Case& c : cases) {
        auto found = string_token_at(tokens, c.offset);
        EXPECT_EQ(found ? std::optional<std::string>(found->text) : std::nullopt, c.token) << c.offset;
    }
}
