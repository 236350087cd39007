/*
 * Sorts family entries into plain names and font files, and puts the faces of the files into the
 * context's database. The functions share `ctx.loaded_files`, keyed by resolved path: a path found
 * there, even with an empty id list, is not read again through either store.
 */
#include "core/fonts/font_files.hpp"

#include <memory>
#include <utility>

#include "core/fonts/unicode_lower.hpp"
#include "core/values/value_json.hpp"

namespace quivane::core {

namespace {

std::string_view before_selector(std::string_view entry) {
    // Without a '#', `find` gives npos and `substr` keeps the whole entry.
    return entry.substr(0, entry.find('#'));
}

} // namespace

bool font_name_is_path(std::string_view entry) {
    if (entry.find('/') != std::string_view::npos || entry.find('\\') != std::string_view::npos)
        return true;
    // "Inter.TTF#Bold" becomes "inter.ttf" here and so matches ".ttf".
    const std::string name = unicode_lower(before_selector(entry));
    for (std::string_view suffix : {".ttf", ".otf", ".ttc", ".otc"})
        if (std::string_view(name).ends_with(suffix))
            return true;
    return false;
}

void register_font_bytes(FontContext& ctx, std::string path, std::string bytes) {
    // Results worked out before the new faces joined the database could differ now, so they are
    // dropped first.
    ctx.resolution_cache.clear();
    ++ctx.resolution_generation;
    ctx.layouts.reset();
    std::vector<FaceId> ids =
        ctx.database.add_font_bytes(std::make_shared<const std::string>(std::move(bytes)));
    ctx.loaded_files.insert_or_assign(std::move(path), std::move(ids));
}

void load_font_file(FontContext& ctx, std::string_view entry, std::string_view file, Loc loc,
                    std::vector<Diagnostic>& warnings) {
    if (!font_name_is_path(entry))
        return;
    std::string path = resolve_relative_path(file, before_selector(entry));
    if (ctx.loaded_files.contains(path))
        return;
    Result<std::string> bytes = read_resource(ctx.resources, path, file, loc);
    if (bytes) {
        register_font_bytes(ctx, std::move(path), std::move(*bytes));
        return;
    }
    // The empty list marks the failure, so later entries with this path return early, without
    // another read or warning.
    ctx.loaded_files.emplace(std::move(path), std::vector<FaceId>{});
    push_font_warning_once(warnings, "字体 " + std::string(entry) + " 不可用", file, loc);
}

void register_font_family_files(FontContext& ctx, const Value& family, const ResourceStore& store,
                                std::string_view file, Loc loc, std::vector<Diagnostic>& warnings) {
    // Set before the loop, because `load_font_file` reads through `ctx.resources`.
    ctx.resources.allow_filesystem = store.allow_filesystem;
    ctx.resources.on_file_read = store.on_file_read;
    std::vector<std::string> entries;
    const Value& value = family.follow_measured();
    if (const List* list = value.if_list()) {
        for (const Value& element : *list)
            entries.push_back(value_to_text(element));
    } else if (const TextValue* text = value.if_text()) {
        entries.push_back(text->text);
    } else {
        return;
    }
    for (const std::string& entry : entries) {
        if (font_name_is_path(entry)) {
            std::string path = resolve_relative_path(file, before_selector(entry));
            if (!ctx.loaded_files.contains(path)) {
                if (Result<std::string> bytes = read_resource(store, path, file, loc))
                    register_font_bytes(ctx, std::move(path), std::move(*bytes));
            }
        }
        // After a successful read above, the path is already in `loaded_files` and this returns at
        // once; it reads only when `store` failed.
        load_font_file(ctx, entry, file, loc, warnings);
    }
}

} // namespace quivane::core
