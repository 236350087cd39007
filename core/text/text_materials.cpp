#include "core/text/text_materials.hpp"
#include "core/engine/argument_checks.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engine/binding.hpp"
#include "core/engine/interpreter.hpp"
#include "core/fonts/font_context.hpp"
#include "core/fonts/font_files.hpp"
#include "core/model/object.hpp"
#include "core/scene/placement.hpp"
#include "core/style/style_cascade.hpp"
#include "core/text/text_layout.hpp"
#include "core/util/numeric.hpp"
#include "core/values/arg_map.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

using json = nlohmann::json;

json finite_or_null(double v) {
    return std::isfinite(v) ? json(v) : json();
}

// The place of a text's content among the places of its call's arguments (its "content" argument, or its
// first positional one): a file and place, or, for a record that is no place, the record as value_to_json
// writes it; none when they name no such argument.
struct ContentSite {
    const std::string* file = nullptr; // null: `record` stands for it
    Loc loc;
    json record;
};

std::optional<ContentSite> content_place(const Value& locations) {
    if (const ArgSites* sites = locations.if_arg_sites()) {
        for (std::string_view key : {"content", "_0"}) {
            // The last of a name given twice, as in the map of records.
            const Loc* found = nullptr;
            for (const auto& [name, at] : sites->arguments)
                if (name == key)
                    found = &at;
            if (found != nullptr)
                return ContentSite{sites->call.file.get(), *found, json()};
        }
        return std::nullopt;
    }
    if (!locations.is_map())
        return std::nullopt;
    const Value* located = find_attr(locations.as_map(), "content");
    if (located == nullptr)
        located = find_attr(locations.as_map(), "_0");
    if (located == nullptr)
        return std::nullopt;
    if (const SiteValue* site = located->if_site())
        return ContentSite{site->file.get(), site->loc, json()};
    return ContentSite{nullptr, Loc{}, value_to_json(*located)};
}

// What layout reads of a text's arguments: none of the bookkeeping members ("__…"), nor a list of spans,
// which are written each from its own object.
bool is_written_member(std::string_view key, const Value& value) {
    return !key.starts_with("__") && !(key == "spans" && value.is_list());
}

Result<json> material_json(Interpreter& interp, const ArgMap& args, std::string_view file, Loc loc,
                           std::size_t depth, bool register_fonts = true) {
    if (depth > kMaxSpanDepth)
        return new_diagnostic("E_LAYOUT", "文字片段嵌套过深", file, loc);
    // The spans are written below, each from its own object. Layout reads none of the bookkeeping members
    // ("__…": where the call, its arguments and its placement were written, the style's ancestry and
    // variables), which cost more to write than the rest of a short text: they are left out. The place of
    // the content is taken from the arguments' places below. (Where a span's style came from, its parent's
    // arguments, written into every span would also make a text of N spans cost N^2.)
    json out = attrs_to_json(args, is_written_member);
    out["file"] = std::string(file);
    out["loc"] = loc_to_json(loc);

    const Value* content = find_attr(args, "content");
    const Value* arg_locations = find_attr(args, kArgLocationsKey);
    if (content != nullptr && content->is_text() && arg_locations != nullptr) {
        if (std::optional<ContentSite> entry = content_place(*arg_locations)) {
            // A record that is no place gives its own members (null when it has none).
            auto field = [&](const char* key) {
                if (!entry->record.is_object())
                    return json();
                auto it = entry->record.find(key);
                return it == entry->record.end() ? json() : std::move(*it);
            };
            const TextValue& text = content->as_text();
            json written_content = json::object();
            auto& members = written_content.get_ref<json::object_t&>();
            // In the keys' order, each at the end.
            members.emplace_hint(members.end(), "file", entry->file ? json(*entry->file) : field("file"));
            members.emplace_hint(members.end(), "loc", entry->file ? loc_to_json(entry->loc) : field("loc"));
            members.emplace_hint(members.end(), "raw", text.raw);
            members.emplace_hint(members.end(), "value", text.text);
            // The literal that holds the text, when it came through a name: places inside it are shown there.
            if (text.origin_file != 0 && text.origin_file <= interp.literal_files.size()) {
                // Member by member rather than from an initializer list, which builds and checks each pair.
                json literal = json::object();
                auto& literal_members = literal.get_ref<json::object_t&>();
                literal_members.emplace_hint(literal_members.end(), "file",
                                             interp.literal_files[text.origin_file - 1]);
                literal_members.emplace_hint(literal_members.end(), "offset", text.origin_offset);
                members.emplace("literal", std::move(literal));
            }
            out["content"] = std::move(written_content);
        }
    }

    for (const char* key : {"font_size", "line_height"}) {
        if (const Value* value = find_attr(args, key))
            out[key] =
                finite_or_null(length_to_mm(*value, "pt", interp.layout_dpi).value_or(kDefaultTextSize));
    }

    if (const Value* family = find_attr(args, "font_family"); family != nullptr && register_fonts)
        register_font_family_files(font_context(interp), *family, interp.resources, file, loc,
                                   interp.warnings);

    if (const Value* spans = find_attr(args, "spans"); spans != nullptr && spans->is_list()) {
        json items = json::array();
        for (const Value& item : spans->as_list()) {
            if (!item.is_object()) {
                items.push_back(value_to_json(item));
                continue;
            }
            ArgMap own;
            std::string kind, item_file;
            Loc item_loc;
            {
                auto object = item.as_object()->read();
                own = object->args;
                kind = object->kind;
                item_file = object->file;
                item_loc = object->loc;
            }
            insert_attr(own, "__style_file", Value::text(item_file));
            const StyleContext styles = interpreter_style_context(interp);
            QV_TRY_ASSIGN(ArgMap resolved, apply_style_rules(styles, kind, own, args));
            QV_TRY_ASSIGN(json nested, material_json(interp, resolved, item_file, item_loc, depth + 1));
            nested["kind"] = kind;
            items.push_back(std::move(nested));
        }
        out["spans"] = std::move(items);
    }
    return out;
}

// A recorded place number as an unsigned integer: truncated, negative or not a number as 0.
json place_number(const json& value) {
    if (!value.is_number())
        return value;
    return util::saturating_cast<std::uint64_t>(value.get<double>());
}

// Whether a value is written as one JSON scalar.
bool is_scalar(const Value& value) {
    switch (value.kind()) {
    case ValueKind::Null:
    case ValueKind::Number:
    case ValueKind::Bool:
    case ValueKind::Text:
    case ValueKind::Color:
        return true;
    default:
        return false;
    }
}

// Reads a text material whose object material_json would write with one plain content (see
// PlainTextRequest) into `plain`, the members' values kept in `values`; false for any other material.
bool read_plain_text(Interpreter& interp, const Object& material, const ArgMap& args, PlainTextRequest& plain,
                     std::vector<json>& values) {
    if (material.kind == "formula")
        return false;
    const Value* content = nullptr;
    const Value* arg_locations = nullptr;
    values.reserve(args.size());
    for (const auto& [key, value] : args) {
        if (key == kArgLocationsKey)
            arg_locations = &value;
        if (!is_written_member(key, value))
            continue;
        if (key == "content") {
            content = &value;
            continue;
        }
        // Members the object takes from elsewhere, and spans that are no list, are left to it.
        if (key == "file" || key == "loc" || key == "kind" || key == "spans" || !is_scalar(value))
            return false;
        if (key == "font_size" || key == "line_height")
            values.push_back(
                finite_or_null(length_to_mm(value, "pt", interp.layout_dpi).value_or(kDefaultTextSize)));
        else
            values.push_back(value_to_json(value));
        plain.members.emplace_back(key, &values.back());
    }
    if (content == nullptr || !content->is_text() || arg_locations == nullptr)
        return false;
    const TextValue& text = content->as_text();
    if (text.raw || text.text.find('$') != std::string::npos)
        return false;
    std::optional<ContentSite> entry = content_place(*arg_locations);
    if (!entry || entry->file == nullptr)
        return false;
    plain.kind = material.kind;
    plain.text = text.text;
    plain.content_file = *entry->file;
    plain.content_place = entry->loc;
    if (text.origin_file != 0 && text.origin_file <= interp.literal_files.size()) {
        plain.literal = true;
        plain.literal_file = interp.literal_files[text.origin_file - 1];
        plain.literal_offset = text.origin_offset;
    }
    return true;
}

} // namespace

Result<json> text_material_to_json(Interpreter& interp, const ArgMap& args, std::string_view file, Loc loc) {
    return material_json(interp, args, file, loc, 0);
}

Result<json> build_text_material(Interpreter& interp, const Object& material, const ArgMap& args,
                                 SizeRequest size) {
    std::optional<double> wrap;
    if (!std::isnan(size.width))
        wrap = size.width;
    // A text of one plain content is laid out from its arguments: its object is written only when the
    // memo of layouts asks for it.
    if (interp.services.text_material_to_json == text_material_to_json &&
        interp.services.layout_text == layout_text) {
        PlainTextRequest plain;
        std::vector<json> values;
        if (read_plain_text(interp, material, args, plain, values)) {
            // As writing the object does, before the layout.
            if (const Value* family = find_attr(args, "font_family"))
                register_font_family_files(font_context(interp), *family, interp.resources, material.file,
                                           material.loc, interp.warnings);
            auto write = [&]() -> Result<json> {
                QV_TRY_ASSIGN(json request,
                              material_json(interp, args, material.file, material.loc, 0, false));
                request["kind"] = material.kind;
                return request;
            };
            return layout_plain_text(plain, write, wrap, font_context(interp), interp, material.file,
                                     material.loc);
        }
    }
    QV_TRY_ASSIGN(json request,
                  interp.services.text_material_to_json(interp, args, material.file, material.loc));
    request["kind"] = material.kind;
    return interp.services.layout_text(request, wrap, font_context(interp), interp, material.file,
                                       material.loc);
}

FontContext& font_context(Interpreter& interp) {
    // An interpreter made without the loader has no context yet: one without system fonts, so that such
    // a run depends on no installed font.
    if (!interp.fonts)
        interp.fonts = make_font_context(false);
    return *interp.fonts;
}

Result<json> build_label_text(Interpreter& interp, const Value& label, const ArgMap& label_args,
                              const Object& owner, double font_size) {
    if (label.is_object()) {
        ArgMap placement;
        bool own_size = false;
        {
            auto material = label.as_object()->read();
            own_size = find_attr(material->args, "font_size") != nullptr;
        }
        if (!own_size)
            insert_attr(placement, "font_size", Value::number(font_size, Unit{"mm"}));
        ArgMap parent = label_args;
        parent.erase("color");
        parent.erase("line_color");
        QV_TRY_ASSIGN(SceneItem node, instantiate_material(interp, label.as_object(), placement, parent));
        return node.to_json();
    }

    // Layout reads none of the bookkeeping members ("__…": the style's ancestry, call and placement
    // records), which a plot's label style carries in nested copies: left out, they are not copied at
    // every step of the layout.
    ArgMap read;
    for (const auto& [key, value] : label_args)
        if (!key.starts_with("__"))
            read.emplace_hint(read.end(), key, value);
    json request = attrs_to_json(read);
    request["font_size"] = finite_or_null(font_size);
    if (!request.contains("line_height"))
        request["line_height"] = finite_or_null(1.25 * font_size);
    request["content"] = value_to_json(label);
    const Value* found = find_attr(label_args, "__label_location");
    const Value located = found != nullptr ? expand_site(*found) : Value();
    if (label.is_text() && located.is_map()) {
        json content = json{{"value", label.as_text().text}, {"raw", label.as_text().raw}};
        for (const auto& [key, value] : located.as_map()) {
            json converted = value_to_json(value);
            if (key == "loc" && value.is_map()) {
                for (const char* part : {"line", "column", "offset"})
                    if (converted.contains(part))
                        converted[part] = place_number(converted[part]);
            }
            content[key] = std::move(converted);
        }
        const TextValue& text = label.as_text();
        if (text.origin_file != 0 && text.origin_file <= interp.literal_files.size())
            content["literal"] =
                json{{"file", interp.literal_files[text.origin_file - 1]}, {"offset", text.origin_offset}};
        request["content"] = std::move(content);
    }
    if (const Value* family = find_attr(label_args, "font_family"))
        register_font_family_files(font_context(interp), *family, interp.resources, owner.file, owner.loc,
                                   interp.warnings);
    return interp.services.layout_text(request, std::nullopt, font_context(interp), interp, owner.file,
                                       owner.loc);
}

void add_text_services(Services& services) {
    services.text_material_to_json = text_material_to_json;
    services.layout_text = layout_text;
    for (const char* kind : {"text", "span", "formula"})
        services.material_builders[kind] = build_text_material;
}

} // namespace quivane::core
