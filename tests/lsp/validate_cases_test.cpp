// The editor says what `validate` says: every command-line case that runs `validate` on one document and
// expects one diagnostic is run through the server's checks (the static checks of the text, then the
// evaluation merged in, as a Chinese session publishes them), and the published list must hold that
// diagnostic with its code, line, column and message.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command_line.hpp"
#include "core/parser/line_index.hpp"
#include "language/lsp/evaluation.hpp"
#include "language/lsp/publishing.hpp"

using namespace quivane::language;
namespace fs = std::filesystem;

namespace validate_cases_test {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ValidateCase {
    fs::path document;
    int line = 0;
    int column = 0;
    std::string code;
    std::string message;
};

// The cases of the form the test can replay: `validate {qui}` with status 1, no prepared files, extra
// environment or fixtures, and one diagnostic of the document itself on standard error.
std::vector<ValidateCase> validate_cases() {
    std::vector<ValidateCase> out;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(QUIVANE_SOURCE_DIR) / "tests/cases")) {
        if (entry.path().extension() != ".case")
            continue;
        std::istringstream lines(read_file(entry.path()));
        std::string line;
        bool validate = false, failing = false, plain = true, in_stderr = false;
        std::vector<std::string> stderr_lines;
        while (std::getline(lines, line)) {
            if (line.starts_with("---"))
                in_stderr = line == "--- stderr";
            else if (in_stderr)
                stderr_lines.push_back(line);
            else if (line == "args: validate {qui}")
                validate = true;
            else if (line == "status: 1")
                failing = true;
            else if (line.starts_with("write:") || line.starts_with("env:") || line.starts_with("fixture:"))
                plain = false;
        }
        if (!validate || !failing || !plain || stderr_lines.size() != 1)
            continue;
        // "{path}:LINE:COLUMN: CODE: MESSAGE"
        const std::string& d = stderr_lines[0];
        if (!d.starts_with("{path}:"))
            continue;
        std::size_t line_end = d.find(':', 7);
        std::size_t column_end = line_end == std::string::npos ? line_end : d.find(':', line_end + 1);
        std::size_t code_end = column_end == std::string::npos ? column_end : d.find(": ", column_end + 2);
        if (code_end == std::string::npos)
            continue;
        fs::path document = entry.path();
        document.replace_extension(".qui");
        out.push_back({document, std::stoi(d.substr(7, line_end - 7)),
                       std::stoi(d.substr(line_end + 1, column_end - line_end - 1)),
                       d.substr(column_end + 2, code_end - column_end - 2), d.substr(code_end + 2)});
    }
    return out;
}

TEST(ValidateCases, TheServerPublishesWhatValidateSays) {
    ::setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
    const quivane::core::Services services = quivane::cli::load_services();
    std::vector<ValidateCase> cases = validate_cases();
    ASSERT_GT(cases.size(), 100u);
    std::size_t matched = 0;
    for (const ValidateCase& c : cases) {
        const std::string path = fs::canonical(c.document).string();
        const std::string text = read_file(path);
        const std::string uri = "file://" + path;
        std::string message = c.message;
        if (std::size_t dir = message.find("{dir}"); dir != std::string::npos)
            message.replace(dir, 5, fs::path(path).parent_path().string());
        ServerContext context;
        context.locale = "zh-CN";
        store_document(context, uri, text);
        DocumentProblems problems = document_problems(context, uri, kMaxPublishedDiagnostics);
        quivane::core::LineIndex lines(text);
        if (problems.tree) {
            if (auto diagnostic = evaluate_document_text(path, text, services))
                merge_evaluation_record(problems.records, evaluation_record(*diagnostic, path, text), lines,
                                        false);
        }
        bool found = false;
        for (const auto& record : problems.records) {
            quivane::core::Loc at = lines.at(json_count_member(record, "from"));
            if (record.value("code", "") == c.code && record.value("message", "") == message &&
                static_cast<int>(at.line) == c.line && static_cast<int>(at.column) == c.column)
                found = true;
        }
        EXPECT_TRUE(found) << c.document.string() << ": " << c.line << ":" << c.column << " " << c.code << " "
                           << c.message << "\n  published: " << problems.records.dump().substr(0, 600);
        matched += found ? 1 : 0;
    }
    EXPECT_EQ(matched, cases.size());
}

} // namespace validate_cases_test
