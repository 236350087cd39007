// Value checks of drawing built-ins at the call, through whole documents: each row is one call that must
// fail with an exact code and message, or one that must pass.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "core/color/color.hpp"
#include "engine/dispatch_support.hpp"

namespace quivane::core::testing {
namespace {

// One table entry. The message and column are compared only when code is set, so passing rows
// leave the message empty. The default column 5 is where the call begins in "x = head(...)", after
// the name, the equals sign and two spaces.
struct Row {
    const char* source;
    const char* code; // null: the call passes
    std::string message;
    std::uint32_t column = 5; // the call, or the argument a check is about
};

void expect_row(const Row& row) {
    auto run = run_source(row.source);
    if (row.code == nullptr) {
        EXPECT_FALSE(run.error) << row.source << ": " << (run.error ? format_diagnostic(*run.error) : "");
        return;
    }
    // Must be an ASSERT: the lines below dereference the error, so a document that wrongly passes
    // has to end this row here. Only this function returns, so expect_rows still goes on to the
    // next row.
    ASSERT_TRUE(run.error) << row.source;
    EXPECT_EQ(run.error->code, row.code) << row.source << ": " << run.error->message;
    EXPECT_EQ(run.error->message, row.message) << row.source;
    EXPECT_EQ(run.error->file, "/work/doc.qui") << row.source;
    EXPECT_EQ(run.error->loc.line, 1u) << row.source;
    EXPECT_EQ(run.error->loc.column, row.column) << row.source;
}

// Takes the rows as an initializer list, so a test can write its table in place. Each check prints
// the row's source, which is how a failing row is found, since the reported line is the same for
// all of them.
void expect_rows(std::initializer_list<Row> rows) {
    for (const Row& row : rows)
        expect_row(row);
}

// Range and unit faults of opacity point at the value: in "x = head(opacity=2)" the 2 is at column
// 18. Faults in size and in the head settings are reported at the call, column 5. When start_head
// and end_head are both wrong, start_head is the one reported.
TEST(ArgumentChecks, HeadsAndLines) {
    expect_rows({
        {"x = head(size=(2mm, 3mm), opacity=0.5)", nullptr, ""},
        {"x = head(size=(0, 2))", "E_STROKE", "头部 size 需要两个正长度"},
        {"x = head(size=(2, \"a\"))", "E_STROKE", "头部 size 需要两个正长度"},
        {"x = head(size=(1, 2, 3))", "E_STROKE", "头部 size 需要两个正长度"},
        {"x = head(opacity=2)", "E_VALUE", "透明度必须在 0–1 之间", 18},
        {"x = head(opacity=1mm)", "E_UNIT", "opacity 需要数值，收到长度 1mm", 18},
        {"x = line(length=10, angle=0, end_head=3)", "E_STROKE", "end_head 需要 head(...) 配置"},
        {"x = line(length=10, angle=0, start_head=\"x\", end_head=3)", "E_STROKE",
         "start_head 需要 head(...) 配置"},
        {"x = line(length=10, angle=0, end_head=head(shape=\"dot\"))", nullptr, ""},
        {"x = path(commands=[move_to(0, 0)], end_head=1)", "E_STROKE", "end_head 需要 head(...) 配置"},
    });
}

// A text value is located one column past its opening quote. In "x = text("hi", font_size=0)" the
// 0 is at column 26, while with "auto" the quote is at 26 and the reported column is 27. A blank
// font name counts as empty, also inside a list, and one blank entry refuses the whole list. A
// weight is a whole number without unit from 100 to 900, or a name such as "bold".
TEST(ArgumentChecks, RequiredArgumentsAndFonts) {
    expect_rows({
        {"x = text(font_size=10)", "E_ARG", "缺少参数 content / spans"},
        {"x = text(spans=[span(\"a\")])", nullptr, ""},
        {"x = text(\"hi\", font_family=\"\")", "E_FONT", "font_family 需要非空名称、路径或字符串列表"},
        {"x = text(\"hi\", font_family=\"  \")", "E_FONT", "font_family 需要非空名称、路径或字符串列表"},
        {"x = text(\"hi\", font_family=[])", "E_FONT", "font_family 需要非空名称、路径或字符串列表"},
        {"x = text(\"hi\", font_family=[\"A\", \" \"])", "E_FONT",
         "font_family 需要非空名称、路径或字符串列表"},
        {"x = text(\"hi\", font_family=3)", "E_FONT", "font_family 需要非空名称、路径或字符串列表"},
        {"x = text(\"hi\", font_family=[\"A\", \"B\"])", nullptr, ""},
        {"x = text(\"hi\", font_weight=400)", nullptr, ""},
        {"x = text(\"hi\", font_weight=\"bold\")", nullptr, ""},
        {"x = text(\"hi\", font_weight=450.5)", "E_FONT", "font_weight 必须为 100–900 整数，收到数值 450.5",
         28},
        {"x = text(\"hi\", font_weight=50)", "E_FONT", "font_weight 必须为 100–900 整数，收到数值 50", 28},
        {"x = text(\"hi\", font_weight=1000)", "E_FONT", "font_weight 必须为 100–900 整数，收到数值 1000",
         28},
        {"x = text(\"hi\", font_weight=400mm)", "E_FONT", "font_weight 必须为 100–900 整数，收到长度 400mm",
         28},
        {"x = text(\"hi\", font_size=0)", "E_VALUE", "font_size 必须为正", 26},
        {"x = text(\"hi\", font_size=-2pt)", "E_VALUE", "font_size 必须为正", 26},
        {"x = text(\"hi\", font_size=\"auto\")", "E_UNIT", "需要有限的物理长度", 27},
        {"x = text(\"hi\", line_height=0)", "E_VALUE", "line_height 必须为正", 28},
        {"x = axis(tick_font_size=0)", "E_PLOT", "tick_font_size 必须为正", 25},
    });
}

// A fault inside a list argument is reported at the outermost list, not at the bad item: for
// size=(10, "abc") the column is 15, the opening parenthesis, and the nested "x" in padding is
// reported at column 31 in the same way. Control characters in a refused text are shown escaped in
// the message.
TEST(ArgumentChecks, CatalogParameters) {
    // The expected message is taken from parse_color itself, so these rows check that the parser's
    // wording reaches the user unchanged, and they keep passing if that wording is edited. Only
    // the code differs by call: E_COLOR for rect, E_PLOT for axis.
    const std::string bad_colour = parse_color("#zz").error();
    expect_rows({
        {"x = rect(size=10mm)", "E_API_MIGRATION",
         "二维尺寸使用 size=(宽,高)，收到长度 10mm；宽高相同时也写两个值，如 size = (10mm, 10mm)", 15},
        {"x = rect(size=(10, 2, 3))", "E_API_MIGRATION", "二维尺寸使用 size=(宽,高)，收到列表", 15},
        {"x = rect(size=(10, \"auto\"))", nullptr, ""},
        {"x = rect(size=(10, \"abc\"))", "E_UNIT", "size 需要有限的物理长度，收到文本 \"abc\"", 15},
        {"x = rect(size=(10, 5deg))", "E_UNIT", "size 需要有限的物理长度，收到角度 5deg", 15},
        {"x = rect(size=(1, 1), border_style=\"wavy\")", "E_ARG",
         "无效 border_style \"wavy\"；可选：none、solid、dashed、dotted、dash_dot、double、triple", 37},
        {"x = rect(size=(1, 1), border_style=\"dashed\")", nullptr, ""},
        // The generic checks leave a plot part's enumerations to the plot option checks, which refuse them.
        {"x = axis(scale=\"cubic\")", "E_PLOT", "未知轴尺度 \"cubic\"；可选：linear、log、symlog", 17},
        // The fill rule is free text in the catalog, but it becomes an SVG attribute: only the two rules.
        {"x = rect(size=(1, 1), fill_rule=\"evenodd\")", nullptr, ""},
        {"x = ring(outer_radius=5, inner_radius=2, fill_rule=\"nonzero\")", nullptr, ""},
        {"x = rect(size=(1, 1), fill_rule=\"a\\u0001b\")", "E_ARG",
         "无效 fill_rule \"a\\u0001b\"；可选：nonzero、evenodd", 34},
        {"x = polygon(points=[(0, 0), (1, 0), (0, 1)], fill_rule=\"EvenOdd\")", "E_ARG",
         "无效 fill_rule \"EvenOdd\"，是否指 \"evenodd\"？可选：nonzero、evenodd", 57},
        {"x = path(commands=[move_to(0, 0)], fill_rule=0)", "E_ARG",
         "无效 fill_rule \"0\"；可选：nonzero、evenodd", 46},
        {"x = rect(size=(1, 1), border_cap=\"a\\u0001b\")", "E_ARG",
         "无效 border_cap \"a\\u0001b\"；可选：butt、round、square", 35},
        {"x = rect(size=(1, 1), fill=\"#zz\")", "E_COLOR", bad_colour, 29},
        {"x = rect(size=(1, 1), fill=rgb(1, 2, 3))", nullptr, ""},
        {"x = rect(size=(1, 1), fill=hatch())", nullptr, ""},
        {"x = rect(size=(1, 1), border_color=5)", "E_COLOR", parse_color("5").error(), 36},
        {"x = axis(color=\"#zz\")", "E_PLOT", bad_colour, 17},
        {"x = rect(size=(1, 1), padding=[1, [2, \"x\"]])", "E_UNIT",
         "padding 需要有限的物理长度，收到文本 \"x\"", 31},
        {"x = rect(size=(1, 1), padding=[1, [2, 3mm]])", nullptr, ""},
    });
}

// The same fault carries a different code depending on the call: E_STROKE for shapes and lines,
// E_PLOT for axis. A width of zero passes and only a negative one fails. A dash list needs an
// even, non-zero number of lengths, all above zero, so the empty list, three items and (1, 0) are
// refused alike. A text opacity fails as E_TYPE rather than as out of range. In the last row
// column 21 is the value of line_width; the border_width value would be at column 38.
TEST(ArgumentChecks, StrokesAndOpacity) {
    expect_rows({
        {"x = rect(size=(1, 1), border_width=0)", nullptr, ""},
        {"x = rect(size=(1, 1), border_width=-0.1)", "E_STROKE", "线宽不能为负", 36},
        {"x = axis(line_width=-0.1)", "E_PLOT", "线宽不能为负", 21},
        {"x = rect(size=(1, 1), border_dash=(1, 2, 3))", "E_STROKE", "dash 需要成对正长度", 35},
        {"x = rect(size=(1, 1), border_dash=[])", "E_STROKE", "dash 需要成对正长度", 35},
        {"x = rect(size=(1, 1), border_dash=(1, 0))", "E_STROKE", "dash 需要成对正长度", 35},
        {"x = rect(size=(1, 1), border_dash=(1, 2))", nullptr, ""},
        {"x = rect(size=(1, 1), border_opacity=1.2)", "E_STROKE", "描边透明度必须在 0–1 之间", 38},
        {"x = rect(size=(1, 1), border_opacity=\"a\")", "E_TYPE", "border_opacity 需要数值，收到文本 \"a\"",
         39},
        {"x = axis(border_opacity=1.2)", "E_PLOT", "描边透明度必须在 0–1 之间", 25},
        {"x = line(length=1, angle=0, line_opacity=-1)", "E_STROKE", "描边透明度必须在 0–1 之间", 42},
        // A miter limit is a multiple of the width, at least 1.
        {"x = rect(size=(1, 1), border_miter_limit=0.5)", "E_STROKE",
         "border_miter_limit 必须不小于 1（尖角长度上限，线宽的倍数，默认 4），收到数值 0.5", 42},
        {"x = line(length=1, angle=0, line_miter_limit=-3)", "E_STROKE",
         "line_miter_limit 必须不小于 1（尖角长度上限，线宽的倍数，默认 4），收到数值 -3", 46},
        {"x = axis(line_miter_limit=0)", "E_PLOT",
         "line_miter_limit 必须不小于 1（尖角长度上限，线宽的倍数，默认 4），收到数值 0", 27},
        {"x = rect(size=(1, 1), border_miter_limit=1)", nullptr, ""},
        // Line strokes are checked before border strokes.
        {"x = axis(line_width=-1, border_width=-1)", "E_PLOT", "线宽不能为负", 21},
    });
}

// A path must open with move_to, and an empty list or an item that is no command fails with the
// same message. Gradient positions may repeat but not fall: 0.5 followed by 0.5 makes a hard edge
// and passes, while 0.7 followed by 0.3 fails. Each stop has two or three items, the third being
// its opacity. Failures here are reported at the call, even when one stop is at fault.
TEST(ArgumentChecks, PathsPlotsAndGradients) {
    expect_rows({
        {"x = path(commands=[line_to(1, 2)])", "E_PATH", "路径必须以 move_to 开始"},
        {"x = path(commands=[])", "E_PATH", "路径必须以 move_to 开始"},
        {"x = path(commands=[1])", "E_PATH", "路径必须以 move_to 开始"},
        {"x = path(commands=[move_to(0, 0), line_to(1, 2)])", nullptr, ""},
        {"x = plot(size=(80, 60), plot_area=(0, 0, 1, 1), margins=(1, 1, 1, 1))", "E_ARG",
         "plot_area 与 margins 不能同时指定"},
        {"x = plot(size=(80, 60), margins=(1, 1, 1, 1))", nullptr, ""},
        {"x = linear_gradient(stops=[(0, \"#f00\"), (0.5, \"#0f0\"), (0.5, \"#00f\"), (1, \"#000\")])",
         nullptr, ""},
        {"x = radial_gradient(stops=[(0, \"#f00\", 0.5), (1, \"#000\")])", nullptr, ""},
        {"x = linear_gradient(stops=[(0, \"#f00\"), (0.7, \"#0f0\"), (0.3, \"#00f\")])", "E_PAINT",
         "色标需要递增的 0–1 位置"},
        {"x = linear_gradient(stops=[(0, \"#f00\"), (1.5, \"#0f0\")])", "E_PAINT", "色标需要递增的 0–1 位置"},
        {"x = linear_gradient(stops=[(-0.1, \"#f00\"), (1, \"#0f0\")])", "E_PAINT",
         "色标需要递增的 0–1 位置"},
        {"x = linear_gradient(stops=[(0, \"#f00\"), [1]])", "E_PAINT", "色标需要位置、颜色和可选透明度"},
        {"x = linear_gradient(stops=[(0, \"#f00\"), (1, \"#000\", 1, 2)])", "E_PAINT",
         "色标需要位置、颜色和可选透明度"},
        {"x = linear_gradient(stops=[(0, \"#f00\")])", "E_PAINT", "渐变至少需要两个色标"},
        {"x = linear_gradient(stops=[(0, \"#f00\"), (1mm, \"#000\")])", "E_UNIT",
         "需要有限的无单位数值，收到长度 1mm"},
        {"x = linear_gradient(stops=[(0, \"#f00\"), (1, \"#zz\")])", "E_COLOR", parse_color("#zz").error()},
    });
}

// A relative image path is resolved against the directory of the document, so the document gets a
// path inside the temporary directory and the message must name the full path there. No drawing is
// asked for: the assignment alone has to fail.
TEST(ArgumentChecks, ImageSourceIsReadAtTheCall) {
    TempDir dir;
    const std::string file = (dir.path() / "doc.qui").string();
    auto run = run_source("x = image(\"missing.png\")", file);
    ASSERT_TRUE(run.error);
    EXPECT_EQ(run.error->code, "E_ASSET");
    EXPECT_EQ(run.error->message,
              "无法读取资源：" + (dir.path() / "missing.png").string() + "（文件不存在）");
    EXPECT_EQ(run.error->file, file);

    // This file exists but does not hold an image. The test fixes only where the failure is
    // reported, the document and the column of the call, and leaves the code and message open.
    dir.write("broken.png", "not an image");
    auto broken = run_source("x = image(\"broken.png\")", file);
    ASSERT_TRUE(broken.error);
    EXPECT_EQ(broken.error->file, file);
    EXPECT_EQ(broken.error->loc.column, 5u);
}

} // namespace
} // namespace quivane::core::testing
