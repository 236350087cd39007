#include "render/lib/render.hpp"

#include <cmath>
#include <map>

#include <nlohmann/json.hpp>

#include "core/assets/xml_escape.hpp"
#include "core/util/base64.hpp"
#include "render/lib/svg_writer.hpp"

namespace quivane::render {

namespace {

core::Diagnostic render_error(std::string message) {
    return core::new_diagnostic_owned("E_RENDER", std::move(message), "", core::Loc{0, 0, 0});
}

// Families used by glyph items, by name (typed shape paths hold none).
UsedFontFaces used_font_faces(const std::vector<core::ConstSceneItemPtr>& nodes) {
    UsedFontFaces faces;
    for (const auto& node : nodes)
        if (const nlohmann::json* json = node->json())
            collect_used_font_faces(*json, faces);
    return faces;
}

std::string font_face_rules(const core::SceneDocument& doc) {
    std::string style;
    for (const auto& [family, face] : used_font_faces(doc.elements)) {
        auto font = doc.fonts.find(family);
        if (font == doc.fonts.end())
            continue;
        const std::string& bytes = font->second.data;
        const char* mime = bytes.size() >= 4 && bytes.compare(0, 4, "OTTO") == 0 ? "font/otf" : "font/ttf";
        style += "@font-face{font-family:'";
        // The name stands in a CSS string inside the style element: escape the string's quote for CSS and
        // the markup characters for XML.
        std::string css_name;
        for (char c : family) {
            if (c == '\'' || c == '\\')
                css_name += c == '\'' ? "\\27 " : "\\5c ";
            else
                css_name += c;
        }
        core::append_escaped_xml_text(style, css_name);
        style += "';font-weight:" + std::to_string(face.weight) +
                 ";font-style:" + (face.italic ? "italic" : "normal") + ";src:url(data:" + mime + ";base64,";
        util::append_base64(style, bytes);
        style += ")}";
    }
    return style;
}

} // namespace

core::Result<std::string> render_svg_document(const core::SceneDocument& doc, bool embed_fonts,
                                              const core::RecipeBuilders& recipes) {
    if (!(std::isfinite(doc.width_mm) && doc.width_mm > 0 && std::isfinite(doc.height_mm) &&
          doc.height_mm > 0))
        return render_error("画布尺寸必须为正");
    SvgDefinitions defs;
    defs.recipes = recipes;
    std::string content;
    const nlohmann::json* background = doc.background.get();
    if (background && !background->is_null() &&
        !(background->is_string() && background->get_ref<const std::string&>() == "none")) {
        std::string paint = write_svg_paint(*background, defs);
        content += "<rect width='" + format_svg_number(doc.width_mm) + "' height='" +
                   format_svg_number(doc.height_mm) + "' fill='" + paint + "'/>";
    }
    std::size_t non_finite = non_finite_svg_numbers();
    for (const auto& node : doc.elements)
        QV_TRY(append_svg_node(content, *node, defs, core::AffineTransform::identity()));
    if (non_finite_svg_numbers() != non_finite)
        return non_finite_svg_error();
    std::string style = embed_fonts ? font_face_rules(doc) : std::string();
    std::string w = format_svg_number(doc.width_mm), h = format_svg_number(doc.height_mm);
    std::string head =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
        w + "mm\" height=\"" + h + "mm\" viewBox=\"0 0 " + w + " " + h + "\"><defs><style>";
    head += style;
    head += "</style>";
    for (const auto& d : defs)
        head += d;
    head += "</defs>";
    // The content is by far the larger part: the head goes in front of it in place rather than both being
    // copied into a third string.
    content.reserve(head.size() + content.size() + 7);
    content.insert(0, head);
    content += "</svg>\n";
    return content;
}

} // namespace quivane::render
