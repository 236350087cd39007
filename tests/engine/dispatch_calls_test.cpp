// Resolution of built-in calls (receivers, plain names, constructors), the canvas, and the methods of
// objects and plots.

#include <cmath>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/engine/api_catalog.hpp"
#include "core/engine/builtins.hpp"
#include "core/engine/object_registration.hpp"
#include "core/engine/services.hpp"
#include "core/model/object.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"
#include "dispatch_support.hpp"

namespace quivane::core {
namespace {

using testing::expect_failure;
using testing::Failure;
using testing::run_source;
using testing::TempDir;

// The fixture has no state of its own because each case is plain data: a source text, the
// diagnostic code and the message expected from it. Three suites instantiate it under different
// prefixes, so a new failure case needs only a new row.
class CallFailures : public ::testing::TestWithParam<Failure> {};

// One body serves the rows of all three suites. The messages are compared as text, so rewording a
// diagnostic in the engine means changing its row here as well.
TEST_P(CallFailures, ReportTheDocumentedDiagnostic) {
    expect_failure(GetParam());
}

// These rows cover how a callee name is resolved and how its arguments are bound. arrow fails
// identically with and without an argument, so the removed name is reported rather than the
// argument list. In the image row the positional "a.png" already fills src, which makes the named
// src a duplicate. In the rgb row two positional values leave b unfilled.
INSTANTIATE_TEST_SUITE_P(
    Resolution, CallFailures,
    ::testing::Values(
        Failure{"x = arrow(1)", "E_API_MIGRATION", "arrow 已移除；使用 line(..., end_head=head(...))"},
        Failure{"x = arrow()", "E_API_MIGRATION", "arrow 已移除；使用 line(..., end_head=head(...))"},
        Failure{"x = outline(width=1)", "E_API_MIGRATION", "outline 已移除，使用 border_* 或 line_*"},
        Failure{"x = foo(1)", "E_CALL", "未知构造器 foo"},
        Failure{"x = nothing.foo()", "E_CALL", "不允许调用 nothing.foo"},
        Failure{"n = 5 x = n.foo()", "E_CALL", "不允许调用 n.foo"},
        Failure{"x = nothing.a.b()", "E_NAME", "未知查询对象"},
        Failure{"r = rect(width=3)", "E_API_MIGRATION", "width 已改为 size"},
        Failure{"r = rect(size=(1, 1), foo=3)", "E_ARG", "rect 不支持参数 foo"},
        Failure{"r = rect(1, 2)", "E_ARG", "rect 位置参数过多：rect 只接受命名参数，如 rect(size = …)"},
        // Parameters are checked in catalog order (size, ..., fill, ..., border_style), not by name.
        Failure{R"(r = rect(size=3, border_style="wavy"))", "E_API_MIGRATION",
                "二维尺寸使用 size=(宽,高)，收到数值 3；宽高相同时也写两个值，如 size = (3, 3)"},
        Failure{R"(r = rect(size=(1, 1), border_style="wavy", fill="nocolor"))", "E_COLOR",
                "颜色须为十六进制或 rgb()/hsv()/oklch()：\"nocolor\""},
        Failure{R"(i = image("a.png", src="b.png"))", "E_ARG", "重复参数 src"},
        Failure{"x = rgb(255, 0)", "E_ARG", "缺少参数 b"}));

// Both sides of the size must be positive after conversion to millimetres. The 1e308 cm row covers
// overflow: multiplying by 10 exceeds the range of a double and gives infinity, which is reported
// with the same message as a zero or negative side.
INSTANTIATE_TEST_SUITE_P(
    Canvas, CallFailures,
    ::testing::Values(Failure{"c = canvas(size=(10, 10)) d = canvas(size=(10, 10))", "E_CANVAS",
                              "只能创建一个画布"},
                      Failure{"c = canvas(size=(0, 10))", "E_LAYOUT", "画布尺寸必须为正"},
                      Failure{"c = canvas(size=(10, -1mm))", "E_LAYOUT", "画布尺寸必须为正"},
                      Failure{"c = canvas(size=(1e308, 1e308), unit=\"cm\")", "E_LAYOUT", "画布尺寸必须为正"},
                      Failure{"c = canvas(size=(10, 10), layout_dpi=0)", "E_UNIT", "无效画布单位或 DPI"},
                      Failure{"c = canvas(size=(10, 10), layout_dpi=-96)", "E_UNIT", "无效画布单位或 DPI"},
                      Failure{"c = canvas(size=(10, 10), stylesheet=\"/nonexistent/a.qcss\")", "E_ASSET",
                              "无法读取资源：/nonexistent/a.qcss（文件不存在）"},
                      Failure{"c = canvas()", "E_ARG", "缺少参数 size"}));

// An unknown method is reported differently by receiver: a rect gives E_NAME with the methods it
// could have meant, while a plot gives E_CALL because its methods are looked up as constructors
// named plot.foo. Known plot methods then check their arguments like constructors do, under the
// dotted name.
INSTANTIATE_TEST_SUITE_P(
    Objects, CallFailures,
    ::testing::Values(
        Failure{"r = rect(size=(1, 1)) x = r.foo()", "E_NAME",
                "对象没有方法 foo；可选：add、fuse、data、axis"},
        Failure{"p = plot(size=(40, 30)) x = p.foo()", "E_CALL", "未知构造器 plot.foo：plot 没有方法 foo"},
        Failure{"p = plot(size=(40, 30)) x = p.line(bar=1)", "E_ARG", "plot.line 不支持参数 bar"},
        Failure{"p = plot(size=(40, 30)) x = p.line([1], [2])", "E_ARG",
                "plot.line 位置参数过多：plot.line 只接受命名参数，如 plot.line(x = …)"}));

// The canvas stores its size in millimetres whatever unit the source uses, while the interpreter
// keeps the chosen unit and DPI. For example, 96 px at 48 DPI is 2 inches, so the width is 50.8.
// In the last row the bare 10 takes the default mm and 2cm becomes 20, so units can be mixed
// within one size.
TEST(Canvas, SetsSizeUnitAndDpi) {
    struct Case {
        const char* source;
        double width, height;
        const char* unit;
        double dpi;
    };
    const Case cases[] = {
        {"c = canvas(size=(80mm, 60mm))", 80, 60, "mm", 96},
        {R"(c = canvas(size=(8, 6), unit="cm"))", 80, 60, "cm", 96},
        {R"(c = canvas(size=(2, 1), unit="in"))", 50.8, 25.4, "in", 96},
        {R"(c = canvas(size=(96, 48), unit="px", layout_dpi=48))", 50.8, 25.4, "px", 48},
        {"c = canvas(size=(10, 2cm))", 10, 20, "mm", 96},
    };
    for (const Case& c : cases) {
        auto run = run_source(c.source);
        ASSERT_FALSE(run.error) << c.source << ": " << format_diagnostic(*run.error);
        // The canvas reference is unset until a canvas call succeeds, so it is asserted before
        // being dereferenced on the next line.
        ASSERT_TRUE(run.interp->canvas) << c.source;
        auto canvas = run.interp->canvas->read();
        EXPECT_EQ(canvas->kind, "canvas");
        EXPECT_NEAR(canvas->width, c.width, 1e-9) << c.source;
        EXPECT_NEAR(canvas->height, c.height, 1e-9) << c.source;
        EXPECT_EQ(run.interp->default_unit, c.unit) << c.source;
        EXPECT_EQ(run.interp->layout_dpi, c.dpi) << c.source;
        // The value bound in the script and the interpreter's own reference must be the same
        // object, not two equal canvases, so that changes made through c reach the interpreter's
        // canvas.
        EXPECT_EQ(run.get("c")->as_object(), run.interp->canvas);
    }
}

// The first sheet holds one rule and the second two, so the list form must collect 3 and the
// single-string form 2. The differing counts show which sheets were loaded.
TEST(Canvas, LoadsStylesheetsInListOrder) {
    TempDir dir;
    dir.write("a.qcss", "rect { fill: red; }\n");
    dir.write("sub/b.qcss", "ellipse { fill: blue; }\n.x { fill: green; }\n");
    // The file on disk is empty because the source is passed as a string. Its path still matters:
    // the relative stylesheet names are found beside it, including the one in the sub directory.
    std::string doc = dir.write("doc.qui", "");
    auto run = run_source(R"(c = canvas(size=(10, 10), stylesheet=["a.qcss", "sub/b.qcss"]))", doc);
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    ASSERT_EQ(run.interp->style_rules.size(), 3u);

    auto single = run_source(R"(c = canvas(size=(10, 10), stylesheet="sub/b.qcss"))", doc);
    ASSERT_FALSE(single.error) << format_diagnostic(*single.error);
    EXPECT_EQ(single.interp->style_rules.size(), 2u);
}

TEST(Constructors, RegisterObjectsWithPositionalNames) {
    // Positional values take parameter names in declared order. quad_to receives only three, so
    // the third lands in x and y stays absent instead of getting a default.
    auto run = run_source(R"(m = move_to(1, 2) q = quad_to(1, 2, 3) r = rect(size=(3, 4), border_width=1))");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    {
        auto m = run.get("m")->as_object()->read();
        EXPECT_EQ(m->kind, "move_to");
        EXPECT_EQ(get_number_attr(m->args, "x", 0), 1);
        EXPECT_EQ(get_number_attr(m->args, "y", 0), 2);
        EXPECT_NE(find_attr(m->args, "__call_origin"), nullptr); // bookkeeping stays with the object
    }
    {
        auto q = run.get("q")->as_object()->read();
        EXPECT_EQ(get_number_attr(q->args, "cx", 0), 1);
        EXPECT_EQ(get_number_attr(q->args, "x", 0), 3);
        EXPECT_EQ(find_attr(q->args, "y"), nullptr);
    }
    auto r = run.get("r")->as_object()->read();
    EXPECT_EQ(r->kind, "rect");
    // A bare border width is read as points, not in the canvas unit: 1 becomes 25.4 / 72, about
    // 0.353 mm, and is stored with the unit mm.
    EXPECT_NEAR(find_attr(r->args, "border_width")->as_number().value, 25.4 / 72, 1e-12);
    EXPECT_EQ(find_attr(r->args, "border_width")->as_number().unit, "mm");
    // Each of the three constructor calls registers one object, even without a canvas and before
    // anything is placed.
    EXPECT_EQ(run.interp->instances.size(), 3u);
}

// The location records of a call that runs again are shared, and still describe that call; a call on
// another line, or the same text in another file, gets records of its own.
TEST(Constructors, RepeatedCallsShareTheirLocationRecords) {
    const std::string source =
        "rs = []\n"
        "for i in range(3) { rs = append(rs, rect(fill = \"#ff0000\", size = (i + 1, 1))) }\n"
        "q = rect(fill = \"#00ff00\", size = (1, 1))\n";
    auto run = run_source(source);
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    auto other_file = run_source(source, "/work/other.qui");
    ASSERT_FALSE(other_file.error) << format_diagnostic(*other_file.error);

    // The two records are copied out as values, so they remain usable after the read handle ends
    // with the lambda. Both attributes must exist, since the lookups are dereferenced without a
    // check.
    auto records = [](const Value& object) {
        auto o = object.as_object()->read();
        return std::make_pair(*find_attr(o->args, "__call_origin"), *find_attr(o->args, "__arg_locations"));
    };
    auto origin_json = [](const std::string& file, std::uint32_t line, std::uint32_t column,
                          std::uint32_t offset) {
        return nlohmann::json{{"file", file},
                              {"loc", {{"column", column}, {"line", line}, {"offset", offset}}}};
    };
    const List& rs = run.get("rs")->as_list();
    ASSERT_EQ(rs.size(), 3u);
    auto [first_origin, first_arguments] = records(rs[0]);
    EXPECT_EQ(value_to_json(first_origin), origin_json("/work/doc.qui", 2, 37, 44));
    // An argument's location is that of its value, not its name. For a string it is the character
    // after the opening quote, hence column 50 for fill, while size points at its opening
    // parenthesis in column 67. The outer parentheses keep the macro from splitting the braces at
    // their commas.
    EXPECT_EQ(value_to_json(first_arguments),
              (nlohmann::json{{"fill", origin_json("/work/doc.qui", 2, 50, 57)},
                              {"size", origin_json("/work/doc.qui", 2, 67, 74)}}));
    // The size differs on every pass of the loop, but the call text does not. Comparing payload
    // identity, not content, proves that later objects share the first one's records instead of
    // holding equal copies.
    for (std::size_t i = 1; i < rs.size(); ++i) {
        auto [origin, arguments] = records(rs[i]);
        EXPECT_EQ(origin.payload_identity(), first_origin.payload_identity()) << i;
        EXPECT_EQ(arguments.payload_identity(), first_arguments.payload_identity()) << i;
    }

    auto [q_origin, q_arguments] = records(*run.get("q"));
    EXPECT_EQ(value_to_json(q_origin), origin_json("/work/doc.qui", 3, 5, 93));
    EXPECT_EQ(value_to_json(q_arguments).at("fill"), origin_json("/work/doc.qui", 3, 18, 106));

    // This call has the same text, line and offset as the first one, so only the file name can
    // tell the two apart. Records looked up by position alone would report the wrong file here.
    auto [elsewhere, elsewhere_arguments] = records(other_file.get("rs")->as_list()[0]);
    EXPECT_EQ(value_to_json(elsewhere), origin_json("/work/other.qui", 2, 37, 44));
    EXPECT_EQ(value_to_json(elsewhere_arguments).at("size"), origin_json("/work/other.qui", 2, 67, 74));
}

TEST(Receivers, SelfCallsBuildUnboundQueries) {
    // With self as receiver there is no object to query yet, so the call is recorded as steps
    // without an instance. Each path part adds one step: self.at(0.5) gives one,
    // self.path.at(0.25) gives a member step followed by a call step.
    auto run = run_source("a = self.at(0.5) b = self.path.at(0.25)");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    const Query& a = *run.get("a")->as_geometry();
    EXPECT_FALSE(a.instance);
    ASSERT_EQ(a.steps.size(), 1u);
    EXPECT_EQ(std::get<QueryCall>(a.steps[0]).name, "at");
    const Query& b = *run.get("b")->as_geometry();
    ASSERT_EQ(b.steps.size(), 2u);
    EXPECT_EQ(std::get<QueryMember>(b.steps[0]).name, "path");
    EXPECT_EQ(std::get<QueryCall>(b.steps[1]).name, "at");
    EXPECT_TRUE(std::get<QueryCall>(b.steps[1]).named.empty()); // bookkeeping keys are dropped
}

TEST(PlotMethods, RecordLayersAndReturnHandles) {
    auto run = run_source(R"(p = plot(size=(40, 30))
        a = p.line(x=[1, 2], y=[3, 4], line_width=1)
        b = p.add_axis(name="y2", side="right", axis=axis())
        c = p.scatter(x=[1], y=[2])
        d = p.colorbar(a))");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    ObjectRef plot = run.get("p")->as_object();
    {
        auto p = plot->read();
        // Layers are kept in call order, and add_axis is recorded among them just like the drawing
        // methods. The positions matter because each handle refers to its layer by index.
        ASSERT_EQ(p->layers.size(), 4u);
        EXPECT_EQ(p->layers[0].first, "line");
        EXPECT_EQ(p->layers[1].first, "add_axis");
        EXPECT_EQ(p->layers[2].first, "scatter");
        EXPECT_EQ(p->layers[3].first, "colorbar");
        const Value* width = find_attr(p->layers[0].second, "line_width");
        ASSERT_NE(width, nullptr);
        EXPECT_NEAR(width->as_number().value, 25.4 / 72, 1e-12);
        // A positional argument is stored under the key _0, so only colorbar(a) has one. The
        // handle returned for that call does not carry the key, as the loop below checks.
        EXPECT_NE(find_attr(p->layers[3].second, "_0"), nullptr);
        EXPECT_EQ(find_attr(p->layers[1].second, "_0"), nullptr);
    }
    const char* names[] = {"a", "b", "c", "d"};
    const char* types[] = {"line", "add_axis", "scatter", "colorbar"};
    for (int i = 0; i < 4; ++i) {
        auto handle = run.get(names[i])->as_object()->read();
        EXPECT_EQ(handle->kind, "plotLayer");
        EXPECT_EQ(get_text_attr(handle->args, "_type", ""), types[i]);
        // The fallback is -1 because 0 is a valid index: a missing _index would otherwise pass for
        // the first layer.
        EXPECT_EQ(get_number_attr(handle->args, "_index", -1), i);
        EXPECT_EQ(find_attr(handle->args, "_owner")->as_object(), plot);
        EXPECT_EQ(find_attr(handle->args, "_0"), nullptr);
    }
    auto a = run.get("a")->as_object()->read();
    EXPECT_NEAR(find_attr(a->args, "line_width")->as_number().value, 25.4 / 72, 1e-12);
}

TEST(PlotMethods, SealedPlotsRefuseLayersButNotAnchors) {
    Interpreter interp;
    interp.current_file = "/doc.qui";
    Value plot = register_new_object(interp, "plot", {}, Loc{});
    // The flag is set directly so that the test needs no canvas or placement. The write handle is
    // a temporary that ends with this statement, before the method calls below use the plot.
    plot.as_object()->write()->sealed = true;
    auto line = call_object_method(interp, plot.as_object(), "line", {}, {}, Loc{3, 1, 0});
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error().code, "E_PLOT");
    EXPECT_EQ(line.error().message, "已经放置的图表不能再修改");
    EXPECT_EQ(line.error().loc.line, 3u);
    // The refusal must come before anything is recorded, leaving the plot unchanged.
    EXPECT_TRUE(plot.as_object()->read()->layers.empty());

    // `data` is not a plot method: it becomes a query on the object, whatever the plot's state.
    auto data =
        call_object_method(interp, plot.as_object(), "data", {Value::number(1), Value::number(2)}, {}, Loc{});
    // The query may succeed or fail for reasons of its own. What matters is that it is rejected
    // neither by the seal nor as an unknown method.
    if (!data.ok()) {
        EXPECT_NE(data.error().code, "E_PLOT");
        EXPECT_NE(data.error().code, "E_NAME");
    }
}

} // namespace
} // namespace quivane::core

namespace quivane::core {
namespace {

// Every plain catalog name, called without arguments, reaches its own handler: none is taken for an unknown
// constructor, and each either succeeds or reports a diagnostic of its own at the call.
TEST(Dispatch, EveryCatalogNameReachesItsHandler) {
    std::size_t names = 0;
    for (const nlohmann::json& entry : api_entries()) {
        const std::string name = entry.at("name").get<std::string>();
        // Dotted entries are methods such as plot.line, which need a receiver, so they are skipped
        // and not counted.
        if (name.find('.') != std::string::npos)
            continue;
        ++names;
        // A new interpreter for every name keeps the calls independent: state such as the single
        // allowed canvas cannot carry over from one to the next.
        Interpreter interp;
        interp.current_file = "/doc.qui";
        EnvRef scope = new_scope();
        const util::Word callee[] = {util::Word(name)};
        auto result = call_builtin(interp, callee, {}, {}, scope, Loc{4, 2, 30});
        release_load_state(interp);
        if (result.ok())
            continue;
        EXPECT_NE(result.error().message, "未知构造器 " + name) << name;
        // A failing handler must also report the caller's position, so the file and line given to
        // the interpreter and the call are expected back in the error.
        EXPECT_EQ(result.error().file, "/doc.qui") << name;
        EXPECT_EQ(result.error().loc.line, 4u) << name;
    }
    // The exact count keeps the loop from passing on an empty or shortened catalog. Adding or
    // removing a plain name means updating it.
    EXPECT_EQ(names, 55u);
}

// The same dotted syntax reaches two kinds of receiver. On the canvas, add places r and returns a
// separate instance object, leaving one node on the canvas; on a dictionary, get looks up the key
// and returns 2.
TEST(Dispatch, MethodPathsOnObjectsAndDictionaries) {
    auto run = run_source(R"(c = canvas(size=(20, 20)) r = rect(size=(4, 4)) i = c.add(r)
        d = {"k": 2} v = d.get("k"))");
    ASSERT_FALSE(run.error) << format_diagnostic(*run.error);
    EXPECT_EQ(run.get("v")->as_number().value, 2);
    auto placed = run.get("i")->as_object()->read();
    EXPECT_EQ(placed->kind, "instance");
    EXPECT_EQ(run.interp->canvas->read()->nodes.size(), 1u);
}

} // namespace
} // namespace quivane::core
