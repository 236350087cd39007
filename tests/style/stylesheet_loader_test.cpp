/*
 * Loads style sheets and their imports from in-memory stores and checks the order, scope and
 * origin of the resulting rules. The loader appends to the caller's vector, so tests that reuse
 * one either clear it or count on the earlier rules still being there. Paths are resolved against
 * the file that names them, first the document and then each importing sheet. Failures stop the
 * load and are placed at the statement that caused them, and the last tests cover the limits on
 * depth and on the number of imports.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/style/stylesheet_loader.hpp"

using namespace quivane::core;

namespace {

// Keys must be the full resolved paths, such as "/doc/a.qcss", because lookups use the path after
// it has been joined with the importing file's directory.
ResourceStore store(std::initializer_list<std::pair<const std::string, std::string>> files) {
    ResourceStore s;
    s.allow_filesystem = false;
    for (const auto& [k, v] : files)
        s.files.emplace(k, v);
    return s;
}

std::vector<std::string> selectors(const std::vector<StyleRule>& rules) {
    std::vector<std::string> out;
    for (const auto& r : rules)
        out.push_back(r.selector);
    return out;
}

// The document path gives the base directory, so "main.qcss" is looked up as "/doc/main.qcss". The
// location is where a failure to read the top sheet itself is reported.
Status load_file(std::vector<StyleRule>& rules, const ResourceStore& s, const std::string& path) {
    return load_canvas_stylesheets(rules, s, {path}, "/doc/main.qui", Loc{3, 5, 20});
}

} // namespace

TEST(StylesheetLoader, ImportsComeFirstDepthFirst) {
    auto s = store({
        {"/doc/main.qcss", "main {} @import 'a.qcss'; @import sub/b.qcss; tail {}"},
        {"/doc/a.qcss", "@import c.qcss; a {}"},
        {"/doc/sub/b.qcss", "@import ../c.qcss; b {}"},
        {"/doc/c.qcss", "c {}"},
    });
    std::vector<StyleRule> rules;
    ASSERT_TRUE(load_file(rules, s, "main.qcss").ok());
    // Imports go before the sheet's own rules even though main {} is written first. c appears
    // twice because a and b both import it: a repeated import is not a cycle and is not merged, so
    // its rules take effect again at the later place.
    EXPECT_EQ(selectors(rules), (std::vector<std::string>{"c", "a", "c", "b", "main", "tail"}));
    for (const auto& r : rules)
        EXPECT_FALSE(r.scope_file.has_value());
}

TEST(StylesheetLoader, StyleBlockScopeReachesImports) {
    auto s = store({{"/doc/x.qcss", "x { fill: red }"}});
    // A rule already in the vector shows that loading appends and leaves what is there untouched,
    // including its missing scope.
    std::vector<StyleRule> rules{StyleRule{"earlier", {}, std::nullopt, 1}};
    auto st = load_stylesheet(rules, s, "@import 'x.qcss';\nown {}", "/doc/main.qui", Loc{4, 8, 50},
                              std::string("/doc/main.qui"), {});
    ASSERT_TRUE(st.ok());
    ASSERT_EQ(selectors(rules), (std::vector<std::string>{"earlier", "x", "own"}));
    EXPECT_EQ(rules[1].scope_file, std::optional<std::string>("/doc/main.qui"));
    EXPECT_EQ(rules[1].declarations[0].file, "/doc/x.qcss");
    EXPECT_EQ(rules[1].declarations[0].loc, (Loc{1, 5, 4}));
    EXPECT_EQ(rules[2].scope_file, std::optional<std::string>("/doc/main.qui"));
}

TEST(StylesheetLoader, Cycles) {
    auto s = store({
        {"/doc/self.qcss", "a {}\n @import './self.qcss';"},
        {"/doc/a.qcss", "@import b.qcss;"},
        {"/doc/b.qcss", "b {}\n\n@import a.qcss;"},
    });
    std::vector<StyleRule> rules;
    // "./self.qcss" must be normalised before it is compared with the sheets being loaded, or this
    // loop would go unnoticed until the depth limit.
    auto st = load_file(rules, s, "self.qcss");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(format_diagnostic(st.error()), "/doc/self.qcss:2:2: E_QCSS: 样式导入循环");

    st = load_file(rules, s, "a.qcss");
    ASSERT_FALSE(st.ok());
    // The error belongs to the import that closes the loop, in b.qcss, not to the one in a.qcss
    // that opened it.
    EXPECT_EQ(format_diagnostic(st.error()), "/doc/b.qcss:3:1: E_QCSS: 样式导入循环");
}

TEST(StylesheetLoader, FailuresKeepEarlierRules) {
    auto s = store({
        {"/doc/main.qcss", "@import ok.qcss; @import bad.qcss; @import gone.qcss;"},
        {"/doc/ok.qcss", "ok {}"},
        {"/doc/bad.qcss", "\n  bad { width: 1mm }"},
    });
    std::vector<StyleRule> rules;
    auto st = load_file(rules, s, "main.qcss");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(format_diagnostic(st.error()),
              "/doc/bad.qcss:2:9: E_QCSS: 不支持属性 width；尺寸和定位在 .qui 中设置");
    // ok.qcss had finished before bad.qcss failed, so its rule stays. gone.qcss is never reached,
    // otherwise its missing file could be reported instead.
    EXPECT_EQ(selectors(rules), (std::vector<std::string>{"ok"}));

    rules.clear();
    st = load_canvas_stylesheets(rules, s, {"ok.qcss", "missing.qcss", "ok.qcss"}, "/doc/main.qui",
                                 Loc{3, 5, 20});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(format_diagnostic(st.error()), "/doc/main.qui:3:5: E_ASSET: 无法读取资源：/doc/missing.qcss");
    // One "ok" and not two: the list stops at the missing sheet, so the third entry is not loaded.
    EXPECT_EQ(selectors(rules), (std::vector<std::string>{"ok"}));

    auto s2 = store({{"/doc/m.qcss", "\n @import nope.qcss;"}});
    st = load_file(rules, s2, "m.qcss");
    ASSERT_FALSE(st.ok());
    // A missing import is placed at the import statement, whereas a missing top sheet, as above,
    // is placed in the document.
    EXPECT_EQ(format_diagnostic(st.error()), "/doc/m.qcss:2:2: E_ASSET: 无法读取资源：/doc/nope.qcss");
}

TEST(StylesheetLoader, InvalidBytesBecomeReplacementCharacters) {
    auto s = store({{"/doc/m.qcss", "a { font-family: \"x\xff\xe2\x82\" }\n b { y: 1 }"}});
    std::vector<StyleRule> rules;
    auto st = load_file(rules, s, "m.qcss");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().loc.line, 2u);

    // A stray byte gives one replacement character and so does a cut-off sequence as a whole. The
    // encoded surrogate below gives three, one for each byte, since its second byte is already
    // invalid after the first.
    EXPECT_EQ(decode_utf8_lossy("a\xff\xe2\x82z"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");
    EXPECT_EQ(decode_utf8_lossy("\xf0\x9f\x98"), "\xEF\xBF\xBD");
    EXPECT_EQ(decode_utf8_lossy("\xed\xa0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(decode_utf8_lossy("ok 图"), "ok 图");
}

TEST(StylesheetLoader, LongImportChainsAreBounded) {
    ResourceStore s;
    s.allow_filesystem = false;
    // Sheet 199 imports a sheet that does not exist, so getting the nesting error also shows that
    // the limit of 128 stopped the chain before its end.
    for (int i = 0; i < 200; ++i) {
        s.files.emplace("/d/" + std::to_string(i) + ".qcss", "@import " + std::to_string(i + 1) + ".qcss;");
    }
    std::vector<StyleRule> rules;
    auto st = load_canvas_stylesheets(rules, s, {"0.qcss"}, "/d/m.qui", Loc{});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message, "样式导入嵌套超过 128 层");

    // Each sheet imports the next one twice: the number of loads doubles at each level.
    ResourceStore twice;
    twice.allow_filesystem = false;
    // Only 31 sheets are nested, so the depth limit does not apply. Without a limit on the total,
    // the last sheet would be loaded 2 to the power of 30 times.
    for (int i = 0; i < 30; ++i) {
        std::string next = std::to_string(i + 1) + ".qcss";
        twice.files.emplace("/d/" + std::to_string(i) + ".qcss",
                            "@import " + next + "; @import " + next + ";");
    }
    twice.files.emplace("/d/30.qcss", "x {}");
    rules.clear();
    st = load_canvas_stylesheets(rules, twice, {"0.qcss"}, "/d/m.qui", Loc{});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message, "样式导入超过 1000 次");
}

TEST(StylesheetLoader, CanvasOptionValues) {
    auto s = store({{"/doc/a.qcss", "a {}"}, {"/doc/b.qcss", "b {}"}, {"/doc/3.qcss", "three {}"}});
    std::vector<StyleRule> rules;
    ASSERT_TRUE(load_canvas_stylesheets(rules, s, Value::list({Value::text("b.qcss"), Value::text("a.qcss")}),
                                        "/doc/main.qui", Loc{})
                    .ok());
    ASSERT_TRUE(load_canvas_stylesheets(rules, s, Value::text("./a.qcss"), "/doc/main.qui", Loc{}).ok());
    EXPECT_EQ(selectors(rules), (std::vector<std::string>{"b", "a", "a"}));
    // A number is turned into the path "3" and no extension is added, so "/doc/3.qcss" in the
    // store does not match.
    auto st = load_canvas_stylesheets(rules, s, Value::number(3), "/doc/main.qui", Loc{2, 2, 9});
    EXPECT_EQ(format_diagnostic(st.error()), "/doc/main.qui:2:2: E_ASSET: 无法读取资源：/doc/3");
}
