#include "core/scene/image_nodes.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "core/assets/image_asset.hpp"
#include "core/assets/resource_store.hpp"
#include "core/engine/interpreter.hpp"
#include "core/model/scene_node.hpp"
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

} // namespace

Result<json> build_image_node(Interpreter& interp, const Object& material, const ArgMap& args,
                              SizeRequest size) {
    const Value* src = find_attr(args, "src");
    const std::string path = resolve_relative_path(material.file, src != nullptr ? value_to_text(*src) : "");
    QV_TRY_ASSIGN(std::string bytes, read_resource(interp.resources, path, material.file, material.loc));
    QV_TRY_ASSIGN(json asset, load_image_asset(bytes, path, material.file, material.loc));
    bytes = std::string();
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
        const std::string* data = json_text_field(asset, "data");
        QV_TRY_ASSIGN(json cropped,
                      crop_image_data(data != nullptr ? *data : "", window, material.file, material.loc));
        asset = std::move(cropped);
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
    node["data"] = take("data");
    node["mime"] = take("mime");
    const Value* fit = find_attr(args, "fit");
    node["fit"] = fit != nullptr ? value_to_text(*fit) : std::string("contain");
    return node;
}

} // namespace quivane::core
