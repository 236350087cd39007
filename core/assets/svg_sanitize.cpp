#include "core/assets/svg_sanitize.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include <expat.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/uchar.h>

#include "core/assets/counted_allocation.hpp"
#include "core/assets/image_asset.hpp"
#include "core/assets/xml_escape.hpp"
#include "core/util/ascii.hpp"
#include "core/util/base64.hpp"
#include "core/util/shared_library.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

#define QV_EXPAT_FUNCTIONS(X)                                                                                \
    X(XML_ErrorString)                                                                                       \
    X(XML_GetCurrentColumnNumber)                                                                            \
    X(XML_GetCurrentLineNumber)                                                                              \
    X(XML_GetErrorCode)                                                                                      \
    X(XML_Parse)                                                                                             \
    X(XML_ParserCreate_MM)                                                                                   \
    X(XML_ParserFree)                                                                                        \
    X(XML_SetCharacterDataHandler)                                                                           \
    X(XML_SetCommentHandler)                                                                                 \
    X(XML_SetElementHandler)                                                                                 \
    X(XML_SetEntityDeclHandler)                                                                              \
    X(XML_SetParamEntityParsing)                                                                             \
    X(XML_SetProcessingInstructionHandler)                                                                   \
    X(XML_SetReturnNSTriplet)                                                                                \
    X(XML_SetSkippedEntityHandler)                                                                           \
    X(XML_SetStartDoctypeDeclHandler)                                                                        \
    X(XML_SetUserData)                                                                                       \
    X(XML_StopParser)
QV_SHARED_LIBRARY_TABLE(ExpatLibrary, expat_library, QUIVANE_SONAME_EXPAT, QV_EXPAT_FUNCTIONS)
#undef QV_EXPAT_FUNCTIONS

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNamespace = "http://www.w3.org/1999/xlink";
constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
// Namespaces of drawing editors' own state (views, layers, guides): nothing there draws, so elements and
// attributes in them are dropped, like the content of `metadata`.
constexpr std::array<std::string_view, 2> kEditorNamespaces = {
    "http://www.inkscape.org/namespaces/inkscape", "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"};
// Separates namespace name, local name and prefix in the names the parser reports; a byte no XML name or
// namespace name can hold.
constexpr char kNameSeparator = '\x01';

constexpr std::array<std::string_view, 22> kElements = {
    "svg",      "g",       "defs",     "path",  "rect",           "circle",         "ellipse", "line",
    "polyline", "polygon", "clipPath", "mask",  "linearGradient", "radialGradient", "pattern", "stop",
    "text",     "tspan",   "use",      "title", "desc",           "metadata"};

constexpr std::array<std::string_view, 58> kAttributes = {"id",
                                                          "viewBox",
                                                          "preserveAspectRatio",
                                                          "version",
                                                          "width",
                                                          "height",
                                                          "x",
                                                          "y",
                                                          "x1",
                                                          "y1",
                                                          "x2",
                                                          "y2",
                                                          "cx",
                                                          "cy",
                                                          "r",
                                                          "rx",
                                                          "ry",
                                                          "d",
                                                          "points",
                                                          "transform",
                                                          "fill",
                                                          "fill-rule",
                                                          "clip-rule",
                                                          "fill-opacity",
                                                          "stroke",
                                                          "stroke-width",
                                                          "stroke-opacity",
                                                          "stroke-linecap",
                                                          "stroke-linejoin",
                                                          "stroke-miterlimit",
                                                          "stroke-dasharray",
                                                          "stroke-dashoffset",
                                                          "opacity",
                                                          "font-family",
                                                          "font-size",
                                                          "font-weight",
                                                          "font-style",
                                                          "text-anchor",
                                                          "letter-spacing",
                                                          "word-spacing",
                                                          "dx",
                                                          "dy",
                                                          "clip-path",
                                                          "mask",
                                                          "gradientUnits",
                                                          "gradientTransform",
                                                          "patternUnits",
                                                          "patternContentUnits",
                                                          "patternTransform",
                                                          "clipPathUnits",
                                                          "image-rendering",
                                                          "offset",
                                                          "stop-color",
                                                          "stop-opacity",
                                                          "href",
                                                          "style",
                                                          "space",
                                                          "color"};

constexpr std::array<std::string_view, 23> kStyleProperties = {"fill",
                                                               "fill-rule",
                                                               "clip-rule",
                                                               "fill-opacity",
                                                               "stroke",
                                                               "stroke-width",
                                                               "stroke-opacity",
                                                               "stroke-linecap",
                                                               "stroke-linejoin",
                                                               "stroke-miterlimit",
                                                               "stroke-dasharray",
                                                               "stroke-dashoffset",
                                                               "opacity",
                                                               "font-family",
                                                               "font-size",
                                                               "font-weight",
                                                               "font-style",
                                                               "text-anchor",
                                                               "letter-spacing",
                                                               "word-spacing",
                                                               "clip-path",
                                                               "image-rendering",
                                                               "color"};

// Properties accepted and left out of the canonical form, as attributes and in styles: what editors and icon
// themes write that changes nothing in a drawing of these elements (text layout beyond SVG's own, editor
// state), whatever the value.
constexpr std::array<std::string_view, 12> kIgnoredProperties = {
    "line-height",          "text-indent",           "text-align",        "text-align-last",
    "text-transform",       "font-variant",          "font-variant-caps", "font-variant-ligatures",
    "font-variant-numeric", "font-feature-settings", "isolation",         "overflow"};

// Properties accepted and left out only with the value that changes nothing; other values stay refused.
struct NeutralValue {
    std::string_view property, value;
};
constexpr std::array<NeutralValue, 9> kNeutralValues = {{{"mix-blend-mode", "normal"},
                                                         {"marker", "none"},
                                                         {"marker-start", "none"},
                                                         {"marker-mid", "none"},
                                                         {"marker-end", "none"},
                                                         {"display", "inline"},
                                                         {"visibility", "visible"},
                                                         {"text-decoration", "none"},
                                                         {"text-decoration-line", "none"}}};

// Editors' own properties: their state, never drawn.
constexpr std::string_view kEditorPropertyPrefix = "-inkscape-";

constexpr std::array<std::string_view, 5> kRefusedSchemes = {
    "javascript:", "data:", "http:", "https:", "file:"};

// Attributes whose values are paints or references: a CSS escape there could spell "url(" or a scheme that
// the checks below would not see, so a backslash is refused in them.
constexpr std::array<std::string_view, 8> kNoEscapeAttributes = {"fill", "stroke", "stop-color", "clip-path",
                                                                 "mask", "href",   "style",      "color"};

template <std::size_t N> bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// ---------------------------------------------------------------------------------------------------------
// The parsed document.

struct Attribute {
    std::string space; // namespace name, empty for none
    std::string local;
    std::string value;
};

struct Node {
    enum class Kind { element, text, instruction } kind = Kind::element;
    std::string name; // local name of an element; the content of a text
    std::vector<Attribute> attributes;
    std::vector<std::size_t> children;
    std::uint32_t line = 0; // where the element's start tag, the text or the instruction begins
};

// A refusal that names the element and the line of its start tag: "SVG 元素 rect {what} (line 3)".
std::string element_refusal(const Node& element, std::string_view what) {
    return fmt::format("SVG 元素 {} {} (line {})", element.name, what, element.line);
}

struct Document {
    std::vector<Node> nodes;
    std::size_t root = SIZE_MAX;
};

// A name as the parser reports it: "namespace SEP local SEP prefix", "namespace SEP local" or "local".
void split_name(const char* name, std::string& space, std::string& local) {
    const char* first = std::strchr(name, kNameSeparator);
    if (first == nullptr) {
        space.clear();
        local = name;
        return;
    }
    space.assign(name, first);
    const char* second = std::strchr(first + 1, kNameSeparator);
    local.assign(first + 1, second != nullptr ? second : first + std::strlen(first));
}

// What an open element is to the counts of the size limits.
enum class OpenKind : std::uint8_t { other, metadata, gradient, text };

// A size limit passed: which, and where. Past it nothing more is built, but the parse goes on counting
// what passed the limit, so that the refusal gives the file's whole count.
struct LimitPassed {
    enum Which { elements, path_data, gradient_stops, stops, text };
    LimitPassed(Which which_, std::uint32_t line_, std::size_t gradient_ = 0)
        : which(which_), line(line_), gradient(gradient_) {}
    Which which;
    std::uint32_t line = 0;    // of the first element beyond the limit; of the gradient for its stops
    std::size_t gradient = 0;  // for gradient_stops: the gradient's index in `gradients`
    std::string gradient_name; // linearGradient or radialGradient
};

struct ParseState {
    XML_Parser parser = nullptr;
    Document doc;
    std::vector<std::size_t> open; // elements not yet closed (SIZE_MAX for those past a limit, not built)
    std::vector<OpenKind> kinds;   // what each of them is
    std::size_t dropped = 0;       // open elements inside content that is dropped
    std::optional<std::string> refusal; // an E_SVG message that stopped the parse
    bool exhausted = false;             // memory ran out inside a handler

    // The counts of the size limits.
    std::size_t elements = 0, path_data = 0, stops = 0, text = 0;
    std::size_t open_texts = 0;              // open text and tspan elements
    std::vector<std::size_t> gradients;      // the stops of each gradient, in the order written
    std::vector<std::size_t> open_gradients; // indices in `gradients` of the open ones
    std::optional<LimitPassed> passed;

    void pass(LimitPassed limit) {
        if (!passed)
            passed = std::move(limit);
    }

    void stop(std::string message) {
        if (!refusal)
            refusal = std::move(message);
        expat_library().XML_StopParser(parser, XML_FALSE);
    }
    std::uint32_t line() const {
        const XML_Size line = expat_library().XML_GetCurrentLineNumber(parser);
        return static_cast<std::uint32_t>(std::min<XML_Size>(line, UINT32_MAX));
    }
    std::size_t add(Node node) {
        doc.nodes.push_back(std::move(node));
        const std::size_t index = doc.nodes.size() - 1;
        if (!open.empty())
            doc.nodes[open.back()].children.push_back(index);
        return index;
    }
};

// Handlers run inside the C parser: no exception may leave them.
template <class Body> void guarded(void* user, Body&& body) {
    auto* state = static_cast<ParseState*>(user);
    try {
        body(*state);
    } catch (const std::bad_alloc&) {
        state->exhausted = true;
        expat_library().XML_StopParser(state->parser, XML_FALSE);
    }
}

// Whether content met inside the open elements is dropped: everything below `metadata` but its text.
bool inside_metadata(const ParseState& s) {
    return !s.kinds.empty() && s.kinds.back() == OpenKind::metadata;
}

// Counts what an element that is drawn adds to the size limits (its path data, its stop), noting the
// first limit it passes.
void count_element(ParseState& s, std::string_view name, const XML_Char** attributes, std::uint32_t line) {
    if (name == "path" || name == "polyline" || name == "polygon") {
        const std::string_view data_attribute = name == "path" ? "d" : "points";
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2)
            if (a[0] == data_attribute)
                s.path_data += std::strlen(a[1]);
        if (s.path_data > kMaxSvgPathData)
            s.pass({LimitPassed::path_data, line});
    }
    if (name == "stop") {
        if (++s.stops > kMaxSvgStops)
            s.pass({LimitPassed::stops, line});
        if (!s.kinds.empty() && s.kinds.back() == OpenKind::gradient) {
            const std::size_t gradient = s.open_gradients.back();
            if (++s.gradients[gradient] > kMaxSvgGradientStops)
                s.pass({LimitPassed::gradient_stops, 0, gradient});
        }
    }
}

void on_start(void* user, const XML_Char* name, const XML_Char** attributes) {
    guarded(user, [&](ParseState& s) {
        Node node;
        std::string space;
        split_name(name, space, node.name);
        node.line = s.line();
        if (s.open.size() + s.dropped >= kMaxSvgDepth) {
            s.stop(element_refusal(node, fmt::format("嵌套超过 {} 层", kMaxSvgDepth)));
            return;
        }
        if (++s.elements > kMaxSvgElements)
            s.pass({LimitPassed::elements, node.line});
        if (s.dropped > 0 || inside_metadata(s) || (!s.open.empty() && listed(kEditorNamespaces, space))) {
            ++s.dropped;
            return;
        }
        const bool was_passed = s.passed.has_value();
        count_element(s, node.name, attributes, node.line);
        if (s.passed && !was_passed && s.passed->which == LimitPassed::gradient_stops) {
            // Named by the gradient: the line of its start tag.
            const std::size_t gradient = s.open.back();
            if (gradient != SIZE_MAX) {
                s.passed->line = s.doc.nodes[gradient].line;
                s.passed->gradient_name = s.doc.nodes[gradient].name;
            }
        }
        OpenKind kind = OpenKind::other;
        if (node.name == "metadata") {
            kind = OpenKind::metadata;
        } else if (node.name == "linearGradient" || node.name == "radialGradient") {
            kind = OpenKind::gradient;
            s.open_gradients.push_back(s.gradients.size());
            s.gradients.push_back(0);
        } else if (node.name == "text" || node.name == "tspan") {
            kind = OpenKind::text;
            ++s.open_texts;
        }
        s.kinds.push_back(kind);
        if (s.passed) {
            s.open.push_back(SIZE_MAX); // counted, not built
            return;
        }
        for (const XML_Char** a = attributes; a[0] != nullptr; a += 2) {
            Attribute attribute;
            split_name(a[0], attribute.space, attribute.local);
            if (listed(kEditorNamespaces, attribute.space))
                continue;
            attribute.value = a[1];
            node.attributes.push_back(std::move(attribute));
        }
        const std::size_t index = s.add(std::move(node));
        if (s.open.empty())
            s.doc.root = index;
        s.open.push_back(index);
    });
}

void on_end(void* user, const XML_Char*) {
    guarded(user, [](ParseState& s) {
        if (s.dropped > 0) {
            --s.dropped;
        } else if (!s.open.empty()) {
            s.open.pop_back();
            if (s.kinds.back() == OpenKind::gradient)
                s.open_gradients.pop_back();
            else if (s.kinds.back() == OpenKind::text)
                --s.open_texts;
            s.kinds.pop_back();
        }
    });
}

void on_text(void* user, const XML_Char* text, int length) {
    guarded(user, [&](ParseState& s) {
        if (s.open.empty() || s.dropped > 0)
            return; // white space around the document element, or dropped content
        if (s.open_texts > 0) {
            // Characters, not bytes: the lead bytes of UTF-8 sequences.
            for (int i = 0; i < length; ++i)
                s.text += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
            if (s.text > kMaxSvgTextCharacters)
                s.pass({LimitPassed::text, s.line()});
        }
        if (s.passed)
            return;
        std::vector<std::size_t>& siblings = s.doc.nodes[s.open.back()].children;
        if (!siblings.empty() && s.doc.nodes[siblings.back()].kind == Node::Kind::text) {
            s.doc.nodes[siblings.back()].name.append(text, static_cast<std::size_t>(length));
            return;
        }
        Node node;
        node.kind = Node::Kind::text;
        node.name.assign(text, static_cast<std::size_t>(length));
        node.line = s.line();
        s.add(std::move(node));
    });
}

void on_instruction(void* user, const XML_Char*, const XML_Char*) {
    guarded(user, [](ParseState& s) {
        if (s.passed)
            return;
        Node node;
        node.kind = Node::Kind::instruction;
        node.line = s.line();
        s.add(std::move(node));
    });
}

void on_comment(void*, const XML_Char*) {}

// A document type declaration only names the vocabulary: its external subset is never read (parameter
// entities are not parsed), and an internal subset, which could declare entities or default attributes, is
// refused.
void on_doctype(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int has_internal_subset) {
    guarded(user, [&](ParseState& s) {
        if (has_internal_subset != 0)
            s.stop(fmt::format("SVG 不允许 DTD 内部子集 (line {})", s.line()));
    });
}

// A reference to an entity that no read declaration defines (possible once a document type names an
// external subset): refused rather than left out.
void on_skipped_entity(void* user, const XML_Char* name, int) {
    guarded(user, [&](ParseState& s) {
        if (s.open.empty())
            s.stop(fmt::format("SVG 不允许实体引用 &{}; (line {})", name, s.line()));
        else
            s.stop(fmt::format("SVG 元素 {} 中不允许实体引用 &{}; (line {})", s.doc.nodes[s.open.back()].name,
                               name, s.line()));
    });
}

void on_entity(void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
               const XML_Char*, const XML_Char*) {
    guarded(user,
            [](ParseState& s) { s.stop(fmt::format("SVG 不允许 DTD、实体或处理指令 (line {})", s.line())); });
}

// The refusal of a file past a size limit: the limit and the file's whole count.
std::string limit_refusal(const ParseState& s, const LimitPassed& passed) {
    switch (passed.which) {
    case LimitPassed::elements:
        return fmt::format("SVG 元素过多：{} 个，上限 {} 个 (line {})", s.elements, kMaxSvgElements,
                           passed.line);
    case LimitPassed::path_data:
        return fmt::format("SVG 路径数据过长：{} 字节，上限 {} 字节 (line {})", s.path_data, kMaxSvgPathData,
                           passed.line);
    case LimitPassed::gradient_stops:
        return fmt::format("SVG 元素 {} 的 stop 过多：{} 个，上限 {} 个 (line {})", passed.gradient_name,
                           s.gradients[passed.gradient], kMaxSvgGradientStops, passed.line);
    case LimitPassed::stops:
        return fmt::format("SVG 的 stop 过多：{} 个，上限 {} 个 (line {})", s.stops, kMaxSvgStops,
                           passed.line);
    case LimitPassed::text:
        return fmt::format("SVG 文字过多：{} 个字符，上限 {} 个 (line {})", s.text, kMaxSvgTextCharacters,
                           passed.line);
    }
    return {};
}

struct ParserHandle {
    XML_Parser parser;
    ~ParserHandle() {
        if (parser != nullptr)
            expat_library().XML_ParserFree(parser);
    }
};

// The document, or the E_SVG message that refuses it.
Result<Document, std::string> parse_document(std::string_view text) {
    static const XML_Memory_Handling_Suite memory = {counted_malloc, counted_realloc, counted_free};
    const XML_Char separator = kNameSeparator;
    // The encoding is forced: a declaration or byte order mark cannot switch the parser to another one.
    ParserHandle handle{expat_library().XML_ParserCreate_MM("UTF-8", &memory, &separator)};
    if (handle.parser == nullptr)
        throw std::bad_alloc();
    ParseState state;
    state.parser = handle.parser;
    expat_library().XML_SetReturnNSTriplet(handle.parser, 1);
    expat_library().XML_SetUserData(handle.parser, &state);
    expat_library().XML_SetElementHandler(handle.parser, on_start, on_end);
    expat_library().XML_SetCharacterDataHandler(handle.parser, on_text);
    expat_library().XML_SetProcessingInstructionHandler(handle.parser, on_instruction);
    expat_library().XML_SetCommentHandler(handle.parser, on_comment);
    expat_library().XML_SetStartDoctypeDeclHandler(handle.parser, on_doctype);
    expat_library().XML_SetEntityDeclHandler(handle.parser, on_entity);
    expat_library().XML_SetSkippedEntityHandler(handle.parser, on_skipped_entity);
    expat_library().XML_SetParamEntityParsing(handle.parser, XML_PARAM_ENTITY_PARSING_NEVER);
    const bool parsed = expat_library().XML_Parse(handle.parser, text.data(), static_cast<int>(text.size()),
                                                  XML_TRUE) == XML_STATUS_OK;
    if (state.exhausted)
        throw std::bad_alloc();
    if (state.refusal)
        return Err{std::move(*state.refusal)};
    if (!parsed) {
        return Err{
            fmt::format("无效 SVG：{} (line {}, column {})",
                        expat_library().XML_ErrorString(expat_library().XML_GetErrorCode(handle.parser)),
                        expat_library().XML_GetCurrentLineNumber(handle.parser),
                        expat_library().XML_GetCurrentColumnNumber(handle.parser) + 1)};
    }
    if (state.passed)
        return Err{limit_refusal(state, *state.passed)};
    return std::move(state.doc);
}

// ---------------------------------------------------------------------------------------------------------
// Values.

constexpr bool is_xml_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trim_xml_space(std::string_view text) {
    while (!text.empty() && is_xml_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_xml_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// Word characters as Unicode regular expressions know them: alphabetic, marks, decimal digits, connector
// punctuation and the joiners.
bool is_word_character(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    return u_hasBinaryProperty(cp, UCHAR_ALPHABETIC) ||
           (U_GET_GC_MASK(cp) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) ||
           u_hasBinaryProperty(cp, UCHAR_JOIN_CONTROL);
}

// "#" followed by a name: an ASCII letter or "_", then word characters, "." or "-".
bool is_internal_fragment(std::string_view text) {
    if (text.size() < 2 || text[0] != '#')
        return false;
    const char first = text[1];
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z') || first == '_'))
        return false;
    std::size_t pos = 2;
    while (pos < text.size()) {
        const char32_t c = util::decode_utf8(text, pos);
        if (c != '.' && c != '-' && !is_word_character(c))
            return false;
    }
    return true;
}

std::string_view trim_quotes(std::string_view text) {
    while (!text.empty() && (text.front() == '\'' || text.front() == '"'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\'' || text.back() == '"'))
        text.remove_suffix(1);
    return text;
}

// Calls `each` with the contents of every "url(...)" of the value, left to right, letter case ignored. A
// "url(" without its ")" reaches to the end of the value, as CSS reads it.
template <class Each> bool for_each_url(std::string_view value, Each&& each) {
    std::size_t from = 0;
    while (from + 4 <= value.size()) {
        const std::size_t at = [&] {
            for (std::size_t i = from; i + 4 <= value.size(); ++i)
                if (util::equals_ignoring_ascii_case(value.substr(i, 4), "url("))
                    return i;
            return std::string_view::npos;
        }();
        if (at == std::string_view::npos)
            return true;
        const std::size_t close = std::min(value.find(')', at + 4), value.size());
        if (!each(value.substr(at + 4, close - at - 4)))
            return false;
        from = close + 1;
    }
    return true;
}

// The fragment of a url() reference, without "#", or the empty text.
std::string_view url_target(std::string_view contents) {
    std::string_view target = trim_quotes(util::trim_unicode_white_space(contents));
    return is_internal_fragment(target) ? target.substr(1) : std::string_view();
}

bool is_neutral(std::string_view property, std::string_view value) {
    const std::string_view trimmed = util::trim_unicode_white_space(value);
    for (const NeutralValue& neutral : kNeutralValues)
        if (neutral.property == property && util::equals_ignoring_ascii_case(trimmed, neutral.value))
            return true;
    return false;
}

// Whether a property (or the presentation attribute of one) with this value is accepted and left out.
bool is_ignored_property(std::string_view property, std::string_view value) {
    return listed(kIgnoredProperties, property) || property.starts_with(kEditorPropertyPrefix) ||
           is_neutral(property, value);
}

// The refusal of a value that could reach outside the document: a refused scheme, a url() to anything but
// an internal fragment, or (where `no_escape`) a backslash, which a CSS escape could hide them behind.
bool is_unsafe_value(std::string_view value, bool no_escape) {
    const std::string lower = util::ascii_lower(value);
    for (std::string_view scheme : kRefusedSchemes)
        if (lower.find(scheme) != std::string::npos)
            return true;
    if (no_escape && value.find('\\') != std::string_view::npos)
        return true;
    return !for_each_url(value, [](std::string_view contents) { return !url_target(contents).empty(); });
}

// Checks a style value declaration by declaration: the refusal, said after the element that holds it, or
// nothing. The declarations left out (ignored properties) are dropped from `kept`, which otherwise is the
// value unchanged.
std::optional<std::string> check_style(std::string_view value, std::string& kept, bool drop_family = false) {
    std::string filtered;
    bool dropped = false;
    std::size_t start = 0;
    while (start <= value.size()) {
        std::size_t end = value.find(';', start);
        if (end == std::string_view::npos)
            end = value.size();
        const std::string_view piece = value.substr(start, end - start);
        start = end + 1;
        if (util::trim_unicode_white_space(piece).empty())
            continue;
        const std::size_t colon = piece.find(':');
        if (colon == std::string_view::npos)
            return std::string("的属性 style 语法错误");
        const std::string_view property = util::trim_unicode_white_space(piece.substr(0, colon));
        if (is_unsafe_value(piece, true))
            return fmt::format("的样式 {} 不安全或不受支持", property);
        if (is_ignored_property(property, piece.substr(colon + 1)) ||
            (drop_family && property == "font-family")) {
            dropped = true;
            continue;
        }
        if (!listed(kStyleProperties, property))
            return fmt::format("的样式 {} 不受支持", property);
        if (!filtered.empty())
            filtered += ';';
        filtered += piece;
    }
    kept = dropped ? std::move(filtered) : std::string(value);
    return std::nullopt;
}

// How the canonical form is written for a document that stands inside another one (`nested`): every id and
// every reference to one carries the prefix, and the root element leaves its position and size to the
// caller. With `faces`, text and tspan elements name the family listed for their font instead of their own.
struct Nesting {
    std::string_view id_prefix;
    bool nested = true;
    const SvgFontFaces* faces = nullptr;
    // For an SVG image drawn inline in the document that holds it: the attributes that place its root
    // element there (x, y, width, height and the image's aspect ratio), written in place of the root's own
    // view box and aspect ratio, followed by a view box that the sanitiser works out.
    std::string_view placement;
};

// Where the writer stands among SVG images drawn inline: how deep (the document read from a file is at 0),
// whether it drew one inline (the combined document is then checked again as a whole), and how it names
// their ids: each image's ids and references start with `image_prefix`, its number and "-" (a prefix that no
// id of the document holding it starts with).
struct Inlining {
    std::size_t depth = 0;
    bool inlined = false;
    std::string image_prefix;
    std::size_t images = 0;
};

Result<SanitizedSvg> sanitize(std::string_view bytes, std::string_view path, std::string_view file, Loc loc,
                              const Nesting* nesting, std::size_t depth);

// `value` with the fragment of every url() reference prefixed (the check below has already made sure each
// one is an internal fragment).
std::string prefix_url_targets(std::string_view value, std::string_view prefix) {
    std::string out;
    std::size_t copied = 0;
    for_each_url(value, [&](std::string_view contents) {
        const std::string_view target = url_target(contents);
        if (target.empty())
            return true;
        const auto at = static_cast<std::size_t>(target.data() - value.data());
        out.append(value, copied, at - copied);
        out += prefix;
        copied = at;
        return true;
    });
    out.append(value, copied);
    return out;
}

// Writes `text` escaped for the canonical text so that reading it again gives the same characters: a
// reader turns a raw tab, line feed or carriage return inside an attribute value into a space, and a raw
// carriage return anywhere into a line feed, so those (which came from character references) are written as
// references again.
void append_stable_xml(std::string& out, std::string_view text, bool attribute) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c != '\r' && (!attribute || (c != '\t' && c != '\n')))
            continue;
        append_escaped_xml_text(out, text.substr(start, i - start));
        out += c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : "&#13;";
        start = i + 1;
    }
    append_escaped_xml_text(out, text.substr(start));
}

// Whether an attribute without a namespace is custom data ("data-id", "data-latex-source"): private to the
// program that wrote it, read by no renderer, and dropped whatever its value.
bool is_custom_data(std::string_view local) {
    return local.size() > 5 && local.starts_with("data-");
}

// The refusal of an attribute, said after its element ("的属性 onclick 不安全或不受支持"), or nothing;
// otherwise the attribute is appended to `out`, unless it is one that is accepted and left out: `class`
// (which only style sheets read), custom data and the ignored properties, and, when the element's font family
// is replaced (`replaced_family`), its own.
std::optional<std::string> write_attribute(const Attribute& a, std::string& out, const Nesting* nesting,
                                           bool root, bool replaced_family = false) {
    auto unsafe = [&] { return fmt::format("的属性 {} 不安全或不受支持", a.local); };
    if (a.space.empty() &&
        (a.local == "class" || is_custom_data(a.local) || is_ignored_property(a.local, a.value)))
        return std::nullopt;
    if (!listed(kAttributes, a.local))
        return unsafe();
    std::string style;
    if (a.local == "style") {
        if (auto refusal = check_style(a.value, style, replaced_family))
            return refusal;
    } else if (is_unsafe_value(a.value, listed(kNoEscapeAttributes, a.local))) {
        return unsafe();
    }
    if (a.local == "href" && !is_internal_fragment(a.value))
        return std::string("的属性 href 仅允许内部片段引用");
    std::string_view prefix;
    if (a.space == kXmlNamespace)
        prefix = "xml:";
    else if (a.space == kXlinkNamespace)
        prefix = "xlink:";
    else if (!a.space.empty())
        return fmt::format("的属性 {} 的命名空间 {} 不受支持", a.local, a.space);
    std::string_view value = a.local == "style" ? std::string_view(style) : std::string_view(a.value);
    if (a.local == "style" && style.empty() && !a.value.empty())
        return std::nullopt; // every declaration was left out
    if (replaced_family && a.local == "font-family" && a.space.empty())
        return std::nullopt;
    std::string nested_value;
    if (nesting && nesting->nested) {
        if (root && a.space.empty() &&
            (a.local == "x" || a.local == "y" || a.local == "width" || a.local == "height"))
            return std::nullopt;
        if (root && a.space.empty() && !nesting->placement.empty() &&
            (a.local == "viewBox" || a.local == "preserveAspectRatio"))
            return std::nullopt;
        if (a.local == "id" && a.space.empty())
            nested_value = std::string(nesting->id_prefix) + a.value;
        else if (a.local == "href")
            nested_value = "#" + std::string(nesting->id_prefix) + a.value.substr(1);
        else
            nested_value = prefix_url_targets(value, nesting->id_prefix);
        value = nested_value;
    }
    out += ' ';
    out += prefix;
    out += a.local;
    out += "=\"";
    append_stable_xml(out, value, true);
    out += '"';
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Style sheets. The rules of `style` elements are folded into the style attributes of the elements they
// select, so that the canonical text holds no sheet: a sheet inside a figure could reach beyond the image.
// Only what a style attribute may say is accepted, under simple selectors: "*" or an element name, then any
// number of "#id" and ".class" (or one of those alone); each selector group is a list of those separated by
// commas. `class` attributes are read by the selectors only and not written.

struct SheetSelector {
    std::string element; // empty: any
    std::string id;      // empty: any
    std::vector<std::string> classes;
    int specificity = 0;
    bool never = false; // two different ids
};

struct SheetRule {
    std::vector<SheetSelector> selectors;
    std::string declarations;
};

bool is_selector_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

std::optional<SheetSelector> parse_selector(std::string_view text) {
    SheetSelector out;
    std::size_t pos = 0;
    if (!text.empty() && text[0] == '*') {
        pos = 1;
    } else {
        while (pos < text.size() && is_selector_name_char(text[pos]))
            ++pos;
        out.element = std::string(text.substr(0, pos));
        if (!out.element.empty())
            out.specificity = 1;
    }
    while (pos < text.size() && (text[pos] == '#' || text[pos] == '.')) {
        const char kind = text[pos];
        const std::size_t start = ++pos;
        while (pos < text.size() && is_selector_name_char(text[pos]))
            ++pos;
        if (pos == start)
            return std::nullopt;
        std::string name(text.substr(start, pos - start));
        if (kind == '.') {
            out.classes.push_back(std::move(name));
            out.specificity += 10;
            continue;
        }
        // Two different ids select nothing; the same one twice counts twice, as in CSS.
        out.never = out.never || (!out.id.empty() && out.id != name);
        out.id = std::move(name);
        out.specificity += 100;
    }
    if (pos != text.size() || pos == 0)
        return std::nullopt;
    return out;
}

// A refusal inside a sheet: what is refused ("的样式表语法错误") and the offset in the sheet it is at.
struct SheetRefusal {
    std::string what;
    std::size_t offset = 0;
};

// A family name of a font-family list as CSS reads it: quotes taken off, escapes undone, white space trimmed.
std::string css_family_name(std::string_view text) {
    text = util::trim_unicode_white_space(text);
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// The pieces of CSS text split at `separator` where it stands outside quotes (a backslash escapes the next
// character inside them).
std::vector<std::string_view> split_outside_quotes(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == '\\')
                ++i;
            else if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == separator) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(text.substr(std::min(start, text.size())));
    return pieces;
}

// Notes the family that an "@font-face { ... }" rule (its text up to the closing brace) names.
void note_font_face_family(std::string_view rule, std::vector<std::string>& families) {
    const std::string_view block = rule.substr(std::min(rule.find('{') + 1, rule.size()));
    for (const std::string_view declaration : split_outside_quotes(block, ';')) {
        const std::size_t colon = declaration.find(':');
        if (colon == std::string_view::npos ||
            !util::equals_ignoring_ascii_case(util::trim_unicode_white_space(declaration.substr(0, colon)),
                                              "font-family"))
            continue;
        std::string name = css_family_name(declaration.substr(colon + 1));
        if (!name.empty())
            families.push_back(std::move(name));
    }
}

// A font-family list without the families named in `dropped`; empty when none is left.
std::string without_families(std::string_view list, const std::vector<std::string>& dropped) {
    std::string out;
    for (std::string_view piece : split_outside_quotes(list, ',')) {
        const std::string name = css_family_name(piece);
        if (std::any_of(dropped.begin(), dropped.end(), [&](const std::string& d) {
                return util::ascii_lower(d) == util::ascii_lower(name);
            }))
            continue;
        if (!out.empty())
            out += ", ";
        out += util::trim_unicode_white_space(piece);
    }
    return out;
}

// Turns every "@font-face { ... }" rule of a sheet (comments already blanked) into white space of its own
// length, line feeds kept. Such a rule only names a face for text to be set in; the text of an image finds
// its faces through its font-family lists when the image is placed, so the rule, with the font file it may
// carry, is accepted and dropped, and the family it names is noted in `families` (the text's font-family
// lists leave it out: its face is gone). Strings inside the rule may hold braces and escapes; a rule without
// its block or its end is left as it stands (and refused as an at-rule).
void blank_font_face_rules(std::string& text, std::vector<std::string>& families) {
    constexpr std::string_view kKeyword = "@font-face";
    std::size_t from = 0;
    while (true) {
        std::size_t at = std::string::npos;
        for (std::size_t i = text.find('@', from); i != std::string::npos; i = text.find('@', i + 1))
            if (util::equals_ignoring_ascii_case(std::string_view(text).substr(i, kKeyword.size()),
                                                 kKeyword)) {
                at = i;
                break;
            }
        if (at == std::string::npos)
            return;
        std::size_t pos = at + kKeyword.size();
        while (pos < text.size() && is_xml_space(text[pos]))
            ++pos;
        if (pos >= text.size() || text[pos] != '{')
            return;
        char quote = 0;
        for (++pos; pos < text.size(); ++pos) {
            const char c = text[pos];
            if (quote != 0) {
                if (c == '\\')
                    ++pos;
                else if (c == quote)
                    quote = 0;
            } else if (c == '"' || c == '\'') {
                quote = c;
            } else if (c == '}') {
                break;
            } else if (c == '{') {
                return;
            }
        }
        if (pos >= text.size())
            return;
        note_font_face_family(std::string_view(text).substr(at, pos - at), families);
        for (std::size_t i = at; i <= pos; ++i)
            if (text[i] != '\n')
                text[i] = ' ';
        from = pos + 1;
    }
}

// The rules of one sheet, or the refusal of the first thing in it outside the accepted subset.
Result<std::vector<SheetRule>, SheetRefusal> parse_sheet(std::string_view sheet,
                                                         std::vector<std::string>& font_faces) {
    // Comments go first, each becoming white space of its own length (line feeds kept), so that an offset
    // in what remains is one in the sheet; what remains is read as rules.
    std::string text;
    for (std::size_t pos = 0; pos < sheet.size();) {
        if (sheet.substr(pos, 2) == "/*") {
            const std::size_t end = sheet.find("*/", pos + 2);
            if (end == std::string_view::npos)
                return Failure<SheetRefusal>{SheetRefusal{"的样式表语法错误", pos}};
            for (; pos < end + 2; ++pos)
                text += sheet[pos] == '\n' ? '\n' : ' ';
            continue;
        }
        text += sheet[pos++];
    }
    blank_font_face_rules(text, font_faces);
    if (const std::size_t at = text.find('\\'); at != std::string::npos)
        return Failure<SheetRefusal>{SheetRefusal{"的样式表不允许转义", at}};
    if (const std::size_t at = text.find('@'); at != std::string::npos) {
        std::size_t end = at + 1;
        while (end < text.size() && is_selector_name_char(text[end]))
            ++end;
        return Failure<SheetRefusal>{
            SheetRefusal{fmt::format("的样式表不允许 {}", std::string_view(text).substr(at, end - at)), at}};
    }
    std::vector<SheetRule> rules;
    std::string_view rest = text;
    auto offset_of = [&](std::string_view piece) {
        return static_cast<std::size_t>(piece.data() - text.data());
    };
    while (!util::trim_unicode_white_space(rest).empty()) {
        const std::size_t open = rest.find('{');
        const std::size_t close = rest.find('}');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open ||
            rest.substr(open + 1, close - open - 1).find('{') != std::string_view::npos)
            return Failure<SheetRefusal>{
                SheetRefusal{"的样式表语法错误", offset_of(util::trim_unicode_white_space(rest))}};
        SheetRule rule;
        std::string_view prelude = rest.substr(0, open);
        while (true) {
            const std::size_t comma = prelude.find(',');
            const std::string_view one = util::trim_unicode_white_space(prelude.substr(0, comma));
            std::optional<SheetSelector> selector = parse_selector(one);
            if (!selector)
                return Failure<SheetRefusal>{
                    SheetRefusal{fmt::format("的样式表选择器 {} 不受支持", one), offset_of(one)}};
            rule.selectors.push_back(std::move(*selector));
            if (comma == std::string_view::npos)
                break;
            prelude.remove_prefix(comma + 1);
        }
        const std::string_view body = util::trim_unicode_white_space(rest.substr(open + 1, close - open - 1));
        rule.declarations = std::string(body);
        if (const std::size_t bang = body.find('!'); bang != std::string_view::npos)
            return Failure<SheetRefusal>{SheetRefusal{"的样式表不允许 !important", offset_of(body) + bang}};
        // The declarations pass every check of a style attribute.
        std::string kept;
        if (auto refusal = check_style(rule.declarations, kept))
            return Failure<SheetRefusal>{SheetRefusal{std::move(*refusal), offset_of(body)}};
        rules.push_back(std::move(rule));
        rest.remove_prefix(close + 1);
    }
    return rules;
}

// Whether the class list `classes` (names separated by white space) holds `name`.
bool has_class(std::string_view classes, std::string_view name) {
    std::size_t pos = 0;
    while (pos < classes.size()) {
        while (pos < classes.size() && is_xml_space(classes[pos]))
            ++pos;
        std::size_t end = pos;
        while (end < classes.size() && !is_xml_space(classes[end]))
            ++end;
        if (end > pos && classes.substr(pos, end - pos) == name)
            return true;
        pos = end;
    }
    return false;
}

// Reads every `style` element (in document order) and folds its rules into the style attributes of the
// elements they select: the rules' declarations by ascending specificity, then in sheet order, and the
// element's own style attribute last, as the cascade ranks them. The elements' presentation attributes
// rank below every rule, as they do in the cascade. `style` elements are not written afterwards.
std::optional<std::string> fold_style_sheets(Document& doc, std::vector<std::string>& font_faces) {
    std::vector<SheetRule> rules;
    for (const Node& node : doc.nodes) {
        if (node.kind != Node::Kind::element || node.name != "style")
            continue;
        for (const Attribute& a : node.attributes) {
            if (!a.space.empty() || (a.local != "id" && a.local != "type"))
                return element_refusal(node, fmt::format("的属性 {} 不安全或不受支持", a.local));
            if (a.local == "type" &&
                !util::equals_ignoring_ascii_case(util::trim_unicode_white_space(a.value), "text/css"))
                return element_refusal(node, fmt::format("的样式表类型 {} 不受支持", a.value));
        }
        std::string sheet;
        std::uint32_t first_line = node.line;
        for (std::size_t child : node.children) {
            if (doc.nodes[child].kind != Node::Kind::text)
                return element_refusal(node, "只能包含文本");
            if (sheet.empty())
                first_line = doc.nodes[child].line;
            sheet += doc.nodes[child].name;
        }
        Result<std::vector<SheetRule>, SheetRefusal> parsed = parse_sheet(sheet, font_faces);
        if (!parsed.ok()) {
            const SheetRefusal& refusal = parsed.error();
            const auto feeds = std::count(
                sheet.begin(),
                sheet.begin() + static_cast<std::ptrdiff_t>(std::min(refusal.offset, sheet.size())), '\n');
            return fmt::format("SVG 元素 style {} (line {})", refusal.what,
                               first_line + static_cast<std::uint32_t>(feeds));
        }
        for (SheetRule& rule : parsed.value())
            rules.push_back(std::move(rule));
    }
    if (rules.empty())
        return std::nullopt;
    // The selectors grouped by what rules an element out at once (its id, else its first class, else its
    // element name; the rest select any element), so that each element reads only the selectors that may
    // select it: a rule per class over as many classed elements costs their number, not its square.
    struct Entry {
        std::size_t rule;
        const SheetSelector* selector;
    };
    std::unordered_map<std::string_view, std::vector<Entry>> by_id, by_class, by_element;
    std::vector<Entry> any;
    for (std::size_t r = 0; r < rules.size(); ++r) {
        if (rules[r].declarations.empty())
            continue;
        for (const SheetSelector& selector : rules[r].selectors) {
            if (selector.never)
                continue;
            const Entry entry{r, &selector};
            if (!selector.id.empty())
                by_id[selector.id].push_back(entry);
            else if (!selector.classes.empty())
                by_class[selector.classes.front()].push_back(entry);
            else if (!selector.element.empty())
                by_element[selector.element].push_back(entry);
            else
                any.push_back(entry);
        }
    }
    struct Match {
        int specificity;
        std::size_t rule;
    };
    std::vector<Match> matches;
    std::vector<std::string_view> words;
    // The style text the rules add to the elements, counted before it is written: a sheet of a few
    // kilobytes whose rules select every element would write their product.
    std::size_t folded = 0;
    for (Node& node : doc.nodes) {
        if (node.kind != Node::Kind::element || node.name == "style")
            continue;
        const std::string* id = nullptr;
        const std::string* classes = nullptr;
        for (const Attribute& a : node.attributes) {
            if (a.local == "id" && a.space.empty())
                id = &a.value;
            if (a.local == "class" && a.space.empty())
                classes = &a.value;
        }
        auto selects = [&](const SheetSelector& selector) {
            if (!selector.element.empty() && selector.element != node.name)
                return false;
            if (!selector.id.empty() && (id == nullptr || *id != selector.id))
                return false;
            for (const std::string& name : selector.classes)
                if (classes == nullptr || !has_class(*classes, name))
                    return false;
            return true;
        };
        matches.clear();
        auto consider = [&](const std::vector<Entry>& entries) {
            for (const Entry& entry : entries)
                if (selects(*entry.selector))
                    matches.push_back({entry.selector->specificity, entry.rule});
        };
        consider(any);
        if (auto found = by_element.find(node.name); found != by_element.end())
            consider(found->second);
        if (id != nullptr)
            if (auto found = by_id.find(*id); found != by_id.end())
                consider(found->second);
        if (classes != nullptr && !by_class.empty()) {
            words.clear();
            std::size_t pos = 0;
            while (pos < classes->size()) {
                while (pos < classes->size() && is_xml_space((*classes)[pos]))
                    ++pos;
                std::size_t end = pos;
                while (end < classes->size() && !is_xml_space((*classes)[end]))
                    ++end;
                if (end > pos)
                    words.push_back(std::string_view(*classes).substr(pos, end - pos));
                pos = end;
            }
            std::sort(words.begin(), words.end());
            words.erase(std::unique(words.begin(), words.end()), words.end());
            for (std::string_view word : words)
                if (auto found = by_class.find(word); found != by_class.end())
                    consider(found->second);
        }
        if (matches.empty())
            continue;
        // A rule once, at the highest specificity of its selectors that select the element; then by
        // specificity, rules of equal specificity in sheet order.
        std::sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
            return a.rule != b.rule ? a.rule < b.rule : a.specificity > b.specificity;
        });
        matches.erase(std::unique(matches.begin(), matches.end(),
                                  [](const Match& a, const Match& b) { return a.rule == b.rule; }),
                      matches.end());
        std::stable_sort(matches.begin(), matches.end(),
                         [](const Match& a, const Match& b) { return a.specificity < b.specificity; });
        for (const Match& m : matches)
            folded += rules[m.rule].declarations.size() + 2;
        if (folded > kMaxSvgFoldedStyle)
            return fmt::format("SVG 样式表展开后的样式过长：超过上限 {} 字节 (line {})", kMaxSvgFoldedStyle,
                               node.line);
        std::string style;
        for (const Match& m : matches) {
            if (!style.empty())
                style += "; ";
            style += rules[m.rule].declarations;
        }
        auto own = std::find_if(node.attributes.begin(), node.attributes.end(),
                                [](const Attribute& a) { return a.local == "style" && a.space.empty(); });
        if (own == node.attributes.end()) {
            node.attributes.push_back(Attribute{"", "style", std::move(style)});
        } else {
            style += "; ";
            style += own->value;
            own->value = std::move(style);
        }
    }
    return std::nullopt;
}

// The image data of an `image` element's href: "data:MIME;base64,DATA" with MIME one of the image formats
// the import reads. Anything else (a file, a web address, another kind of data) is refused.
struct ImageData {
    std::string_view mime; // canonical: "image/png", "image/jpeg" or "image/svg+xml"
    std::string_view base64;
};

std::optional<ImageData> image_data(std::string_view href) {
    const std::string_view value = trim_xml_space(href);
    const std::size_t comma = value.find(',');
    if (comma == std::string_view::npos || !util::equals_ignoring_ascii_case(value.substr(0, 5), "data:"))
        return std::nullopt;
    const std::string_view head = value.substr(5, comma - 5);
    static constexpr std::string_view kMimes[] = {"image/png", "image/jpeg", "image/svg+xml"};
    for (std::string_view mime : kMimes)
        if (head.size() == mime.size() + 7 &&
            util::equals_ignoring_ascii_case(head.substr(0, mime.size()), mime) &&
            util::equals_ignoring_ascii_case(head.substr(mime.size()), ";base64"))
            return ImageData{mime, value.substr(comma + 1)};
    return std::nullopt;
}

// Writes an `image` element (without its end tag) into `out`, or gives its refusal. The image is embedded
// data only: raster data must decode as an imported PNG or JPEG file does (the same checks and limits), and
// an SVG image is sanitised as an imported file is and drawn inline, as a nested `svg` element placed where
// the image stands inside a group that carries the image's other attributes, so that its text, references
// and limits are those of the document; `closing` is then "g".
std::optional<std::string> write_image(const Node& node, std::string& out, const Nesting* nesting,
                                       Inlining& inlining, std::string_view& closing) {
    const Attribute* href = nullptr;
    for (const Attribute& a : node.attributes)
        if (a.local == "href" && (a.space.empty() || a.space == kXlinkNamespace))
            href = &a;
    if (href == nullptr)
        return element_refusal(node, "缺少属性 href");
    const std::optional<ImageData> data = image_data(href->value);
    if (!data)
        return element_refusal(
            node, fmt::format("的属性 {} 仅允许 PNG、JPEG 或 SVG 的 Base64 data: 图像数据", href->local));
    const std::optional<std::string> bytes = util::base64_decode(data->base64);
    if (!bytes)
        return element_refusal(node, "的图像数据不是有效的 Base64");
    const std::string_view href_name = href->space.empty() ? "href" : "xlink:href";
    if (data->mime != "image/svg+xml") {
        Status checked =
            check_image_asset(*bytes, data->mime == "image/png" ? "image.png" : "image.jpg", "", Loc{});
        if (!checked.ok())
            return element_refusal(node, fmt::format("的图像数据无效：{}", checked.error().message));
        out += "<image";
        for (const Attribute& a : node.attributes)
            if (&a != href)
                if (auto refusal = write_attribute(a, out, nesting, false))
                    return element_refusal(node, *refusal);
        out += fmt::format(" {}=\"data:{};base64,{}\"", href_name, data->mime, data->base64);
        out += '>';
        closing = "image";
        return std::nullopt;
    }
    if (inlining.depth >= kMaxSvgImageNesting)
        return element_refusal(node, fmt::format("的 SVG 图像嵌套超过 {} 层", kMaxSvgImageNesting));
    // The viewport the image fills, from its own attributes.
    std::string placement;
    for (std::string_view name : {"x", "y", "width", "height", "preserveAspectRatio"}) {
        const Attribute* found = nullptr;
        for (const Attribute& a : node.attributes)
            if (a.space.empty() && a.local == name)
                found = &a;
        if (found == nullptr) {
            if (name == "width" || name == "height")
                return element_refusal(node, fmt::format("的 SVG 图像缺少属性 {}", name));
            continue;
        }
        if (name != "preserveAspectRatio" && !parse_svg_length(found->value))
            return element_refusal(node, fmt::format("的属性 {} 无法读取：{}", name, found->value));
        if (is_unsafe_value(found->value, false))
            return element_refusal(node, fmt::format("的属性 {} 不安全或不受支持", name));
        placement += fmt::format(" {}=\"", name);
        append_stable_xml(placement, found->value, true);
        placement += '"';
    }
    const std::string prefix = fmt::format("{}{}{}-", nesting ? nesting->id_prefix : std::string_view(),
                                           inlining.image_prefix, ++inlining.images);
    const Nesting inner{prefix, true, nesting ? nesting->faces : nullptr, placement};
    Result<SanitizedSvg> drawn = sanitize(*bytes, "", "", Loc{}, &inner, inlining.depth + 1);
    if (!drawn.ok())
        return element_refusal(node, fmt::format("的 SVG 图像：{}", drawn.error().message));
    out += "<g";
    for (const Attribute& a : node.attributes) {
        if (&a == href || (a.space.empty() &&
                           (a.local == "x" || a.local == "y" || a.local == "width" || a.local == "height" ||
                            a.local == "preserveAspectRatio" || a.local == "image-rendering")))
            continue;
        if (auto refusal = write_attribute(a, out, nesting, false))
            return element_refusal(node, *refusal);
    }
    out += '>';
    out += drawn->text;
    inlining.inlined = true;
    closing = "g";
    return std::nullopt;
}

// Writes the canonical form of the document element into `out`, walking without recursion.
// `fonts` holds the font of every node (empty when the document has no text element); `root_extra` is
// written among the root element's attributes.
std::optional<std::string> write_canonical(const Document& doc, std::string& out, const Nesting* nesting,
                                           const std::vector<SvgFont>& fonts, std::string_view root_extra,
                                           Inlining& inlining) {
    struct Frame {
        std::size_t node;
        std::size_t next_child;
        std::string_view closing; // the element name of the end tag
    };
    std::vector<Frame> stack;
    auto open = [&](std::size_t index) -> std::optional<std::string> {
        const Node& node = doc.nodes[index];
        switch (node.kind) {
        case Node::Kind::text:
            append_stable_xml(out, node.name, false);
            return std::nullopt;
        case Node::Kind::instruction:
            return fmt::format("SVG 包含不允许的节点 (line {})", node.line);
        case Node::Kind::element:
            break;
        }
        if (node.name == "style") // folded into the elements it styles
            return std::nullopt;
        if (node.name == "image" && !stack.empty()) {
            std::string_view closing;
            if (auto refusal = write_image(node, out, nesting, inlining, closing))
                return refusal;
            stack.push_back({index, 0, closing});
            return std::nullopt;
        }
        if (!listed(kElements, node.name))
            return element_refusal(node, "不受支持");
        out += '<';
        out += node.name;
        // The namespaces are declared once, on the document's root; an image drawn inline is inside it.
        if (stack.empty() && root_extra.empty()) {
            out += fmt::format(" xmlns=\"{}\" xmlns:xlink=\"{}\"", kSvgNamespace, kXlinkNamespace);
        }
        const std::string* family = nullptr;
        if (nesting && nesting->faces && !fonts.empty() && (node.name == "text" || node.name == "tspan"))
            if (auto found = nesting->faces->find(fonts[index]); found != nesting->faces->end())
                family = &found->second;
        for (const Attribute& a : node.attributes)
            if (auto refusal = write_attribute(a, out, nesting, stack.empty(), family != nullptr))
                return element_refusal(node, *refusal);
        if (family) {
            out += " font-family=\"";
            append_stable_xml(out, *family, true);
            out += '"';
        }
        if (stack.empty())
            out += root_extra;
        out += '>';
        stack.push_back({index, 0, node.name});
        return std::nullopt;
    };
    if (auto refusal = open(doc.root))
        return refusal;
    while (!stack.empty()) {
        Frame& top = stack.back();
        const Node& node = doc.nodes[top.node];
        if (top.next_child < node.children.size()) {
            const std::size_t child = node.children[top.next_child++];
            if (auto refusal = open(child))
                return refusal;
            continue;
        }
        out += "</";
        out += top.closing;
        out += '>';
        stack.pop_back();
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Fonts of text. Each element inherits font-family, font-weight and font-style from its parent unless its
// presentation attributes or its style (which wins over them) set them; a value that cannot be read is left
// out, as CSS leaves out an invalid declaration.

std::uint16_t font_weight_value(std::string_view text, std::uint16_t inherited) {
    const std::string_view value = trim_xml_space(text);
    if (value == "normal")
        return 400;
    if (value == "bold")
        return 700;
    if (value == "bolder")
        return inherited < 350 ? 400 : inherited < 550 ? 700 : 900;
    if (value == "lighter")
        return inherited < 550 ? 100 : inherited < 750 ? 400 : 700;
    double number = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || !(number >= 1) ||
        !(number <= 1000))
        return inherited;
    return static_cast<std::uint16_t>(std::lround(number));
}

// Calls `use(property, value)` for each "property: value" declaration of a style attribute, the property
// trimmed; a piece without a colon is skipped.
template <class Use> void for_each_style_declaration(std::string_view style, Use&& use) {
    while (!style.empty()) {
        const std::size_t end = std::min(style.find(';'), style.size());
        const std::string_view piece = style.substr(0, end);
        style.remove_prefix(std::min(end + 1, style.size()));
        const std::size_t colon = piece.find(':');
        if (colon != std::string_view::npos)
            use(util::trim_unicode_white_space(piece.substr(0, colon)), piece.substr(colon + 1));
    }
}

void apply_font_property(SvgFont& font, std::string_view property, std::string_view value,
                         const SvgFont& parent) {
    const std::string_view trimmed = trim_xml_space(value);
    if (trimmed == "inherit") {
        if (property == "font-family")
            font.family = parent.family;
        else if (property == "font-weight")
            font.weight = parent.weight;
        else if (property == "font-style")
            font.italic = parent.italic;
        return;
    }
    if (property == "font-family") {
        font.family = std::string(trimmed);
    } else if (property == "font-weight") {
        font.weight = font_weight_value(trimmed, parent.weight);
    } else if (property == "font-style") {
        if (trimmed == "italic" || trimmed.starts_with("oblique"))
            font.italic = true;
        else if (trimmed == "normal")
            font.italic = false;
    }
}

// The font of every node by index; nodes that are not elements take their parent's.
std::vector<SvgFont> node_fonts(const Document& doc) {
    std::vector<SvgFont> fonts(doc.nodes.size());
    // A parent always comes before its children in the node list.
    std::vector<std::size_t> parent(doc.nodes.size(), SIZE_MAX);
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const Node& node = doc.nodes[i];
        for (std::size_t child : node.children)
            parent[child] = i;
        SvgFont& font = fonts[i];
        const SvgFont inherited = parent[i] == SIZE_MAX ? SvgFont{} : fonts[parent[i]];
        font = inherited;
        if (node.kind != Node::Kind::element)
            continue;
        const Attribute* style = nullptr;
        for (const Attribute& a : node.attributes) {
            if (!a.space.empty())
                continue;
            if (a.local == "style")
                style = &a;
            else if (a.local == "font-family" || a.local == "font-weight" || a.local == "font-style")
                apply_font_property(font, a.local, a.value, inherited);
        }
        if (style == nullptr)
            continue;
        for_each_style_declaration(style->value, [&](std::string_view property, std::string_view value) {
            apply_font_property(font, property, value, inherited);
        });
    }
    return fonts;
}

// The fonts that text and tspan elements set characters in (white space alone sets none), with those
// characters, in the order first met.
std::vector<SvgTextFont> text_fonts(const Document& doc, const std::vector<SvgFont>& fonts) {
    std::vector<SvgTextFont> out;
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const Node& node = doc.nodes[i];
        if (node.kind != Node::Kind::element || (node.name != "text" && node.name != "tspan"))
            continue;
        std::string text;
        for (std::size_t child : node.children)
            if (doc.nodes[child].kind == Node::Kind::text)
                text += doc.nodes[child].name;
        if (trim_xml_space(text).empty())
            continue;
        auto same =
            std::find_if(out.begin(), out.end(), [&](const SvgTextFont& f) { return f.font == fonts[i]; });
        if (same == out.end())
            out.push_back(SvgTextFont{fonts[i], std::move(text)});
        else
            same->text += text;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------------------
// Sizes of text. Each element inherits its font size (16 px at the root); em, ex and % and the relative
// keywords take the parent's size as CSS says, so that nesting cannot multiply a size past the limit
// unseen. A value that cannot be read is left out, as CSS leaves out an invalid declaration.

std::optional<double> parse_svg_number(std::string_view text);

// A font size, letter spacing or word spacing in pixels; `em` is the size that em and % refer to.
std::optional<double> text_length(std::string_view text, double em, bool font_size) {
    const std::string_view value = trim_xml_space(text);
    if (font_size) {
        struct Keyword {
            std::string_view name;
            double pixels;
        };
        static constexpr Keyword kKeywords[] = {{"xx-small", 9},  {"x-small", 10},  {"small", 13},
                                                {"medium", 16},   {"large", 18},    {"x-large", 24},
                                                {"xx-large", 32}, {"larger", -1.2}, {"smaller", -1 / 1.2}};
        for (const Keyword& keyword : kKeywords)
            if (util::equals_ignoring_ascii_case(value, keyword.name))
                return keyword.pixels > 0 ? keyword.pixels : -keyword.pixels * em;
    } else if (util::equals_ignoring_ascii_case(value, "normal")) {
        return 0.0;
    }
    struct Relative {
        std::string_view unit;
        double factor;
    };
    const Relative relative[] = {{"em", em}, {"ex", em / 2}, {"%", em / 100}};
    for (const Relative& r : relative)
        if (value.size() > r.unit.size() && value.ends_with(r.unit)) {
            if (auto number = parse_svg_number(value.substr(0, value.size() - r.unit.size())))
                return *number * r.factor;
            return std::nullopt;
        }
    return parse_svg_length(value);
}

// The refusal of the first element whose text would be set at a size (or spaced by a length) beyond
// kMaxSvgTextLength, or nothing.
std::optional<std::string> check_text_lengths(const Document& doc) {
    std::vector<double> sizes(doc.nodes.size(), 16);
    std::vector<std::size_t> parent(doc.nodes.size(), SIZE_MAX);
    // A parent always comes before its children in the node list.
    for (std::size_t i = 0; i < doc.nodes.size(); ++i) {
        const Node& node = doc.nodes[i];
        for (std::size_t child : node.children)
            parent[child] = i;
        const double inherited = parent[i] == SIZE_MAX ? 16.0 : sizes[parent[i]];
        sizes[i] = inherited;
        if (node.kind != Node::Kind::element)
            continue;
        // Presentation attributes first, then the style attribute's declarations, which win over them.
        std::vector<std::pair<std::string_view, std::string_view>> declarations;
        for (const Attribute& a : node.attributes) {
            if (!a.space.empty())
                continue;
            if (a.local == "font-size" || a.local == "letter-spacing" || a.local == "word-spacing")
                declarations.emplace_back(a.local, a.value);
        }
        for (const Attribute& a : node.attributes) {
            if (!a.space.empty() || a.local != "style")
                continue;
            for_each_style_declaration(a.value, [&](std::string_view property, std::string_view value) {
                declarations.emplace_back(property, value);
            });
        }
        for (const auto& [property, value] : declarations) {
            if (property != "font-size" || trim_xml_space(value) == "inherit")
                continue;
            if (std::optional<double> size = text_length(value, inherited, true); size && *size >= 0)
                sizes[i] = *size;
        }
        for (const auto& [property, value] : declarations) {
            if (property != "font-size" && property != "letter-spacing" && property != "word-spacing")
                continue;
            const double length =
                property == "font-size" ? sizes[i] : text_length(value, sizes[i], false).value_or(0.0);
            if (!(std::fabs(length) <= kMaxSvgTextLength))
                return element_refusal(node, fmt::format("的 {} {} 超出可绘制的范围（至多 {} 像素）",
                                                         property, trim_xml_space(value), kMaxSvgTextLength));
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// References: `use`, clip paths and masks draw other elements. A reference back into itself never ends,
// and nested references multiply; both are refused.

std::optional<std::string> check_references(const Document& doc) {
    const std::size_t count = doc.nodes.size();
    std::unordered_map<std::string_view, std::size_t> ids;
    std::size_t elements = 0, uses = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Node& node = doc.nodes[i];
        if (node.kind != Node::Kind::element)
            continue;
        ++elements;
        if (node.name == "use" && ++uses > kMaxSvgUses)
            return element_refusal(node, fmt::format("超过 {} 个", kMaxSvgUses));
        for (const Attribute& a : node.attributes)
            if (a.local == "id" && a.space.empty())
                ids.emplace(a.value, i);
    }
    // What element i draws besides its children, each with the attribute that refers to it.
    struct Edge {
        std::size_t node;
        const Attribute* by = nullptr; // none for a child
    };
    auto references = [&](std::size_t i) {
        std::vector<Edge> out;
        const Attribute* by = nullptr;
        auto add = [&](std::string_view id) {
            if (auto it = ids.find(id); it != ids.end())
                out.push_back(Edge{it->second, by});
        };
        for (const Attribute& a : doc.nodes[i].attributes) {
            by = &a;
            if (a.local == "href" && a.value.size() > 1)
                add(std::string_view(a.value).substr(1));
            if (a.local == "clip-path" || a.local == "mask" || a.local == "style")
                for_each_url(a.value, [&](std::string_view contents) {
                    add(url_target(contents));
                    return true;
                });
            // A paint server draws content of its own only when it is a pattern (a gradient draws its
            // stops' colours): a pattern's tile can paint with the pattern again.
            if (a.local == "fill" || a.local == "stroke")
                for_each_url(a.value, [&](std::string_view contents) {
                    if (auto it = ids.find(url_target(contents));
                        it != ids.end() && doc.nodes[it->second].name == "pattern")
                        add(url_target(contents));
                    return true;
                });
        }
        return out;
    };
    // Depth-first over children and references, without recursion: state 1 on the path, 2 done.
    std::vector<std::uint8_t> state(count, 0);
    std::vector<std::uint64_t> drawn(count, 0); // elements drawn for each, saturating
    constexpr std::uint64_t kCap = std::uint64_t{1} << 62;
    struct Frame {
        std::size_t node;
        std::vector<Edge> next;
        std::size_t at = 0;
    };
    std::vector<Frame> stack;
    auto enter = [&](std::size_t i) {
        Frame frame{i, references(i)};
        for (std::size_t child : doc.nodes[i].children)
            if (doc.nodes[child].kind == Node::Kind::element)
                frame.next.push_back(Edge{child});
        state[i] = 1;
        drawn[i] = 1;
        stack.push_back(std::move(frame));
    };
    enter(doc.root);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.at < top.next.size()) {
            const Edge edge = top.next[top.at++];
            const std::size_t next = edge.node;
            if (state[next] == 1) {
                const Node& from = doc.nodes[top.node];
                return edge.by
                           ? element_refusal(from, fmt::format("的属性 {} 的引用形成循环", edge.by->local))
                           : element_refusal(from, "的引用形成循环");
            }
            if (state[next] == 0) {
                enter(next);
                continue;
            }
            drawn[top.node] = std::min(kCap, drawn[top.node] + drawn[next]);
            continue;
        }
        const std::size_t done = top.node;
        state[done] = 2;
        stack.pop_back();
        if (!stack.empty())
            drawn[stack.back().node] = std::min(kCap, drawn[stack.back().node] + drawn[done]);
    }
    if (drawn[doc.root] > elements + kMaxSvgExpansion) {
        // Named: the element that draws the most through its references (the root when none refers).
        std::size_t worst = doc.root;
        std::uint64_t most = 0;
        for (std::size_t i = 0; i < count; ++i) {
            if (doc.nodes[i].kind != Node::Kind::element || references(i).empty())
                continue;
            if (drawn[i] > most) {
                most = drawn[i];
                worst = i;
            }
        }
        return element_refusal(doc.nodes[worst], "的引用展开的元素过多");
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------------------
// Size.

// A number in SVG's syntax, the whole text.
std::optional<double> parse_svg_number(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && (body[0] == '+' || body[0] == '-'))
        body.remove_prefix(1);
    if (!util::is_unsigned_decimal_text(body))
        return std::nullopt;
    double value = 0;
    const char* begin = text.data() + (text[0] == '+' ? 1 : 0);
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    if (end != text.data() + text.size() || (error != std::errc() && error != std::errc::result_out_of_range))
        return std::nullopt;
    return value;
}

std::optional<std::array<double, 4>> parse_view_box(std::string_view text) {
    std::array<double, 4> out{};
    std::size_t n = 0, pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (is_xml_space(text[pos]) || text[pos] == ','))
            ++pos;
        std::size_t end = pos;
        while (end < text.size() && !is_xml_space(text[end]) && text[end] != ',')
            ++end;
        if (end == pos)
            break;
        std::optional<double> number = parse_svg_number(text.substr(pos, end - pos));
        if (!number || n == 4)
            return std::nullopt;
        out[n++] = *number;
        pos = end;
    }
    if (n != 4)
        return std::nullopt;
    return out;
}

const std::string* first_attribute(const Node& node, std::string_view local) {
    for (const Attribute& a : node.attributes)
        if (a.local == local)
            return &a.value;
    return nullptr;
}

// The length of the XML declaration that opens the text (after a byte order mark), through its "?>"; 0
// without one. The parser checks its form.
std::size_t xml_declaration_length(std::string_view text) {
    std::size_t start = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::string_view rest = text.substr(start);
    if (!rest.starts_with("<?xml") || rest.size() < 6 || !is_xml_space(rest[5]))
        return 0;
    const std::size_t end = rest.find("?>");
    return end == std::string_view::npos ? 0 : start + end + 2;
}

} // namespace

std::optional<double> parse_svg_length(std::string_view value) {
    std::string_view text = trim_xml_space(value);
    struct Unit {
        std::string_view name;
        double factor;
    };
    static constexpr Unit kUnits[] = {{"px", 1.0},         {"in", 96.0},        {"cm", 96.0 / 2.54},
                                      {"mm", 96.0 / 25.4}, {"pt", 96.0 / 72.0}, {"pc", 16.0}};
    for (const Unit& unit : kUnits) {
        if (text.size() > unit.name.size() && text.ends_with(unit.name)) {
            if (auto number = parse_svg_number(text.substr(0, text.size() - unit.name.size())))
                return *number * unit.factor;
            return std::nullopt;
        }
    }
    if (text.empty())
        return std::nullopt;
    return parse_svg_number(text);
}

namespace {

// Takes the families of the dropped @font-face rules out of the font-family lists of the elements (their
// attributes and style declarations); a list left empty is left out, so that the element inherits.
void drop_font_face_families(Document& doc, const std::vector<std::string>& families) {
    for (Node& node : doc.nodes) {
        if (node.kind != Node::Kind::element)
            continue;
        for (auto a = node.attributes.begin(); a != node.attributes.end();) {
            if (!a->space.empty() || (a->local != "font-family" && a->local != "style")) {
                ++a;
                continue;
            }
            if (a->local == "font-family") {
                a->value = without_families(a->value, families);
                a = a->value.empty() ? node.attributes.erase(a) : a + 1;
                continue;
            }
            std::string style;
            for_each_style_declaration(a->value, [&](std::string_view property, std::string_view value) {
                std::string kept =
                    property == "font-family" ? without_families(value, families) : std::string(value);
                if (kept.empty())
                    return;
                if (!style.empty())
                    style += ';';
                style += fmt::format("{}:{}", property, kept);
            });
            if (a->value.find("font-family") != std::string::npos)
                a->value = std::move(style);
            ++a;
        }
    }
}

// The id prefix of the SVG images drawn inline in `doc`: one "i" more than any id of the document starts
// with, so that no id of the document starts with it.
std::string inline_image_prefix(const Document& doc) {
    std::size_t longest = 0;
    for (const Node& node : doc.nodes)
        for (const Attribute& a : node.attributes)
            if (a.local == "id" && a.space.empty())
                longest = std::max(longest, std::min(a.value.find_first_not_of('i'), a.value.size()));
    return std::string(longest + 1, 'i');
}

// The view box that an inlined image's root is drawn with: its own when it is valid, else its size.
std::string placement_view_box(const Node& root) {
    if (const std::string* view_box = first_attribute(root, "viewBox"))
        if (auto box = parse_view_box(*view_box); box && (*box)[2] > 0 && (*box)[3] > 0)
            return fmt::format(" viewBox=\"{} {} {} {}\"", (*box)[0], (*box)[1], (*box)[2], (*box)[3]);
    const std::string* w = first_attribute(root, "width");
    const std::string* h = first_attribute(root, "height");
    const std::optional<double> width = w ? parse_svg_length(*w) : std::nullopt;
    const std::optional<double> height = h ? parse_svg_length(*h) : std::nullopt;
    if (width && height && std::isfinite(*width) && std::isfinite(*height))
        return fmt::format(" viewBox=\"0 0 {} {}\"", *width, *height);
    return {}; // the size check refuses the image
}

Result<SanitizedSvg> sanitize(std::string_view bytes, std::string_view path, std::string_view file, Loc loc,
                              const Nesting* nesting, std::size_t depth) {
    auto refuse = [&](std::string message) {
        return new_diagnostic_owned("E_SVG", std::move(message), file, loc);
    };
    // The line of a byte offset, for refusals found before parsing.
    auto line_at = [&](std::size_t offset) {
        return 1 + std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
    };
    if (!util::is_valid_utf8(bytes)) {
        // The first byte that starts no valid sequence: the decoder steps over it alone.
        std::size_t bad = 0;
        for (std::size_t pos = 0; pos < bytes.size(); bad = pos) {
            const char32_t c = util::decode_utf8(bytes, pos);
            if (c == 0xFFFD && pos == bad + 1)
                break;
        }
        return refuse(fmt::format("SVG 不是有效 UTF-8 (line {})", line_at(bad)));
    }
    // A NUL byte has no place in XML; text in UTF-16 shows itself by them.
    if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos)
        return refuse(fmt::format("无效 SVG：包含 NUL 字节 (line {})", line_at(nul)));
    // Entity declarations and processing instructions are refused wherever they are written, in comments
    // and character data too; the XML declaration at the very start is no processing instruction, and a
    // document type declaration is checked by the parser.
    const std::size_t declaration = xml_declaration_length(bytes);
    const std::string lower = util::ascii_lower(bytes.substr(declaration));
    if (std::size_t at = std::min(lower.find("<!entity"), lower.find("<?")); at != std::string::npos) {
        // Named by what is written there: "<!ENTITY", "<?xml-stylesheet", "<?php".
        std::size_t end = at + 2;
        while (end < lower.size() && end - at < 40 && !is_xml_space(lower[end]) && lower[end] != '>' &&
               lower[end] != '?')
            ++end;
        at += declaration;
        end += declaration;
        return refuse(fmt::format("SVG 不允许 DTD、实体或处理指令：{} (line {})", bytes.substr(at, end - at),
                                  line_at(at)));
    }
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        return refuse("无效 SVG：文件过大");
    Result<Document, std::string> parsed = parse_document(bytes);
    if (!parsed.ok())
        return refuse(parsed.error());
    Document& doc = parsed.value();
    if (doc.root == SIZE_MAX)
        return refuse("SVG 缺少 svg 根元素");
    if (doc.nodes[doc.root].name != "svg")
        return refuse(fmt::format("SVG 缺少 svg 根元素：根元素为 {} (line {})", doc.nodes[doc.root].name,
                                  doc.nodes[doc.root].line));
    std::vector<std::string> font_faces;
    if (auto refusal = fold_style_sheets(doc, font_faces))
        return refuse(std::move(*refusal));
    if (!font_faces.empty())
        drop_font_face_families(doc, font_faces);
    SanitizedSvg out;
    const bool has_text = std::any_of(doc.nodes.begin(), doc.nodes.end(), [](const Node& node) {
        return node.kind == Node::Kind::element && node.name == "text";
    });
    const std::vector<SvgFont> fonts = has_text ? node_fonts(doc) : std::vector<SvgFont>();
    std::string root_extra;
    if (nesting && !nesting->placement.empty())
        root_extra = std::string(nesting->placement) + placement_view_box(doc.nodes[doc.root]);
    Inlining inlining{depth, false, {}, 0};
    if (std::any_of(doc.nodes.begin(), doc.nodes.end(), [](const Node& node) {
            return node.kind == Node::Kind::element && node.name == "image";
        }))
        inlining.image_prefix = inline_image_prefix(doc);
    if (auto refusal = write_canonical(doc, out.text, nesting, fonts, root_extra, inlining))
        return refuse(std::move(*refusal));
    if (auto refusal = check_references(doc))
        return refuse(std::move(*refusal));
    if (has_text)
        if (auto refusal = check_text_lengths(doc))
            return refuse(std::move(*refusal));

    const Node& root = doc.nodes[doc.root];
    std::optional<double> width, height;
    if (const std::string* view_box = first_attribute(root, "viewBox")) {
        if (auto box = parse_view_box(*view_box); box && (*box)[2] > 0 && (*box)[3] > 0)
            width = (*box)[2], height = (*box)[3];
    }
    const bool from_view_box = width.has_value();
    const std::string* w = first_attribute(root, "width");
    const std::string* h = first_attribute(root, "height");
    std::optional<double> given_w = w ? parse_svg_length(*w) : std::nullopt;
    std::optional<double> given_h = h ? parse_svg_length(*h) : std::nullopt;
    if (given_w)
        width = given_w;
    if (given_h)
        height = given_h;
    const bool known = from_view_box || (given_w && given_h);
    if (!known || !width || !height || !std::isfinite(*width) || !std::isfinite(*height) || !(*width > 0) ||
        !(*height > 0))
        return refuse(fmt::format("SVG 尺寸无法读取：{}：元素 svg 的属性 width、height 与 viewBox (line {})",
                                  path, root.line));
    out.width = *width;
    out.height = *height;
    if (inlining.inlined && !(nesting && nesting->nested)) {
        // The images drawn inline were checked one by one; the limits and references hold for the whole.
        Result<SanitizedSvg> whole = sanitize(out.text, path, file, loc, nullptr, depth);
        if (!whole.ok())
            return whole;
        out.text_fonts = std::move(whole->text_fonts);
        return out;
    }
    if (has_text)
        out.text_fonts = text_fonts(doc, fonts);
    return out;
}

} // namespace

Result<SanitizedSvg> sanitize_svg(std::string_view bytes, std::string_view path, std::string_view file,
                                  Loc loc) {
    return sanitize(bytes, path, file, loc, nullptr, 0);
}

Result<SanitizedSvg> nested_svg_markup(std::string_view bytes, std::string_view id_prefix,
                                       const SvgFontFaces* faces) {
    const Nesting nesting{id_prefix, true, faces, {}};
    return sanitize(bytes, "", "", Loc{}, &nesting, 0);
}

Result<std::string> svg_with_font_faces(std::string_view bytes, const SvgFontFaces& faces) {
    const Nesting nesting{"", false, &faces, {}};
    QV_TRY_ASSIGN(SanitizedSvg svg, sanitize(bytes, "", "", Loc{}, &nesting, 0));
    return std::move(svg.text);
}

Result<nlohmann::json> load_svg_asset(std::string_view bytes, std::string_view path, std::string_view file,
                                      Loc loc) {
    QV_TRY_ASSIGN(SanitizedSvg svg, sanitize_svg(bytes, path, file, loc));
    nlohmann::json asset = nlohmann::json::object();
    asset["data"] = util::base64_encode(svg.text);
    asset["height"] = svg.height;
    asset["mime"] = "image/svg+xml";
    asset["width"] = svg.width;
    if (!svg.text_fonts.empty()) {
        nlohmann::json& fonts = asset["textFonts"] = nlohmann::json::array();
        for (const SvgTextFont& font : svg.text_fonts)
            fonts.push_back({{"family", font.font.family},
                             {"weight", font.font.weight},
                             {"italic", font.font.italic},
                             {"text", font.text}});
    }
    return asset;
}

} // namespace quivane::core
