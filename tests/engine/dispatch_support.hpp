#pragma once
// Helpers of the dispatch tests: run a document and read a variable as JSON, or the diagnostic it stopped at.

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/values/value_json.hpp"
#include "interpreter_support.hpp"

namespace quivane::core::testing {

// The JSON form of variable `name` after running `source`; a failure of the run fails the test.
inline nlohmann::json variable_json(const std::string& source, const std::string& name = "x") {
    auto run = run_source(source);
    EXPECT_FALSE(run.error) << source << ": " << (run.error ? format_diagnostic(*run.error) : "");
    if (run.error)
        return nullptr;
    auto value = run.get(name);
    EXPECT_TRUE(value.has_value()) << source;
    return value ? value_to_json(*value) : nlohmann::json();
}

// A run that defines x, and x's expected JSON form.
struct JsonCase {
    const char* source;
    const char* expected;
};

// A run expected to fail: the diagnostic's code and message.
struct Failure {
    const char* source;
    const char* code;
    const char* message;
};

inline void expect_failure(const Failure& c) {
    auto run = run_source(c.source);
    ASSERT_TRUE(run.error) << c.source;
    EXPECT_EQ(run.error->code, c.code) << c.source << ": " << run.error->message;
    EXPECT_EQ(run.error->message, c.message) << c.source;
}

} // namespace quivane::core::testing
