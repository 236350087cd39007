#include "core/scene/image_nodes.hpp"

#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "core/assets/image_asset.hpp"
#include "core/assets/resource_store.hpp"
#include "core/engine/interpreter.hpp"
#include "core/fonts/font_context.hpp"
#include "core/fonts/font_files.hpp"
#include "core/fonts/unicode_text.hpp"
#include "core/model/scene_node.hpp"
#include "core/util/ascii.hpp"
#include "core/util/numeric.hpp"
#include "core/util/utf8.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

// The pixel window of a `crop` box: fractions of the image checked and multiplied by its size.
Result<PixelRect> crop_window(const Interpreter& interp, const Object& material, const ArgMap& box, double iw,
                              double ih, bool svg) {
    const std::vector<double> offset = get_number_list_attr(box, "offset");
    const std::vector<double> size = get_number_list_attr(box, "size");
    constexpr double kSlack = 1.0000000001;
    if (offset.size() != 2 || size.size() != 2 || offset[0] < 0 || offset[1] < 0 || size[0] <= 0 ||
        size[1] <= 0 || offset[0] + size[0] > kSlack || offset[1] + size[1] > kSlack)
        return runtime_error(interp, "E_CROP", "crop 使用 0–1 范围的归一化矩形", material.loc);
    if (svg)
        return runtime_error(interp, "E_IMAGE", "SVG 不支持像素裁剪", material.loc);
    auto finite_or = [](double v, double fallback) { return std::isfinite(v) ? v : fallback; };
    return PixelRect{finite_or(offset[0] * iw, 0), finite_or(offset[1] * ih, 0), finite_or(size[0] * iw, iw),
                     finite_or(size[1] * ih, ih)};
}

// The names of a CSS font-family value, in order: quotes taken off, and the generic names that fontconfig
// knows as aliases (Sans, Serif, Monospace) written as CSS's. Font file names are left out: a drawing names
// families, it does not read files.
json css_family_names(std::string_view value) {
    json names = json::array();
    std::string name;
    char quote = 0;
    auto finish = [&] {
        std::string trimmed(util::trim_unicode_white_space(name));
        name.clear();
        if (trimmed.empty() || font_name_is_path(trimmed))
            return;
        const std::string lower = util::ascii_lower(trimmed);
        if (lower == "sans" || lower == "sans-serif")
            trimmed = "sans-serif";
        else if (lower == "serif")
            trimmed = "serif";
        else if (lower == "mono" || lower == "monospace")
            trimmed = "monospace";
        names.push_back(std::move(trimmed));
    };
    for (char c : value) {
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else
                name += c;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == ',') {
            finish();
        } else {
            name += c;
        }
    }
    finish();
    return names;
}

// The faces that the text of an SVG image is drawn with in PNG and PDF, found the way text materials find
// theirs (the document's fonts, then the system's, generic names included), for each font its text asks
// for: [{family, weight, italic, faces: [face key, ...]}]. A font whose families show none of its
// characters takes the faces that text without a family would take; a drawing without a family asks for
// serif, as browsers draw it.
json svg_text_faces(Interpreter& interp, const json& text_fonts, const std::string& file, Loc loc) {
    json out = json::array();
    if (!interp.fonts || !text_fonts.is_array())
        return out;
    FontContext& fonts = *interp.fonts;
    std::string missing;
    for (const json& entry : text_fonts) {
        const std::string family(json_text_field_or(entry, "family", ""));
        json names = css_family_names(family);
        if (names.empty())
            names.push_back("serif");
        const auto weight = util::saturating_cast<std::uint16_t>(json_number_field(entry, "weight", 400));
        const bool italic = entry.value("italic", false);
        const std::string text(json_text_field_or(entry, "text", ""));
        std::set<std::string, std::less<>> clusters;
        std::size_t begin = 0;
        for (std::size_t end : grapheme_ends(text)) {
            std::string_view cluster = std::string_view(text).substr(begin, end - begin);
            begin = end;
            if (!util::trim_unicode_white_space(cluster).empty())
                clusters.emplace(cluster);
        }
        json faces = json::array();
        for (const std::string& cluster : clusters) {
            std::optional<std::string> key =
                resolve_font(fonts, names, weight, italic, cluster, file, loc, interp.warnings);
            if (!key)
                key = resolve_font(fonts, json(), weight, italic, cluster, file, loc, interp.warnings);
            if (!key) {
                if (missing.find(cluster) == std::string::npos)
                    missing += cluster;
                continue;
            }
            if (std::find(faces.begin(), faces.end(), *key) == faces.end())
                faces.push_back(*key);
        }
        if (!faces.empty())
            out.push_back(
                {{"family", family}, {"weight", weight}, {"italic", italic}, {"faces", std::move(faces)}});
    }
    if (!missing.empty())
        push_font_warning_once(interp.warnings, "SVG 图像的文字缺少字形：" + missing, file, loc);
    return out;
}

} // namespace

Result<json> build_image_node(Interpreter& interp, const Object& material, const ArgMap& args,
                              SizeRequest size) {
    const Value* src = find_attr(args, "src");
    const std::string path = resolve_relative_path(material.file, src != nullptr ? value_to_text(*src) : "");
    QV_TRY_ASSIGN(SharedAsset shared,
                  cached_image_asset(interp.images, interp.resources, path, material.file, material.loc));
    json asset = *shared; // its "data" is the handle of the one copy of the file
    shared.reset();
    double iw = json_number_field(asset, "width", 1), ih = json_number_field(asset, "height", 1);

    if (const Value* crop = find_attr(args, "crop"); crop != nullptr && crop->is_object()) {
        ArgMap box;
        {
            auto guard = crop->as_object()->read();
            box = guard->args;
        }
        const std::string* mime = json_text_field(asset, "mime");
        QV_TRY_ASSIGN(PixelRect window, crop_window(interp, material, box, iw, ih,
                                                    mime != nullptr && *mime == "image/svg+xml"));
        QV_TRY_ASSIGN(SharedAsset cropped,
                      cached_image_crop(interp.images, path, asset, window, material.file, material.loc));
        asset = *cropped;
        iw = json_number_field(asset, "width", iw);
        ih = json_number_field(asset, "height", ih);
    }

    double w = size.width, h = size.height;
    const bool auto_w = std::isnan(w), auto_h = std::isnan(h);
    if (auto_w && auto_h) {
        w = iw * 25.4 / interp.layout_dpi;
        h = ih * 25.4 / interp.layout_dpi;
    } else if (auto_w) {
        w = iw * h / ih;
    } else if (auto_h) {
        h = w * ih / iw;
    }
    json node = new_scene_node("image", w, h);
    auto take = [&](const char* key) {
        auto it = asset.find(key);
        return it != asset.end() ? std::move(*it) : json();
    };
    // The asset's own numbers, so that pixel counts stay integers.
    auto intrinsic = [&](const char* key, double value) {
        if (!std::isfinite(value))
            return json();
        auto it = asset.find(key);
        return it != asset.end() && it->is_number() ? *it : json(value);
    };
    node["intrinsicWidth"] = intrinsic("width", iw);
    node["intrinsicHeight"] = intrinsic("height", ih);
    if (const json* text_fonts = json_field(asset, "textFonts"))
        if (json faces = svg_text_faces(interp, *text_fonts, material.file, material.loc); !faces.empty())
            node["svgFonts"] = std::move(faces);
    node["data"] = take("data");
    node["mime"] = take("mime");
    const Value* fit = find_attr(args, "fit");
    node["fit"] = fit != nullptr ? value_to_text(*fit) : std::string("contain");
    return node;
}

} // namespace quivane::core
