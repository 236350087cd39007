#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "core/model/result.hpp"

namespace quivane::core {
namespace {

// A message-carrying Result whose value is also a string: only the Err tag makes a failure, so a message
// can never pass for a value or the other way round.
using TextOrMessage = Result<std::string, std::string>;
static_assert(std::is_convertible_v<std::string, TextOrMessage>);
static_assert(std::is_convertible_v<Err, TextOrMessage>);
static_assert(!std::is_convertible_v<std::string, Result<std::vector<int>, std::string>>);
static_assert(!std::is_convertible_v<Diagnostic, Result<int, std::string>>);
static_assert(!std::is_convertible_v<Diagnostic, Result<void, std::string>>);
static_assert(std::is_convertible_v<Diagnostic, Result<int>>);
static_assert(std::is_convertible_v<Diagnostic, Status>);

TEST(Result, StringValueAndStringMessageStayApart) {
    TextOrMessage value = std::string("text");
    ASSERT_TRUE(value.ok());
    EXPECT_EQ(*value, "text");
    TextOrMessage failure = Err{"text"};
    ASSERT_FALSE(failure.ok());
    EXPECT_EQ(failure.error(), "text");
}

Result<int, std::string> digit(char c) {
    if (c < '0' || c > '9')
        return Err{std::string("not a digit: ") + c};
    return c - '0';
}

Result<int, std::string> two_digits(const char* s) {
    QV_TRY_ASSIGN(int tens, digit(s[0]));
    QV_TRY_ASSIGN(int units, digit(s[1]));
    return tens * 10 + units;
}

Result<void, std::string> all_digits(const char* s) {
    for (; *s; ++s)
        QV_TRY(digit(*s));
    return {};
}

Result<int> positive(int n) {
    if (n <= 0)
        return new_diagnostic("E_ARG", "not positive", "f.qui", Loc{2, 3, 4});
    return n;
}

Status both_positive(int a, int b) {
    QV_TRY(positive(a));
    QV_TRY_ASSIGN(int checked, positive(b));
    (void)checked;
    return ok_status();
}

TEST(Result, TryPassesTheFirstFailureOfEitherErrorType) {
    struct Case {
        const char* text;
        int value;
        const char* error; // nullptr: succeeds with `value`
    };
    const Case cases[] = {
        {"42", 42, nullptr},
        {"x2", 0, "not a digit: x"},
        {"4y", 0, "not a digit: y"},
        {"zy", 0, "not a digit: z"},
    };
    for (const Case& c : cases) {
        auto r = two_digits(c.text);
        auto all = all_digits(c.text);
        if (!c.error) {
            ASSERT_TRUE(r.ok()) << c.text;
            EXPECT_EQ(*r, c.value) << c.text;
            EXPECT_TRUE(all.ok()) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error(), c.error) << c.text;
            ASSERT_FALSE(all.ok()) << c.text;
            EXPECT_EQ(all.error(), c.error) << c.text;
        }
    }

    EXPECT_TRUE(both_positive(1, 2).ok());
    const Diagnostic expected = new_diagnostic("E_ARG", "not positive", "f.qui", Loc{2, 3, 4});
    for (auto [a, b] : {std::pair{0, 1}, std::pair{1, 0}}) {
        Status s = both_positive(a, b);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error(), expected);
    }
}

} // namespace
} // namespace quivane::core
