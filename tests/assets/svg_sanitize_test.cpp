#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "assets/image_fixtures.hpp"
#include "core/assets/image_asset.hpp"
#include "core/assets/svg_sanitize.hpp"
#include "core/util/base64.hpp"

namespace quivane::core {
namespace {

// The outcome of a sanitising: the canonical text, or "E_SVG: message".
std::string sanitized(std::string_view svg) {
    auto r = sanitize_svg(svg, "pic.svg", "doc.qui", Loc{3, 1, 5});
    if (!r.ok()) {
        EXPECT_EQ(r.error().file, "doc.qui");
        return r.error().code + ": " + r.error().message;
    }
    return r->text;
}

std::string in_svg(std::string_view body) {
    return R"(<svg width="10" height="10">)" + std::string(body) + "</svg>";
}

constexpr std::string_view kOpen =
    R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10">)";

// A document and what sanitising it gives: the canonical text or "E_SVG: message"; an empty expectation
// stands for a parse error.
struct Outcome {
    std::string svg, expected;
};

void expect_outcomes(std::initializer_list<Outcome> cases) {
    for (const Outcome& c : cases) {
        const std::string got = sanitized(c.svg);
        if (c.expected.empty())
            EXPECT_TRUE(got.starts_with("E_SVG: 无效 SVG：")) << got;
        else
            EXPECT_EQ(got, c.expected) << c.svg;
    }
}

TEST(SvgSanitize, RefusalsNameTheFirstOffence) {
    expect_outcomes({
        {"<?xml version=\"1.0\"?><?xml-stylesheet href=\"a.css\"?><svg/>",
         "E_SVG: SVG 不允许 DTD、实体或处理指令：<?xml-stylesheet (line 1)"},
        {" <?xml version=\"1.0\"?><svg/>", "E_SVG: SVG 不允许 DTD、实体或处理指令：<?xml (line 1)"},
        {"<!DOCTYPE svg [<!ELEMENT svg ANY>]><svg/>", "E_SVG: SVG 不允许 DTD 内部子集 (line 1)"},
        {"<!DocType svg><svg/>", ""}, // not XML: parse error
        {"<svg><!-- <!ENTITY x 'y'> --></svg>", "E_SVG: SVG 不允许 DTD、实体或处理指令：<!ENTITY (line 1)"},
        {"<svg>\xff</svg>", "E_SVG: SVG 不是有效 UTF-8 (line 1)"},
        {"<svg><rect></svg>", ""}, // parse error, checked by prefix below
        {"<html/>", "E_SVG: SVG 缺少 svg 根元素：根元素为 html (line 1)"},
        {in_svg("<script/>"), "E_SVG: SVG 元素 script 不受支持 (line 1)"},
        {in_svg("<image/>"), "E_SVG: SVG 元素 image 缺少属性 href (line 1)"},
        {in_svg("<foreignObject/>"), "E_SVG: SVG 元素 foreignObject 不受支持 (line 1)"},
        {in_svg("<rect onclick=\"f()\"/>"), "E_SVG: SVG 元素 rect 的属性 onclick 不安全或不受支持 (line 1)"},
        {in_svg("<rect fill=\"url(other.svg#g)\"/>"),
         "E_SVG: SVG 元素 rect 的属性 fill 不安全或不受支持 (line 1)"},
        {in_svg("<use href=\"other.svg#a\"/>"),
         "E_SVG: SVG 元素 use 的属性 href 仅允许内部片段引用 (line 1)"},
        {in_svg("<use href=\"#1a\"/>"), "E_SVG: SVG 元素 use 的属性 href 仅允许内部片段引用 (line 1)"},
        {in_svg("<use href=\"https://x/#a\"/>"), "E_SVG: SVG 元素 use 的属性 href 不安全或不受支持 (line 1)"},
        {in_svg("<text font-family=\"x DaTa: y\"/>"),
         "E_SVG: SVG 元素 text 的属性 font-family 不安全或不受支持 (line 1)"},
        {in_svg("<rect style=\"background:red\"/>"),
         "E_SVG: SVG 元素 rect 的样式 background 不受支持 (line 1)"},
        {in_svg("<rect style=\"fill:red; cursor :pointer\"/>"),
         "E_SVG: SVG 元素 rect 的样式 cursor 不受支持 (line 1)"},
        {in_svg("<rect style=\"fill red\"/>"), "E_SVG: SVG 元素 rect 的属性 style 语法错误 (line 1)"},
        {in_svg("<text style=\"font-family:'a;b'\"/>"),
         "E_SVG: SVG 元素 text 的属性 style 语法错误 (line 1)"},
        {"<svg xmlns:xml=\"http://www.w3.org/XML/1998/namespace\" width=\"1\" height=\"1\"><g "
         "xml:lang=\"en\"/></svg>",
         "E_SVG: SVG 元素 g 的属性 lang 不安全或不受支持 (line 1)"},
        {in_svg("<g xmlns:o=\"urn:o\" o:fill=\"red\"/>"),
         "E_SVG: SVG 元素 g 的属性 fill 的命名空间 urn:o 不受支持 (line 1)"},
        // CSS escapes could spell what the substring checks look for.
        {in_svg("<rect style=\"fill:u\\72l(x.svg#a)\"/>"),
         "E_SVG: SVG 元素 rect 的样式 fill 不安全或不受支持 (line 1)"},
        {in_svg("<rect fill=\"\\75rl(#a)\"/>"), "E_SVG: SVG 元素 rect 的属性 fill 不安全或不受支持 (line 1)"},
        // The first attribute in document order wins, and the element before its children.
        {in_svg("<rect onclick=\"a\" onload=\"b\"><script/></rect>"),
         "E_SVG: SVG 元素 rect 的属性 onclick 不安全或不受支持 (line 1)"},
        // UTF-16 text holds NUL bytes; a byte order mark is not UTF-8.
        {std::string("<\0s\0v\0g\0/\0>\0", 12), "E_SVG: 无效 SVG：包含 NUL 字节 (line 1)"},
        {"\xff\xfe<\0s\0v\0g\0/\0>\0", "E_SVG: SVG 不是有效 UTF-8 (line 1)"},
    });
}

// A refusal names the element, the attribute or style property, and the line of the file where it stands
// (the line of the element's start tag; inside a style sheet, the line of the rule).
// Text the drawing library cannot set (it measures in 32-bit integers of 1/1024 pixel, and aborts the
// process past them) is refused with the value, as the text inherits it: em, ex and % multiply the
// parent's size, style attributes and sheets win over presentation attributes.
TEST(SvgSanitize, TextSizesBeyondWhatCanBeDrawnAreRefused) {
    const std::string refused = "E_SVG: SVG 元素 text 的 font-size ";
    expect_outcomes({
        {in_svg(R"(<text font-size="1e7">big</text>)"),
         refused + "1e7 超出可绘制的范围（至多 100000 像素） (line 1)"},
        {in_svg(R"(<text style="font-size: 3e6px">big</text>)"),
         refused + "3e6px 超出可绘制的范围（至多 100000 像素） (line 1)"},
        {in_svg(R"(<style>text { font-size: 30000in }</style><text>big</text>)"),
         refused + "30000in 超出可绘制的范围（至多 100000 像素） (line 1)"},
        {in_svg(R"(<g font-size="20000"><text font-size="10em">big</text></g>)"),
         refused + "10em 超出可绘制的范围（至多 100000 像素） (line 1)"},
        {in_svg(R"(<g font-size="20000"><text font-size="1000%">big</text></g>)"),
         refused + "1000% 超出可绘制的范围（至多 100000 像素） (line 1)"},
        {in_svg(R"(<text font-size="90000" letter-spacing="2em">big</text>)"),
         "E_SVG: SVG 元素 text 的 letter-spacing 2em 超出可绘制的范围（至多 100000 像素） (line 1)"},
        {in_svg(R"(<text word-spacing="-1e9">a b</text>)"),
         "E_SVG: SVG 元素 text 的 word-spacing -1e9 超出可绘制的范围（至多 100000 像素） (line 1)"},
        {in_svg("<g font-size=\"90000\">\n<text><tspan font-size=\"larger\">a</tspan>"
                "<tspan font-size=\"x-large\">b</tspan></text></g>"),
         "E_SVG: SVG 元素 tspan 的 font-size larger 超出可绘制的范围（至多 100000 像素） (line 2)"},
    });
    // Within what can be drawn, and values that cannot be read (left out, as CSS does), are accepted.
    for (const char* body : {R"(<text font-size="100000">a</text>)", R"(<text font-size="1e5px">a</text>)",
                             R"(<g font-size="50000"><text font-size="2em">a</text></g>)",
                             R"(<text font-size="1e7em5" letter-spacing="normal">a</text>)",
                             R"(<text style="font-size: 50%; letter-spacing: -3px">a</text>)",
                             R"(<rect width="1" height="1" font-size="1e9"/>)"})
        EXPECT_FALSE(sanitized(in_svg(body)).starts_with("E_SVG")) << body;
}

TEST(SvgSanitize, RefusalsNameTheLine) {
    expect_outcomes({
        {"<svg width='1' height='1'>\n<g>\n  <rect\n    fill='red'\n    onclick='f()'/>\n</g></svg>",
         "E_SVG: SVG 元素 rect 的属性 onclick 不安全或不受支持 (line 3)"},
        {"<svg width='1' height='1'>\n\n<script>f()</script></svg>",
         "E_SVG: SVG 元素 script 不受支持 (line 3)"},
        {"<svg width='1' height='1'>\n<style>\nrect { fill: red }\ncircle { cursor: pointer "
         "}\n</style></svg>",
         "E_SVG: SVG 元素 style 的样式 cursor 不受支持 (line 4)"},
        {"<svg width='1' height='1'><style>/* a\nb\n*/ g rect{fill:red}</style></svg>",
         "E_SVG: SVG 元素 style 的样式表选择器 g rect 不受支持 (line 3)"},
        {"<svg width='1' height='1'><style><![CDATA[\n\n@import url(#a);]]></style></svg>",
         "E_SVG: SVG 元素 style 的样式表不允许 @import (line 3)"},
        {"<!DOCTYPE svg SYSTEM 'x.dtd'>\n<svg width='1' height='1'>\n<text>a&ext;</text></svg>",
         "E_SVG: SVG 元素 text 中不允许实体引用 &ext; (line 3)"},
        {"<svg width='1' height='1'>\n<g id='a'>\n<use href='#a'/></g></svg>",
         "E_SVG: SVG 元素 use 的属性 href 的引用形成循环 (line 3)"},
        {"<svg width='1' height='1'>\n<g>\n<!-- <?php -->\n</g></svg>",
         "E_SVG: SVG 不允许 DTD、实体或处理指令：<?php (line 3)"},
        {"<svg width='1' height='1'>\n<text>\n\xc3</text></svg>", "E_SVG: SVG 不是有效 UTF-8 (line 3)"},
        {"\n<svg>\n</svg>",
         "E_SVG: SVG 尺寸无法读取：pic.svg：元素 svg 的属性 width、height 与 viewBox (line 2)"},
    });
}

// What icon themes and editors write besides the drawing is taken and left out of the canonical form:
// class attributes (read by the sheet's class selectors), harmless text and editor properties, and neutral
// values of blending and markers; the colour that currentColor reads is kept.
TEST(SvgSanitize, IconFormsAreAccepted) {
    const std::string head(kOpen);
    expect_outcomes({
        {in_svg("<rect class=\"a b\" color=\"#bebebe\" fill=\"currentColor\" overflow=\"visible\"/>"),
         head + "<rect color=\"#bebebe\" fill=\"currentColor\"></rect></svg>"},
        {in_svg("<path style=\"line-height:normal;-inkscape-font-specification:Sans;text-indent:0;"
                "text-decoration-line:none;marker:none;fill:red\"/>"),
         head + "<path style=\"fill:red\"></path></svg>"},
        {in_svg("<path style=\"isolation:auto;mix-blend-mode:normal\" mix-blend-mode=\"normal\"/>"),
         head + "<path></path></svg>"},
        {in_svg("<g style=\"color:#bebebe\"><path fill=\"currentColor\"/></g>"),
         head + "<g style=\"color:#bebebe\"><path fill=\"currentColor\"></path></g></svg>"},
        // Class selectors: alone, after an element name, several at once, in lists, with an id.
        {in_svg("<style>.error{fill:#e01b24} path.ok, .x.y{fill:green} #i.error{stroke:blue} "
                "rect.error{fill:black}</style><path class=\"error\" id=\"i\"/><path class=\"ok\"/>"
                "<path class=\"x\"/><path class=\"y  x\"/><path class=\"errors\"/>"),
         head + "<path id=\"i\" style=\"fill:#e01b24; stroke:blue\"></path><path style=\"fill:green\"></path>"
                "<path></path><path style=\"fill:green\"></path><path></path></svg>"},
    });
}

TEST(SvgSanitize, CanonicalForm) {
    const std::string out = sanitized(
        "<svg viewBox='0 0 20 10'>\n  <!-- note -->\n  <defs><linearGradient id='g'><stop offset='0' "
        "stop-color='red'/></linearGradient></defs>\n  <rect fill=\"url('#g')\" stroke='URL( #g )' "
        "style='fill:red; stroke:blue;'/>\n  <use xmlns:x='http://www.w3.org/1999/xlink' x:href='#g' "
        "href='#g'/>"
        "<text xml:space='preserve'>a&lt;b&amp;c \"q\" 'a'<![CDATA[<x>]]></text></svg>");
    EXPECT_EQ(
        out, std::string(kOpen.substr(0, kOpen.find(" width"))) +
                 " viewBox=\"0 0 20 10\">\n  \n  <defs><linearGradient id=\"g\"><stop offset=\"0\" "
                 "stop-color=\"red\"></stop></linearGradient></defs>\n  <rect fill=\"url('#g')\" "
                 "stroke=\"URL( #g )\" "
                 "style=\"fill:red; stroke:blue;\"></rect>\n  <use xlink:href=\"#g\" href=\"#g\"></use><text "
                 "xml:space=\"preserve\">a&lt;b&amp;c &quot;q&quot; 'a'&lt;x&gt;</text></svg>");
    // Metadata holding only text is kept; the namespace and prefix of elements are dropped.
    EXPECT_EQ(sanitized("<s:svg xmlns:s='http://www.w3.org/2000/svg' width='1' "
                        "height='1'><s:metadata>m</s:metadata></s:svg>"),
              std::string(kOpen.substr(0, kOpen.find(" width"))) +
                  " width=\"1\" height=\"1\"><metadata>m</metadata></svg>");
}

// Characters given by reference that a reader would change if they were written raw (a tab or line break
// in an attribute value becomes a space, a carriage return a line feed): the canonical text keeps them as
// references, so that it reads back as itself.
TEST(SvgSanitize, CanonicalFormReadsBackAsItself) {
    for (const std::string& svg :
         {in_svg("<rect fill='#000' stroke-dasharray='1&#10;2'/><text>x&#13;y</text>"),
          in_svg("<text font-family='a&#9;b'>t</text>"), in_svg("<path d='M0 0&#10;L1&#13;1&#9;Z'/>")}) {
        const std::string once = sanitized(svg);
        ASSERT_FALSE(once.starts_with("E_SVG")) << once;
        EXPECT_EQ(sanitized(once), once) << svg;
    }
}

// What files written by drawing tools carry besides the drawing: the XML declaration, a document type
// without internal subset, metadata of other vocabularies, editor state and style sheets.
TEST(SvgSanitize, ToolFilesKeepTheirDrawing) {
    const std::string head(kOpen.substr(0, kOpen.find(" width")));
    expect_outcomes({
        {"<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\n<!DOCTYPE svg PUBLIC \"-//W3C//DTD "
         "SVG 1.1//EN\"\n  \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n<svg width='1' "
         "height='1'><rect/></svg>",
         head + " width=\"1\" height=\"1\"><rect></rect></svg>"},
        {"\xEF\xBB\xBF<?xml version='1.0'?><svg width='1' height='1'/>",
         head + " width=\"1\" height=\"1\"></svg>"},
        // Metadata keeps its own text only; what other vocabularies say there is dropped unread.
        {"<svg width='1' height='1'><metadata>m<rdf:RDF xmlns:rdf='urn:rdf'><rdf:x rdf:resource='http://a/'>"
         "<script>f()</script></rdf:x></rdf:RDF></metadata></svg>",
         head + " width=\"1\" height=\"1\"><metadata>m</metadata></svg>"},
        // Editors' own elements and attributes are dropped with everything inside them.
        {"<svg xmlns:inkscape='http://www.inkscape.org/namespaces/inkscape' "
         "xmlns:sodipodi='http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd' width='1' height='1' "
         "sodipodi:docname='a.svg'><sodipodi:namedview inkscape:zoom='2'><script/></sodipodi:namedview>"
         "<g inkscape:label='Layer' inkscape:groupmode='layer'><rect/></g></svg>",
         head + " width=\"1\" height=\"1\"><g><rect></rect></g></svg>"},
        // Sheets are folded into the elements they select: by specificity, then in order, the element's own
        // style last; presentation attributes stay below them.
        {"<svg width='1' height='1'><defs><style type='text/css'><![CDATA[ /* note */ *{stroke-linejoin: "
         "round} rect, circle {fill:red} #a{fill:blue} rect{stroke:green}]]></style></defs><rect id='a' "
         "fill='black' style='stroke:none'/><circle/></svg>",
         head + " width=\"1\" height=\"1\" style=\"stroke-linejoin: round\"><defs style=\"stroke-linejoin: "
                "round\"></defs><rect id=\"a\" fill=\"black\" style=\"stroke-linejoin: round; fill:red; "
                "stroke:green; fill:blue; stroke:none\"></rect><circle style=\"stroke-linejoin: round; "
                "fill:red\"></circle></svg>"},
        {"<svg width='1' height='1'><style>g#b{fill:url(#p)}</style><g id='b'/><g/></svg>",
         head + " width=\"1\" height=\"1\"><g id=\"b\" style=\"fill:url(#p)\"></g><g></g></svg>"},
    });
}

// Newly accepted forms keep every safety refusal: no entity, no external reference, no script.
TEST(SvgSanitize, ToolFileFormsStaySafe) {
    expect_outcomes({
        {"<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY x 'y'>]><svg>&x;</svg>",
         "E_SVG: SVG 不允许 DTD、实体或处理指令：<!ENTITY (line 1)"},
        {"<!DOCTYPE svg [<!ATTLIST svg onload CDATA 'f()'>]><svg/>",
         "E_SVG: SVG 不允许 DTD 内部子集 (line 1)"},
        {"<!DOCTYPE svg [ ]><svg/>", "E_SVG: SVG 不允许 DTD 内部子集 (line 1)"},
        {"<!DOCTYPE svg SYSTEM 'http://a/b.dtd'><svg width='1' height='1'>&ext;</svg>",
         "E_SVG: SVG 元素 svg 中不允许实体引用 &ext; (line 1)"},
        {"<!DOCTYPE svg SYSTEM 'http://a/b.dtd'><svg width='1' height='1'><text>a&ext;b</text></svg>",
         "E_SVG: SVG 元素 text 中不允许实体引用 &ext; (line 1)"},
        {"<?xml version='1.0'?><?xml-stylesheet href='http://a/b.css'?><svg/>",
         "E_SVG: SVG 不允许 DTD、实体或处理指令：<?xml-stylesheet (line 1)"},
        {"<?xml version='1.0'?><svg><?php x ?></svg>",
         "E_SVG: SVG 不允许 DTD、实体或处理指令：<?php (line 1)"},
        {in_svg("<style>@import url(http://a/b.css);</style>"),
         "E_SVG: SVG 元素 style 的样式表不允许 @import (line 1)"},
        {in_svg("<style>@font-feature-values x{@swash{a:1}}</style>"),
         "E_SVG: SVG 元素 style 的样式表不允许 @font-feature-values (line 1)"},
        {in_svg("<style>@font-face x{src:url(http://a/b.ttf)}</style>"),
         "E_SVG: SVG 元素 style 的样式表不允许 @font-face (line 1)"},
        {in_svg(
             "<style>@font-face{font-family:'a}b';src:url(x.ttf)} rect{fill:url(http://a/b.svg#g)}</style>"),
         "E_SVG: SVG 元素 style 的样式 fill 不安全或不受支持 (line 1)"},
        {in_svg("<style>rect{fill:url(http://a/b.svg#g)}</style>"),
         "E_SVG: SVG 元素 style 的样式 fill 不安全或不受支持 (line 1)"},
        {in_svg("<style>rect{fill:url(other.svg#g)}</style>"),
         "E_SVG: SVG 元素 style 的样式 fill 不安全或不受支持 (line 1)"},
        {in_svg("<style>nothing{fill:url('javascript:f()')}</style>"),
         "E_SVG: SVG 元素 style 的样式 fill 不安全或不受支持 (line 1)"},
        {in_svg("<style>.a{fill:url(other.svg#g)}</style>"),
         "E_SVG: SVG 元素 style 的样式 fill 不安全或不受支持 (line 1)"},
        {in_svg("<style>rect{fill:u\\72l(x.svg#a)}</style>"),
         "E_SVG: SVG 元素 style 的样式表不允许转义 (line 1)"},
        {in_svg("<style>rect{background:url(#a)}</style>"),
         "E_SVG: SVG 元素 style 的样式 background 不受支持 (line 1)"},
        {in_svg("<style>rect{fill:red !important}</style>"),
         "E_SVG: SVG 元素 style 的样式表不允许 !important (line 1)"},
        {in_svg("<style>g rect, a:hover{fill:red}</style>"),
         "E_SVG: SVG 元素 style 的样式表选择器 g rect 不受支持 (line 1)"},
        {in_svg("<style>a:hover{fill:red}</style>"),
         "E_SVG: SVG 元素 style 的样式表选择器 a:hover 不受支持 (line 1)"},
        {in_svg("<style>.a > .b{fill:red}</style>"),
         "E_SVG: SVG 元素 style 的样式表选择器 .a > .b 不受支持 (line 1)"},
        {in_svg("<style>[fill]{fill:red}</style>"),
         "E_SVG: SVG 元素 style 的样式表选择器 [fill] 不受支持 (line 1)"},
        {in_svg("<style>.{fill:red}</style>"), "E_SVG: SVG 元素 style 的样式表选择器 . 不受支持 (line 1)"},
        {in_svg("<style>rect{fill:red</style>"), "E_SVG: SVG 元素 style 的样式表语法错误 (line 1)"},
        {in_svg("<style>rect{fill:red} /* open</style>"), "E_SVG: SVG 元素 style 的样式表语法错误 (line 1)"},
        {in_svg("<style type='text/javascript'>f()</style>"),
         "E_SVG: SVG 元素 style 的样式表类型 text/javascript 不受支持 (line 1)"},
        {in_svg("<style media='print'>rect{fill:red}</style>"),
         "E_SVG: SVG 元素 style 的属性 media 不安全或不受支持 (line 1)"},
        {in_svg("<style><g/></style>"), "E_SVG: SVG 元素 style 只能包含文本 (line 1)"},
        {in_svg("<metadata><rect onclick='f()'/></metadata><rect onclick='f()'/>"),
         "E_SVG: SVG 元素 rect 的属性 onclick 不安全或不受支持 (line 1)"},
        // The colour and the properties left out pass the same checks as the others.
        {in_svg("<rect color=\"url(x.svg#a)\"/>"),
         "E_SVG: SVG 元素 rect 的属性 color 不安全或不受支持 (line 1)"},
        {in_svg("<rect style=\"color:u\\72l(x.svg#a)\"/>"),
         "E_SVG: SVG 元素 rect 的样式 color 不安全或不受支持 (line 1)"},
        {in_svg("<rect style=\"-inkscape-x:url(http://a/b)\"/>"),
         "E_SVG: SVG 元素 rect 的样式 -inkscape-x 不安全或不受支持 (line 1)"},
        {in_svg("<rect style=\"line-height:url(data:x)\"/>"),
         "E_SVG: SVG 元素 rect 的样式 line-height 不安全或不受支持 (line 1)"},
        // Values with an effect stay refused.
        {in_svg("<rect style=\"mix-blend-mode:multiply\"/>"),
         "E_SVG: SVG 元素 rect 的样式 mix-blend-mode 不受支持 (line 1)"},
        {in_svg("<path style=\"marker-end:url(#m)\"/>"),
         "E_SVG: SVG 元素 path 的样式 marker-end 不受支持 (line 1)"},
        {in_svg("<path marker-end=\"url(#m)\"/>"),
         "E_SVG: SVG 元素 path 的属性 marker-end 不安全或不受支持 (line 1)"},
        // A url( without its closing parenthesis reaches to the end of the value, as CSS reads it.
        {in_svg("<rect fill=\"url(x.svg#a\"/>"),
         "E_SVG: SVG 元素 rect 的属性 fill 不安全或不受支持 (line 1)"},
        {in_svg("<rect style=\"fill:url(x.svg#a\"/>"),
         "E_SVG: SVG 元素 rect 的样式 fill 不安全或不受支持 (line 1)"},
    });
}

// Files as matplotlib, Inkscape and an icon theme write them (tests/fixtures/svg, see its README): each is
// imported, or refused with the message that names the one thing it holds outside the accepted subset.
TEST(SvgSanitize, ToolCorpus) {
    const std::filesystem::path dir = std::filesystem::path(QUIVANE_FIXTURES) / "svg";
    struct Case {
        const char* file;
        const char* refusal; // empty: imported
        double width, height;
    } cases[] = {
        {"matplotlib-line.svg", "", 288, 192},
        {"inkscape.svg", "", 60 * 96 / 25.4, 40 * 96 / 25.4},
        {"inkscape-plain.svg", "", 60 * 96 / 25.4, 40 * 96 / 25.4},
        {"drawing-source.svg", "", 60 * 96 / 25.4, 40 * 96 / 25.4},
        {"adwaita-folder-symbolic.svg", "", 16, 16},
        {"adwaita-gnome-power-manager-symbolic.svg", "", 16, 16},
        {"adwaita-printer-error-symbolic.svg", "", 16, 16},
        {"adwaita-network-wired-offline-symbolic.svg", "", 16, 16},
    };
    std::size_t seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        seen += entry.path().extension() == ".svg" ? 1 : 0;
    EXPECT_EQ(seen, std::size(cases)) << "every file of the corpus has its case";
    for (const Case& c : cases) {
        std::ifstream in(dir / c.file, std::ios::binary);
        ASSERT_TRUE(in) << c.file;
        std::stringstream bytes;
        bytes << in.rdbuf();
        auto r = sanitize_svg(bytes.str(), c.file, "doc.qui", Loc{});
        if (*c.refusal != '\0') {
            ASSERT_FALSE(r.ok()) << c.file;
            EXPECT_EQ(r.error().message, c.refusal) << c.file;
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.file << ": " << r.error().message;
        EXPECT_NEAR(r->width, c.width, 1e-9) << c.file;
        EXPECT_NEAR(r->height, c.height, 1e-9) << c.file;
        // The canonical text is itself accepted, unchanged.
        auto again = sanitize_svg(r->text, c.file, "doc.qui", Loc{});
        ASSERT_TRUE(again.ok()) << c.file << ": " << again.error().message;
        EXPECT_EQ(again->text, r->text) << c.file;
        for (const char* absent : {"<style", "<?", "DOCTYPE", "rdf:", "sodipodi", "inkscape:", "-inkscape-",
                                   "http://purl", "class=", "line-height", "overflow"})
            EXPECT_EQ(r->text.find(absent), std::string::npos) << c.file << " holds " << absent;
    }
}

TEST(SvgSanitize, SizeFromViewBoxAndLengths) {
    struct Case {
        std::string attributes;
        double width, height; // 0: no usable size
    } cases[] = {
        {"width='100mm' height='50mm'", 377.9527559055118, 188.9763779527559},
        {"width='2in' height='1in'", 192, 96},
        {"viewBox='0 0 200 100' width='50%'", 200, 100},
        {"viewBox='0,0,200,100' height='10pt'", 200, 13.333333333333332},
        {"width='10em' height='5em'", 0, 0},
        {"", 0, 0},
        {"viewBox='0 0 0 100'", 0, 0},
        {"viewBox='0 0 10 10' width='0'", 0, 0},
        {"width='-5' height='5'", 0, 0},
        {"width='1000000' height='1000000'", 1e6, 1e6},
    };
    for (const Case& c : cases) {
        auto r = sanitize_svg("<svg " + c.attributes + "/>", "dir/pic.svg", "doc.qui", Loc{});
        if (c.width == 0) {
            ASSERT_FALSE(r.ok()) << c.attributes;
            EXPECT_EQ(r.error().message,
                      "SVG 尺寸无法读取：dir/pic.svg：元素 svg 的属性 width、height 与 viewBox (line 1)");
            continue;
        }
        ASSERT_TRUE(r.ok()) << c.attributes << ": " << r.error().message;
        EXPECT_DOUBLE_EQ(r->width, c.width) << c.attributes;
        EXPECT_DOUBLE_EQ(r->height, c.height) << c.attributes;
    }
}

TEST(SvgSanitize, Lengths) {
    struct Case {
        const char* text;
        std::optional<double> px;
    } cases[] = {{"12", 12},  {" 3px ", 3},      {"1in", 96},  {"2.54cm", 96}, {"25.4mm", 96}, {"72pt", 96},
                 {"1pc", 16}, {"-1.5e1px", -15}, {"+.5", 0.5}, {"3.", 3},      {"1em", {}},    {"1ex", {}},
                 {"50%", {}}, {"px", {}},        {"", {}},     {"1 px", {}},   {"1pxx", {}},   {"e5", {}}};
    for (const Case& c : cases)
        EXPECT_EQ(parse_svg_length(c.text), c.px) << c.text;
}

TEST(SvgSanitize, ReferenceBombsAndCyclesFailQuickly) {
    // 30 levels, each drawing the previous one twice: 2^30 elements once expanded.
    std::string bomb = "<svg width='1' height='1'><defs><rect id='l0' width='1' height='1'/>";
    for (int i = 1; i <= 30; ++i)
        bomb += "<g id='l" + std::to_string(i) + "'><use href='#l" + std::to_string(i - 1) +
                "'/><use href='#l" + std::to_string(i - 1) + "'/></g>";
    bomb += "</defs><use href='#l30'/></svg>";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(sanitized(bomb), "E_SVG: SVG 元素 use 的引用展开的元素过多 (line 1)");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    EXPECT_EQ(sanitized(in_svg("<g id='a'><use href='#a'/></g>")),
              "E_SVG: SVG 元素 use 的属性 href 的引用形成循环 (line 1)");
    EXPECT_EQ(sanitized(in_svg("<use id='a' href='#b'/><use id='b' href='#a'/>")),
              "E_SVG: SVG 元素 use 的属性 href 的引用形成循环 (line 1)");
    EXPECT_EQ(sanitized(in_svg("<clipPath id='c'><rect clip-path='url(#c)'/></clipPath>")),
              "E_SVG: SVG 元素 rect 的属性 clip-path 的引用形成循环 (line 1)");
    EXPECT_EQ(sanitized(in_svg("<mask id='m'><g style='clip-path: url(#k)'/></mask><clipPath id='k'><rect "
                               "mask='url(#m)'/></clipPath>")),
              "E_SVG: SVG 元素 rect 的属性 mask 的引用形成循环 (line 1)");
    // Shared targets are no cycle, nor is a reference to an element that is not drawn through it.
    EXPECT_FALSE(sanitized(in_svg("<rect id='r'/><use href='#r'/><use href='#r'/><g clip-path='url(#r)'/>"))
                     .starts_with("E_SVG"));

    std::string uses = "<svg width='1' height='1'><rect id='r'/>";
    for (std::size_t i = 0; i <= kMaxSvgUses; ++i)
        uses += "<use href='#r'/>";
    EXPECT_EQ(sanitized(uses + "</svg>"), "E_SVG: SVG 元素 use 超过 10000 个 (line 1)");
}

TEST(SvgSanitize, DeepNestingIsBounded) {
    std::string deep = "<svg width='1' height='1'>";
    for (int i = 0; i < 100000; ++i)
        deep += "<g>";
    EXPECT_EQ(sanitized(deep), "E_SVG: SVG 元素 g 嵌套超过 256 层 (line 1)");
    std::string fits = "<svg width='1' height='1'>";
    for (std::size_t i = 1; i < kMaxSvgDepth; ++i)
        fits += "<g>";
    for (std::size_t i = 1; i < kMaxSvgDepth; ++i)
        fits += "</g>";
    EXPECT_FALSE(sanitized(fits + "</svg>").starts_with("E_SVG"));
}

// What one file may hold is bounded: elements, path data, gradient stops and text. A file past a limit is
// refused with the limit and the file's whole count (counting goes on to the end without building), at the
// line of the first element past it (of the gradient, for its stops); a file at each limit is accepted.
TEST(SvgSanitize, SizeLimits) {
    auto repeat = [](std::string_view piece, std::size_t times) {
        std::string out;
        out.reserve(piece.size() * times);
        for (std::size_t i = 0; i < times; ++i)
            out += piece;
        return out;
    };
    const std::string open = "<svg width='1' height='1'>\n";
    // Path data of exactly n bytes: "M0 0" and then " L1 1" pieces.
    auto path_data = [&](std::size_t n) { return "M0 0" + repeat(" ", n - 4); };
    const std::string stops = repeat("<stop offset='0'/>", kMaxSvgGradientStops);
    const std::string chars = repeat("\u4e2d", kMaxSvgTextCharacters - 1); // three bytes each
    struct Case {
        std::string name, body, refusal; // refusal empty: accepted
    };
    const Case cases[] = {
        {"elements at the limit", repeat("<g/>", kMaxSvgElements - 1), ""},
        {"elements", repeat("<g/>", kMaxSvgElements + 500),
         "SVG 元素过多：100501 个，上限 100000 个 (line 2)"},
        {"elements dropped unread still count",
         "<metadata>" + repeat("<x/>", kMaxSvgElements) + "</metadata>",
         "SVG 元素过多：100002 个，上限 100000 个 (line 2)"},
        {"path data at the limit", "<path d='" + path_data(kMaxSvgPathData) + "'/>", ""},
        {"path data", "<path d='M0 0'/>\n<path d='" + path_data(kMaxSvgPathData) + "'/>",
         "SVG 路径数据过长：4194308 字节，上限 4194304 字节 (line 3)"},
        {"points", "<polygon points='0 0'/><polyline points='" + path_data(kMaxSvgPathData - 2) + "'/>",
         "SVG 路径数据过长：4194305 字节，上限 4194304 字节 (line 2)"},
        {"stops at the limit", "<linearGradient>" + stops + "</linearGradient>", ""},
        {"stops of one gradient", "<defs/>\n<radialGradient>" + stops + "<stop/><stop/></radialGradient>",
         "SVG 元素 radialGradient 的 stop 过多：1002 个，上限 1000 个 (line 3)"},
        {"stops in all", repeat("<linearGradient>" + stops + "</linearGradient>", 10) + "<stop/>",
         "SVG 的 stop 过多：10001 个，上限 10000 个 (line 2)"},
        {"text at the limit", "<text>" + chars + "<tspan>b</tspan></text>", ""},
        {"text", "<text>" + chars + "<tspan>bc</tspan></text><text>d</text>",
         "SVG 文字过多：100002 个字符，上限 100000 个 (line 2)"},
        // Rules for every element fold their declarations into each: 100 of them over 1,000 elements
        // write some 2 MB, 600 of them 11 MB, refused at the element that passes the limit.
        {"folded style below the limit",
         "<style>" + repeat("* { stroke-width: 1 }", 100) + "</style>\n" + repeat("<g/>", 1000), ""},
        {"folded style",
         "<style>" + repeat("* { stroke-width: 1 }", 600) + "</style>\n" + repeat("<g/>", 1000),
         "SVG 样式表展开后的样式过长：超过上限 8388608 字节 (line 3)"},
    };
    for (const Case& c : cases) {
        const std::string got = sanitized(open + c.body + "</svg>");
        if (c.refusal.empty())
            EXPECT_FALSE(got.starts_with("E_SVG")) << c.name << ": " << got.substr(0, 200);
        else
            EXPECT_EQ(got, "E_SVG: " + c.refusal) << c.name;
    }
}

TEST(SvgSanitize, AssetCarriesTheCanonicalText) {
    auto asset =
        load_image_asset("<svg viewBox='0 0 4 2'><rect width='1' height='1'/></svg>", "a.SVG", "d", Loc{});
    ASSERT_TRUE(asset.ok());
    EXPECT_EQ((*asset)["mime"], "image/svg+xml");
    EXPECT_TRUE((*asset)["width"].is_number_float());
    EXPECT_EQ((*asset)["width"].dump(), "4.0");
    EXPECT_EQ(util::base64_decode((*asset)["data"].get<std::string>()),
              std::string(kOpen.substr(0, kOpen.find(" width"))) +
                  " viewBox=\"0 0 4 2\"><rect width=\"1\" height=\"1\"></rect></svg>");
}

TEST(SvgSanitize, NestedMarkupPrefixesEveryIdAndReferenceAndLeavesTheViewportToTheCaller) {
    auto r = nested_svg_markup(
        R"x(<svg x="3" y="4" width="20mm" height="10" viewBox="0 0 4 2" fill="red">)x"
        R"x(<defs><linearGradient id="g"/><clipPath id="c"><rect/></clipPath></defs>)x"
        R"x(<rect id="r" fill="url(#g)" clip-path="url( '#c' )" style="fill: url(#g)"/>)x"
        R"x(<use href="#r"/><use xlink:href="#r" xmlns:xlink="http://www.w3.org/1999/xlink"/>)x"
        R"x(<text>url(#g)</text></svg>)x",
        "p1-");
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->text,
              std::string(
                  R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink")x") +
                  R"x( viewBox="0 0 4 2" fill="red"><defs><linearGradient id="p1-g"></linearGradient>)x"
                  R"x(<clipPath id="p1-c"><rect></rect></clipPath></defs><rect id="p1-r" fill="url(#p1-g)")x"
                  R"x( clip-path="url( '#p1-c' )" style="fill: url(#p1-g)"></rect><use href="#p1-r">)x"
                  R"x(</use><use xlink:href="#p1-r"></use><text>url(#g)</text></svg>)x");
    // The size is the document's own, in CSS pixels.
    EXPECT_NEAR(r->width, 20 * 96 / 25.4, 1e-9);
    EXPECT_EQ(r->height, 10);
    // What the sanitiser refuses stays refused.
    EXPECT_FALSE(nested_svg_markup(R"x(<svg width="1" height="1"><script/></svg>)x", "p-").ok());
}

std::string data_uri(std::string_view mime, std::string_view bytes) {
    return "data:" + std::string(mime) + ";base64," + util::base64_encode(bytes);
}

// What the program writes into its own SVG: custom data attributes, the faces of its text as @font-face
// rules, hatch and image patterns, embedded images and image smoothing. Each is accepted; the data
// attributes and the font rules, which draw nothing, are left out.
TEST(SvgSanitize, TheProgramsOwnOutputIsAccepted) {
    const std::string png = testing::rgb_png(2, 1, {255, 0, 0, 0, 0, 255});
    const std::string svg =
        R"x(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="20mm" )x"
        R"x(height="10mm" viewBox="0 0 20 10"><defs><style>@font-face{font-family:"QuiVane_1";)x"
        R"x(font-weight:400;font-style:normal;src:url(data:font/ttf;base64,AAEAAA==)})x"
        R"x(@font-face{font-family:"a\"}b";src:url(data:font/ttf;base64,AA==)}</style>)x"
        R"x(<pattern id='paint-0' patternUnits='userSpaceOnUse' width='2' height='2' )x"
        R"x(patternTransform='rotate(45)'><rect width='2' height='2' fill='#ffffff'/>)x"
        R"x(<path d='M0 0L2 2' stroke='#000000'/></pattern></defs>)x"
        R"x(<g data-id="3"><rect width="5" height="5" fill="url(#paint-0)" clip-rule="evenodd"/>)x"
        R"x(<text xml:space="preserve" data-missing-glyph="true" font-family="'QuiVane_1', sans-serif">a<tspan style="font-family:'QuiVane_1';fill:red">b</tspan></text>)x"
        R"x(<image x='1' y='1' width='2' height='1' xlink:href=')x" +
        data_uri("image/png", png) +
        R"x(' preserveAspectRatio='none' image-rendering='optimizeSpeed' style='image-rendering:pixelated' />)x"
        R"x(</g></svg>)x";
    auto r = sanitize_svg(svg, "a.svg", "doc.qui", Loc{});
    ASSERT_TRUE(r.ok()) << r.error().message;
    for (const char* absent : {"data-", "@font-face", "QuiVane_1", "<style"})
        EXPECT_EQ(r->text.find(absent), std::string::npos) << absent;
    for (const char* kept :
         {"<pattern id=\"paint-0\" patternUnits=\"userSpaceOnUse\"", "patternTransform=\"rotate(45)\"",
          "clip-rule=\"evenodd\"", "image-rendering=\"optimizeSpeed\" style=\"image-rendering:pixelated\"",
          "<text xml:space=\"preserve\" font-family=\"sans-serif\">", "<tspan style=\"fill:red\">b</tspan>"})
        EXPECT_NE(r->text.find(kept), std::string::npos) << kept;
    EXPECT_NE(r->text.find("xlink:href=\"" + data_uri("image/png", png) + "\""), std::string::npos);
    // The canonical text is itself accepted, unchanged.
    auto again = sanitize_svg(r->text, "a.svg", "doc.qui", Loc{});
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(again->text, r->text);
}

// Embedded images are data only, checked as an imported file is; an SVG image is sanitised in turn and
// drawn inline, its ids kept apart from those of the document that holds it.
TEST(SvgSanitize, EmbeddedImagesAreCheckedAndSvgImagesDrawnInline) {
    const std::string png = testing::rgb_png(1, 1, {0, 128, 0});
    auto image = [](const std::string& href) {
        return in_svg("<image width='2' height='2' href='" + href + "'/>");
    };
    expect_outcomes({
        {image("photo.png"),
         "E_SVG: SVG 元素 image 的属性 href 仅允许 PNG、JPEG 或 SVG 的 Base64 data: 图像数据 (line 1)"},
        {image("https://a/b.png"),
         "E_SVG: SVG 元素 image 的属性 href 仅允许 PNG、JPEG 或 SVG 的 Base64 data: 图像数据 (line 1)"},
        {image("#a"),
         "E_SVG: SVG 元素 image 的属性 href 仅允许 PNG、JPEG 或 SVG 的 Base64 data: 图像数据 (line 1)"},
        {image(data_uri("text/html", "<script/>")),
         "E_SVG: SVG 元素 image 的属性 href 仅允许 PNG、JPEG 或 SVG 的 Base64 data: 图像数据 (line 1)"},
        {image("data:image/png;base64,%%%"), "E_SVG: SVG 元素 image 的图像数据不是有效的 Base64 (line 1)"},
        {image(data_uri("image/svg+xml", "<svg width='1' height='1'><script/></svg>")),
         "E_SVG: SVG 元素 image 的 SVG 图像：SVG 元素 script 不受支持 (line 1) (line 1)"},
        {image(data_uri("image/svg+xml", "<svg width='1' height='1'><rect onclick='f()'/></svg>")),
         "E_SVG: SVG 元素 image 的 SVG 图像：SVG 元素 rect 的属性 onclick 不安全或不受支持 (line 1) (line "
         "1)"},
        {in_svg("<image href='" + data_uri("image/svg+xml", "<svg width='1' height='1'/>") + "'/>"),
         "E_SVG: SVG 元素 image 的 SVG 图像缺少属性 width (line 1)"},
        {in_svg("<image width='2' height='2' onload='f()' href='" + data_uri("image/png", png) + "'/>"),
         "E_SVG: SVG 元素 image 的属性 onload 不安全或不受支持 (line 1)"},
    });
    // Raster data that does not decode is refused with the decoder's message.
    const std::string broken = sanitized(image(data_uri("image/png", png.substr(0, 20))));
    EXPECT_TRUE(broken.starts_with("E_SVG: SVG 元素 image 的图像数据无效：")) << broken;

    // An SVG image placed by its viewport, its root's own view box kept, its ids and references prefixed.
    const std::string inner = "<svg width='4' height='2' viewBox='0 0 8 4' preserveAspectRatio='xMinYMin'>"
                              "<defs><linearGradient id='i1-g'/></defs><rect id='r' fill='url(#i1-g)'/>"
                              "<use href='#r'/><text font-family='DejaVu Sans'>b</text></svg>";
    auto r = sanitize_svg(in_svg("<rect id='i1-x'/><image x='1' y='2' width='3' height='4' opacity='0.5' "
                                 "preserveAspectRatio='none' href='" +
                                 data_uri("image/svg+xml", inner) + "'/>"),
                          "a.svg", "doc.qui", Loc{});
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(
        r->text,
        std::string(kOpen) +
            R"x(<rect id="i1-x"></rect><g opacity="0.5"><svg x="1" y="2" width="3" height="4" )x"
            R"x(preserveAspectRatio="none" viewBox="0 0 8 4"><defs><linearGradient )x"
            R"x(id="ii1-i1-g"></linearGradient></defs><rect id="ii1-r" fill="url(#ii1-i1-g)">)x"
            R"x(</rect><use href="#ii1-r"></use><text font-family="DejaVu Sans">b</text></svg></g></svg>)x");
    // The canonical text is itself accepted, unchanged.
    auto again = sanitize_svg(r->text, "a.svg", "doc.qui", Loc{});
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(again->text, r->text);
    // The inline image's text is the document's text.
    ASSERT_EQ(r->text_fonts.size(), 1u);
    EXPECT_EQ(r->text_fonts[0].font.family, "DejaVu Sans");
    // Without a view box the image's own size is the view box.
    auto sized = sanitize_svg(in_svg("<image width='3' height='4' href='" +
                                     data_uri("image/svg+xml", "<svg width='6mm' height='5'/>") + "'/>"),
                              "a.svg", "doc.qui", Loc{});
    ASSERT_TRUE(sized.ok()) << sized.error().message;
    EXPECT_NE(sized->text.find(R"x(width="3" height="4" viewBox="0 0 22.67716535433071 5")x"),
              std::string::npos)
        << sized->text;

    // Images inside images are bounded in depth, and limits count the whole drawing.
    std::string nested = "<svg width='1' height='1'/>";
    for (std::size_t level = 0; level <= kMaxSvgImageNesting; ++level)
        nested = "<svg width='1' height='1'><image width='1' height='1' href='" +
                 data_uri("image/svg+xml", nested) + "'/></svg>";
    const std::string deep = sanitized(nested);
    EXPECT_NE(deep.find("的 SVG 图像嵌套超过 8 层"), std::string::npos) << deep.substr(0, 300);
    std::string many = "<svg width='1' height='1'>";
    for (std::size_t i = 0; i < kMaxSvgElements / 2; ++i)
        many += "<g/>";
    many += "</svg>";
    const std::string twice =
        sanitized(in_svg("<image width='1' height='1' href='" + data_uri("image/svg+xml", many) +
                         "'/><image width='1' height='1' href='" + data_uri("image/svg+xml", many) + "'/>"));
    EXPECT_TRUE(twice.starts_with("E_SVG: SVG 元素过多")) << twice.substr(0, 200);

    // A pattern whose tile paints with the pattern never ends.
    const std::string cycle = sanitized(in_svg("<pattern id='p' width='1' height='1'><rect fill='url(#p)'/>"
                                               "</pattern><rect fill='url(#p)'/>"));
    EXPECT_TRUE(cycle.starts_with("E_SVG: SVG 元素 rect 的属性 fill 的引用形成循环")) << cycle;
}

} // namespace
} // namespace quivane::core
