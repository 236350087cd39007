// Loading entry documents from files, and modules with their cache and cycle detection.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/engine/loading.hpp"
#include "core/scene/scene_services.hpp"
#include "interpreter_support.hpp"

namespace quivane::core {
namespace {

using testing::run_source;
using testing::TempDir;

// Checks which diagnostic, file and position come back when entry documents and imported modules
// fail to load, and how modules run, export and scope their styles. The Loading tests go through
// this helper, which evaluates a real file; if loading unexpectedly succeeds it records a failure
// and returns a default Diagnostic, so error() is not called on a good result. The Modules tests
// hand the importer's text straight to run_source, with the path of an empty main.qui beside the
// modules so that their relative names resolve there.
Diagnostic load_error(const std::string& path) {
    auto loaded = evaluate_document_file(path, quivane::core::scene_services());
    EXPECT_FALSE(loaded.ok()) << path;
    return loaded.ok() ? Diagnostic{} : loaded.error();
}

TEST(Loading, AcceptanceCases) {
    TempDir dir;
    struct Case {
        const char* text;
        const char* code;
        const char* message;
        std::size_t line, column;
    } cases[] = {
        {"x = 1mm + 90deg", "E_UNIT", "运算维度不匹配：长度 1mm 与角度 90deg", 1, 9},
        {"while true { }", "E_LIMIT", "循环次数超过 10,000", 1, 1},
        {"function f() { return f() }\nx = f()", "E_LIMIT", "函数调用深度超过 64", 1, 23},
        {"", "E_CANVAS", "入口文件需要一个 canvas", 1, 1},
        {"# only a comment\nx = 1", "E_CANVAS", "入口文件需要一个 canvas", 1, 1},
        {"x = 1\nbreak", "E_STATEMENT", "入口顶层不能使用 return、break 或 continue", 1, 1},
        {"x = (", "E_SYNTAX", "Expected expression, found ", 1, 6},
    };
    for (const auto& c : cases) {
        std::string path = dir.write("doc.qui", c.text);
        Diagnostic error = load_error(path);
        EXPECT_EQ(error.code, c.code) << c.text;
        EXPECT_EQ(error.message, c.message) << c.text;
        EXPECT_EQ(error.file, path) << c.text;
        EXPECT_EQ(error.loc.line, c.line) << c.text;
        EXPECT_EQ(error.loc.column, c.column) << c.text;
    }
}

TEST(Loading, MissingFileReportsThePathAsTyped) {
    Diagnostic error = load_error("no/such/dir/missing.qui");
    EXPECT_EQ(error.code, "E_ASSET");
    EXPECT_EQ(error.file, "no/such/dir/missing.qui");
    // A file that does not exist is reported at 1:1, unlike content that cannot be read, which
    // gets 0:0.
    EXPECT_EQ(error.loc, (Loc{1, 1, 0}));
    EXPECT_FALSE(error.message.empty());
}

TEST(Loading, UnreadableContentReportsLineZero) {
    TempDir dir;
    // The byte 0xFF never occurs in UTF-8, so decoding fails before there is any text to parse.
    std::string bad = dir.write("bad.qui", std::string("x = \"\xff\""));
    Diagnostic error = load_error(bad);
    EXPECT_EQ(error.code, "E_ASSET");
    EXPECT_EQ(error.message, "stream did not contain valid UTF-8");
    EXPECT_EQ(error.loc, (Loc{0, 0, 0}));

    std::filesystem::create_directory(dir.path() / "folder.qui");
    Diagnostic folder = load_error((dir.path() / "folder.qui").string());
    EXPECT_EQ(folder.code, "E_ASSET");
    EXPECT_EQ(folder.loc, (Loc{0, 0, 0}));
}

TEST(Loading, LaterDiagnosticsNameTheCanonicalPath) {
    TempDir dir;
    std::string path = dir.write("sub/doc.qui", "x = nothing");
    std::filesystem::create_symlink(path, dir.path() / "link.qui");
    std::string relative = std::filesystem::relative(dir.path() / "link.qui").string();
    Diagnostic error = load_error(relative);
    EXPECT_EQ(error.code, "E_NAME");
    // Once the file has been found, diagnostics carry its absolute path although a relative one
    // was passed in. The comparison holds because TempDir canonicalizes its root.
    EXPECT_EQ(error.file, path);
}

TEST(Modules, ExportsAreCopiedAfterTheModuleRan) {
    TempDir dir;
    dir.write("lib/values.qui", R"(
        export x = 1
        x = 2
        hidden = 3
        export function get() { return hidden }
    )");
    std::string main = dir.write("main.qui", "");
    auto run = run_source(R"(import { x, get } from "lib/values.qui" a = x b = get())", main);
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    // x was exported as 1 and then set to 2, and the importer sees 2. get still reaches hidden,
    // which is not exported itself.
    EXPECT_EQ(run.get("a")->as_number().value, 2);
    EXPECT_EQ(run.get("b")->as_number().value, 3);

    auto missing = run_source(R"(import { hidden } from "lib/values.qui")", main);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->code, "E_IMPORT");
    EXPECT_EQ(missing.error->message, "模块没有导出 hidden；可选：get、x");
}

TEST(Modules, AModuleRunsOncePerLoad) {
    TempDir dir;
    dir.write("a.qui", "export v = 1");
    dir.write("b.qui", R"(import { v } from "a.qui" export w = v + 1)");
    std::string main = dir.write("main.qui", "");
    // The baseline is 2 steps: the import statement and the one statement of a.qui. Each
    // run_source call has a fresh interpreter, so nothing cached here reaches the second run.
    auto once = run_source(R"(import { v } from "a.qui")", main);
    auto twice = run_source(
        R"(import { v } from "a.qui" import { v as u } from "a.qui" import { w } from "b.qui")", main);
    ASSERT_FALSE(twice.error) << format_diagnostic(*twice.error);
    // a.qui ran once (1 statement); b.qui ran its 2 statements; the importer ran 3.
    EXPECT_EQ(once.interp->steps, 2u);
    EXPECT_EQ(twice.interp->steps, 6u);
    EXPECT_EQ(twice.interp->modules.size(), 2u);
    EXPECT_EQ(twice.get("w")->as_number().value, 2);
}

TEST(Modules, CyclesAreReportedInTheInnerModule) {
    TempDir dir;
    std::string a = dir.write("a.qui", R"(import { y } from "b.qui" export x = 1)");
    std::string b = dir.write("b.qui", "\n   import { x } from \"a.qui\" export y = 2");
    std::string main = dir.write("main.qui", "");
    auto run = run_source(R"(import { x } from "a.qui")", main);
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->code, "E_IMPORT");
    EXPECT_EQ(run.error->message, "循环导入：" + a);
    EXPECT_EQ(run.error->file, b);
    EXPECT_EQ(run.error->loc.line, 2u);
    EXPECT_EQ(run.error->loc.column, 4u);
    // The switch to a module's path must be undone on failure too.
    EXPECT_EQ(run.interp->current_file, main);
}

TEST(Modules, ErrorsInsideAModuleCarryItsPath) {
    TempDir dir;
    std::string syntax = dir.write("syntax.qui", "x = (");
    std::string runtime = dir.write("runtime.qui", "\nx = 1 + nothing");
    dir.write("latin1.qui", std::string("x = \"\xe9\""));
    std::string main = dir.write("main.qui", "");

    auto bad_syntax = run_source(R"(import { x } from "syntax.qui")", main);
    ASSERT_TRUE(bad_syntax.error);
    EXPECT_EQ(bad_syntax.error->code, "E_SYNTAX");
    EXPECT_EQ(bad_syntax.error->file, syntax);

    auto bad_run = run_source(R"(import { x } from "runtime.qui")", main);
    ASSERT_TRUE(bad_run.error);
    EXPECT_EQ(bad_run.error->file, runtime);
    EXPECT_EQ(bad_run.error->loc.line, 2u);

    auto bad_text = run_source(R"(import { x } from "latin1.qui")", main);
    ASSERT_TRUE(bad_text.error);
    EXPECT_EQ(bad_text.error->message, "模块不是 UTF-8");
    // Text that cannot be decoded is blamed on the importing file, whereas the syntax and runtime
    // errors above belong to the module.
    EXPECT_EQ(bad_text.error->file, main);

    auto missing = run_source(R"(import { x } from "absent.qui")", main);
    ASSERT_TRUE(missing.error);
    EXPECT_EQ(missing.error->code, "E_ASSET");
}

TEST(Modules, TopLevelReturnEndsTheModuleQuietly) {
    TempDir dir;
    dir.write("lib.qui", "export a = 1\nreturn 0\nexport b = 2");
    std::string main = dir.write("main.qui", "");
    auto first = run_source(R"(import { a } from "lib.qui")", main);
    EXPECT_FALSE(first.error);
    // The return stops the module before b is exported, so only a can be imported. In an entry
    // document a top-level return is an error instead.
    auto second = run_source(R"(import { b } from "lib.qui")", main);
    ASSERT_TRUE(second.error);
    EXPECT_EQ(second.error->message, "模块没有导出 b；可选：a");
}

TEST(Modules, StyleBlocksAreScopedToTheirDocument) {
    TempDir dir;
    std::string lib = dir.write("lib.qui", "style { rect { fill: red } } export k = 1");
    std::string main = dir.write("main.qui", "");
    auto run = run_source("style { text { fill: blue } }\nimport { k } from \"lib.qui\"", main);
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    // Rules from both documents share one list, the importer's first because its style block
    // precedes the import. Asserting the size keeps the indexing below in range.
    ASSERT_EQ(run.interp->style_rules.size(), 2u);
    EXPECT_EQ(run.interp->style_rules[0].scope_file, main);
    EXPECT_EQ(run.interp->style_rules[1].scope_file, lib);
}

} // namespace
} // namespace quivane::core
