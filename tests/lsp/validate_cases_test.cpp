// The editor says what `validate` says: every command-line case that runs `validate` on one document and
// expects one diagnostic is run through the server's checks (the static checks of the text, then the
// evaluation merged in, as a Chinese session publishes them), and the published list must hold that
// diagnostic with its code, line, column and message.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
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
            const std::size_t from = json_count_member(record, "from");
            quivane::core::Loc at = lines.at(from);
            // A string literal is underlined from its opening quote, where `validate` points inside it; a
            // record that carries a quick fix stands over the name its fix rewrites, on validate's line.
            const std::size_t quote = text.find_first_of("\"'", from);
            const quivane::core::Loc inside = lines.at(std::min(quote + 1, text.size()));
            const bool literal = quote != std::string::npos && quote <= from + 1 &&
                                 static_cast<int>(inside.line) == c.line &&
                                 static_cast<int>(inside.column) == c.column;
            const bool fixed = record.contains("replacement") && static_cast<int>(at.line) == c.line;
            if (record.value("code", "") == c.code && record.value("message", "") == message &&
                ((static_cast<int>(at.line) == c.line && static_cast<int>(at.column) == c.column) ||
                 literal || fixed))
                found = true;
        }
        EXPECT_TRUE(found) << c.document.string() << ": " << c.line << ":" << c.column << " " << c.code << " "
                           << c.message << "\n  published: " << problems.records.dump().substr(0, 600);
        matched += found ? 1 : 0;
    }
    EXPECT_EQ(matched, cases.size());
}

// A literal argument of the wrong kind (a number with a unit, a string, a list, a boolean) for an option
// of a single kind is published by the static checks alone, before any evaluation, with the code, range
// and message of the failure `validate` ends with.
TEST(ValidateCases, TheChecksPublishValidatesKindFailuresOfLiterals) {
    ::setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
    const quivane::core::Services services = quivane::cli::load_services();
    const std::string head = "c = canvas(size = (100mm, 80mm))\n";
    const std::vector<std::string> bodies = {
        // Named arguments: each kind of literal against each kind of option.
        "c.add(rect(size = (10mm, 5mm), border_opacity = 2mm))",
        "c.add(rect(size = (10mm, 5mm), border_width = 30deg))",
        "c.add(rect(size = (10mm, 5mm), border_width = 1rad))",
        "c.add(rect(size = (10mm, 5mm), border_width = \"x\"))",
        "c.add(rect(size = (10mm, 5mm), border_width = r\"x\"))",
        "c.add(rect(size = (10mm, 5mm), border_width = true))",
        "c.add(rect(size = (10mm, 5mm), border_opacity = -2mm))",
        "c.add(rect(size = (10mm, 5mm)), rotation = 3mm)",
        "c.add(rect(size = (10mm, 5mm)), rotation = [1, [2, \"x\"]])",
        "c.add(star(points = true, outer_radius = 5mm, inner_radius = 2mm))",
        "a = arc(radius = 5mm, start = 5mm, end = 90deg)",
        "m = move_to(1mm, 2mm, x = 3deg)",
        // Running checks the names in their order: the first of two faults by name, not by place.
        "c.add(rect(size = (10mm, 5mm), border_width = 30deg, border_opacity = 3mm))",
        // Options of the plot family fail with the family's own code.
        "x = axis(range = [0, 1], reverse = 1)",
        "p = plot(size = (80, 60))\np.line(x = [1, 2], y = [1, 2], closed = \"yes\")",
        // Positional arguments: at the value, or at the call for the built-ins bound as a whole.
        "x = rgb(10mm, 0, 0)",
        "x = hsv(10mm, 0.5, 0.5)",
        "m = move_to(5deg, 1mm)",
        "e = enumerate([1, 2], true)",
        "n = cmap_names(\"sequential\", 1)",
        "cm = cmap(\"viridis\")\ns = cm.sample(1mm)",
    };
    const fs::path folder = fs::temp_directory_path();
    const std::string path = (folder / "quivane-kinds.qui").string();
    const std::string uri = "file://" + path;
    for (const std::string& body : bodies) {
        const std::string text = head + body + "\n";
        std::optional<quivane::core::Diagnostic> failure = evaluate_document_text(path, text, services);
        ASSERT_TRUE(failure) << body;
        ASSERT_TRUE(failure->code == "E_UNIT" || failure->code == "E_TYPE" || failure->code == "E_PLOT")
            << body << ": " << failure->code << " " << failure->message;
        const nlohmann::json expected = evaluation_record(*failure, path, text);
        ServerContext context;
        context.locale = "zh-CN";
        store_document(context, uri, text);
        DocumentProblems problems = document_problems(context, uri, kMaxPublishedDiagnostics);
        ASSERT_EQ(problems.records.size(), 1u) << body << "\n  published: " << problems.records.dump();
        const nlohmann::json& record = problems.records[0];
        for (const char* key : {"code", "from", "to", "message"})
            EXPECT_EQ(record[key], expected[key]) << body << ": " << key;
    }
}

// A wrong word (an option's word, an anchor, a head's shape, a plot's method) is one mistake: the static
// checks publish it with the code and message `validate` ends with (its English words in an English
// session, with the same details), over the whole token where `validate` points, and the evaluation's
// record then replaces it instead of standing beside it: merged in, the list is the static one unchanged.
TEST(ValidateCases, AWrongWordIsOneDiagnostic) {
    ::setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
    const quivane::core::Services services = quivane::cli::load_services();
    const std::string canvas = "c = canvas(size = (100mm, 80mm))\n";
    struct Case {
        std::string text;
        std::string english; // the English message
    };
    const std::vector<Case> cases = {
        {canvas + "h = head(shape = \"arow\")\nc.add(line(length = 10mm, angle = 0deg, end_head = h))",
         "Unknown head shape \"arow\"; choices: triangle, open, stealth, diamond, dot, bar"},
        {"c = canvas(size = (100mm, 80mm), unit = \"furlong\")",
         "Invalid unit \"furlong\"; choices: mm, cm, in, inch, pt, px"},
        {canvas + "c.add(rect(size = (10mm, 5mm)), anchor = \"centre\")",
         "Unknown anchor \"centre\", did you mean \"center\"? Choices: top_left, top_center, top_right, "
         "middle_left, center, middle_right, bottom_left, bottom_center, bottom_right"},
        {canvas + "t = text(content = \"a\", align = \"lefft\")",
         "Invalid align \"lefft\", did you mean \"left\"? Choices: left, center, right, justify"},
        {canvas + "p = plot(size = (50mm, 40mm))\np.scater(x = [1, 2], y = [3, 4])",
         "Unknown constructor plot.scater: plot has no method scater, did you mean \"scatter\"?"},
        {canvas + "q = plot(size = (50mm, 40mm), projection = \"polr\")",
         "projection must be cartesian/polar/radar, got \"polr\", did you mean \"polar\"?"},
        // a path's cap, read with its heads
        {canvas + "c.add(line(length = 10mm, angle = 0deg, start_cap = \"flat\"))",
         "Invalid start_cap \"flat\"; choices: butt, round, square"},
        {canvas + "c.add(path(commands = [move_to(0mm, 0mm), line_to(5mm, 5mm)], end_cap = \"rond\"))",
         "Invalid end_cap \"rond\", did you mean \"round\"? Choices: butt, round, square"},
        // a plot's words that the catalogue lists beside other kinds of value
        {canvas + "p = plot(size = (50mm, 40mm))\np.bar(x = [1, 2], y = [3, 4], orientation = \"sideways\")",
         "orientation must be vertical/horizontal, got \"sideways\""},
        {canvas + "p = plot(size = (50mm, 40mm))\np.heatmap(z = [[1, 2], [3, 4]], origin = \"top\")",
         "origin must be lower/upper, got \"top\""},
        {canvas + "p = plot(size = (50mm, 40mm))\np.line(x = [1, 2], y = [3, 4], label = \"a\")\n"
                  "p.legend(position = \"middle\")",
         "position must be top_left/top_center/top_right/middle_left/center/middle_right/bottom_left/"
         "bottom_center/bottom_right, got \"middle\", did you mean \"middle_left\"?"},
        // a statement that calls a canvas's method other than add or fuse: the statement is refused
        {canvas + "c.addd(rect(size = (10mm, 5mm)))",
         "A statement on its own may only call add/fuse of a container or a layer or decoration method of "
         "a plot (such as p.line(...), p.legend(...)), did you mean \"add\"?"},
    };
    const fs::path folder = fs::temp_directory_path();
    const std::string path = (folder / "quivane-words.qui").string();
    const std::string uri = "file://" + path;
    for (const Case& c : cases) {
        std::optional<quivane::core::Diagnostic> failure = evaluate_document_text(path, c.text, services);
        ASSERT_TRUE(failure) << c.text;
        const nlohmann::json evaluated = evaluation_record(*failure, path, c.text);
        quivane::core::LineIndex lines(c.text);
        for (const bool english : {false, true}) {
            ServerContext context;
            context.locale = english ? "en" : "zh-CN";
            store_document(context, uri, c.text);
            DocumentProblems problems = document_problems(context, uri, kMaxPublishedDiagnostics);
            ASSERT_EQ(problems.records.size(), 1u) << c.text << "\n  published: " << problems.records.dump();
            const nlohmann::json& record = problems.records[0];
            EXPECT_EQ(record["code"], failure->code) << c.text;
            EXPECT_EQ(record["message"], english ? c.english : failure->message) << c.text;
            // The whole token where `validate` points.
            const std::size_t from = json_count_member(record, "from"), to = json_count_member(record, "to");
            const std::size_t at = json_count_member(evaluated, "from");
            EXPECT_TRUE(from <= at && at < to) << c.text << ": " << record.dump() << " " << evaluated.dump();
            nlohmann::json merged = problems.records;
            merge_evaluation_record(merged, evaluated, lines, english);
            EXPECT_EQ(merged, problems.records) << c.text << (english ? " (English)" : "");
        }
    }
}

// A colour that does not read is one mistake wherever it stands: the static checks publish it with the code
// running ends with (a plot option's for the constructors of plots and their parts, a colour's for shapes and
// plot methods), so the evaluation's record joins it instead of standing beside it under another code.
TEST(ValidateCases, AColourThatDoesNotReadIsOneDiagnostic) {
    ::setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
    const quivane::core::Services services = quivane::cli::load_services();
    const std::string canvas = "c = canvas(size = (100mm, 80mm))\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"r = rect(size = (10mm, 5mm), fill = \"blau\")", "E_COLOR"},
        {"p = plot(size = (50mm, 40mm), color = \"blau\")", "E_PLOT"},
        {"a = axis(range = (0, 10), color = \"blau\")", "E_PLOT"},
        {"l = legend(layers = [], background = \"blau\")", "E_PLOT"},
        {"p = plot(size = (50mm, 40mm))\np.line(x = [1, 2], y = [1, 2], color = \"blau\")", "E_COLOR"},
        {"p = plot(size = (50mm, 40mm))\nl = p.line(x = [1, 2], y = [1, 2])\np.legend(background = \"blau\")",
         "E_COLOR"},
    };
    const std::string path = (fs::temp_directory_path() / "quivane-colours.qui").string();
    const std::string uri = "file://" + path;
    for (const auto& [body, code] : cases) {
        const std::string text = canvas + body + "\n";
        std::optional<quivane::core::Diagnostic> failure = evaluate_document_text(path, text, services);
        ASSERT_TRUE(failure) << body;
        EXPECT_EQ(failure->code, code) << body << ": " << failure->message;
        ServerContext context;
        context.locale = "zh-CN";
        store_document(context, uri, text);
        DocumentProblems problems = document_problems(context, uri, kMaxPublishedDiagnostics);
        ASSERT_EQ(problems.records.size(), 1u) << body << "\n  published: " << problems.records.dump();
        EXPECT_EQ(problems.records[0]["code"], code) << body;
        nlohmann::json merged = problems.records;
        merge_evaluation_record(merged, evaluation_record(*failure, path, text),
                                quivane::core::LineIndex(text), false);
        EXPECT_EQ(merged.size(), 1u) << body << "\n  merged: " << merged.dump();
    }
}

// A stylesheet open on its own shows the value running a figure that uses it refuses: a colour, a paint, a
// length, a word or a shorthand's piece, with the code, message and place of `validate`'s refusal.
TEST(ValidateCases, AStylesheetValueIsRefusedAsRunningRefusesIt) {
    ::setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
    const quivane::core::Services services = quivane::cli::load_services();
    const std::vector<std::string> declarations = {
        "fill: notapaint;",    "border-color: #12;",     "fill: linear-gradient(red, notacolour);",
        "border-style: wavy;", "border: 1pt solid #zz;", "border-width: 3 parsecs;",
    };
    const fs::path folder = fs::temp_directory_path() / "quivane-sheet-values";
    fs::create_directories(folder);
    const std::string sheet_path = (folder / "s.qcss").string();
    const std::string path = (folder / "a.qui").string();
    const std::string text = "c = canvas(size = (100mm, 80mm), stylesheet = \"s.qcss\")\n"
                             "c.add(rect(size = (10mm, 5mm), class = \"a\"))\n";
    for (const std::string& declaration : declarations) {
        const std::string sheet = "rect { opacity: 1; }\n.a { " + declaration + " }\n";
        std::ofstream(sheet_path, std::ios::binary | std::ios::trunc) << sheet;
        std::optional<quivane::core::Diagnostic> failure = evaluate_document_text(path, text, services);
        ASSERT_TRUE(failure) << declaration;
        ServerContext context;
        context.locale = "zh-CN";
        store_document(context, "file://" + sheet_path, sheet);
        const nlohmann::json problems = document_diagnostics(context, "file://" + sheet_path);
        ASSERT_EQ(problems.size(), 1u) << declaration << ": " << failure->message;
        EXPECT_EQ(problems[0]["code"], failure->code) << declaration;
        EXPECT_EQ(problems[0]["message"], failure->message) << declaration;
        EXPECT_EQ(problems[0]["from"], failure->loc.offset) << declaration;
    }
    fs::remove_all(folder);
}

// A diagnostic that carries a quick fix keeps it, with its range on the name the fix rewrites, once the
// evaluation's record of the same mistake (which running places elsewhere and which knows no fix) is merged
// in: the list is unchanged, so no second publication takes the fix away.
TEST(ValidateCases, AQuickFixOutlivesTheEvaluation) {
    ::setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
    const quivane::core::Services services = quivane::cli::load_services();
    const std::string canvas = "c = canvas(size = (100mm, 80mm))\n";
    struct Case {
        std::string body;
        std::string fixed; // the text the fix writes over its range
        std::string named; // the text of that range
    };
    const std::vector<Case> cases = {
        {"c.add(rect(width = (10mm, 5mm), fill = \"#ff0000\"))", "size", "width"},
        {"c.add(text(\"a\", font = \"DejaVu Sans\"))", "font_family", "font"},
        {"c.add(arrow((0mm, 0mm), (10mm, 10mm)))", "", "arrow((0mm, 0mm), (10mm, 10mm))"},
    };
    const std::string path = (fs::temp_directory_path() / "quivane-fixes.qui").string();
    const std::string uri = "file://" + path;
    for (const Case& c : cases) {
        const std::string text = canvas + c.body + "\n";
        std::optional<quivane::core::Diagnostic> failure = evaluate_document_text(path, text, services);
        ASSERT_TRUE(failure) << c.body;
        for (const bool english : {false, true}) {
            ServerContext context;
            context.locale = english ? "en" : "zh-CN";
            store_document(context, uri, text);
            DocumentProblems problems = document_problems(context, uri, kMaxPublishedDiagnostics);
            ASSERT_EQ(problems.records.size(), 1u) << c.body << "\n  published: " << problems.records.dump();
            const nlohmann::json& record = problems.records[0];
            ASSERT_TRUE(record.contains("replacement")) << c.body << ": " << record.dump();
            const std::size_t from = json_count_member(record, "from"), to = json_count_member(record, "to");
            EXPECT_EQ(text.substr(from, to - from), c.named) << c.body;
            if (!c.fixed.empty())
                EXPECT_EQ(record["replacement"], c.fixed) << c.body;
            EXPECT_EQ(record["code"], failure->code) << c.body;
            // Merged in: one record still, over the same range with the same fix, in running's words in a
            // Chinese session; an English one keeps its own words, and then nothing changes at all.
            nlohmann::json merged = problems.records;
            const bool changed = merge_evaluation_record(merged, evaluation_record(*failure, path, text),
                                                         quivane::core::LineIndex(text), english);
            ASSERT_EQ(merged.size(), 1u) << c.body << "\n  merged: " << merged.dump();
            EXPECT_EQ(merged[0]["from"], record["from"]) << c.body;
            EXPECT_EQ(merged[0]["to"], record["to"]) << c.body;
            EXPECT_EQ(merged[0]["replacement"], record["replacement"]) << c.body;
            EXPECT_EQ(merged[0]["message"], english ? record["message"] : nlohmann::json(failure->message))
                << c.body;
            if (english)
                EXPECT_FALSE(changed) << c.body;
        }
    }
}

// A string value that running refuses is underlined whole, quotes included, by the static checks and by
// the evaluation's record alike, and the two are one diagnostic.
TEST(ValidateCases, AStringValueIsUnderlinedWithItsQuotes) {
    ::setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
    const quivane::core::Services services = quivane::cli::load_services();
    const std::string canvas = "c = canvas(size = (100mm, 80mm))\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"c.add(rect(size = (10mm, 5mm)), anchor = \"centre\")", "\"centre\""},
        {"c.add(rect(size = (10mm, 5mm), border_width = \"x\"))", "\"x\""},
        {"c.add(rect(size = (10mm, 5mm), border_width = r\"x\"))", "r\"x\""},
        {"c.add(rect(size = (10mm, 5mm), border_style = 'wavy'))", "'wavy'"},
    };
    const std::string path = (fs::temp_directory_path() / "quivane-literals.qui").string();
    const std::string uri = "file://" + path;
    for (const auto& [body, literal] : cases) {
        const std::string text = canvas + body + "\n";
        const std::size_t at = text.rfind(literal);
        std::optional<quivane::core::Diagnostic> failure = evaluate_document_text(path, text, services);
        ASSERT_TRUE(failure) << body;
        const nlohmann::json evaluated = evaluation_record(*failure, path, text);
        EXPECT_EQ(json_count_member(evaluated, "from"), at) << body << ": " << evaluated.dump();
        EXPECT_EQ(json_count_member(evaluated, "to"), at + literal.size())
            << body << ": " << evaluated.dump();
        ServerContext context;
        context.locale = "zh-CN";
        store_document(context, uri, text);
        DocumentProblems problems = document_problems(context, uri, kMaxPublishedDiagnostics);
        ASSERT_EQ(problems.records.size(), 1u) << body << "\n  published: " << problems.records.dump();
        EXPECT_EQ(json_count_member(problems.records[0], "from"), at) << body;
        EXPECT_EQ(json_count_member(problems.records[0], "to"), at + literal.size()) << body;
        nlohmann::json merged = problems.records;
        merge_evaluation_record(merged, evaluated, quivane::core::LineIndex(text), false);
        EXPECT_EQ(merged.size(), 1u) << body << "\n  merged: " << merged.dump();
    }
}

} // namespace validate_cases_test
