#include "core/fonts/font_context.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/fonts/font_files.hpp"
#include "core/fonts/font_list_memo.hpp"
#include "core/fonts/mapped_file.hpp"
#include "core/fonts/unicode_lower.hpp"
#include "core/util/json_writer.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

constexpr std::uint32_t kStretchPenalty[9] = {40000, 30000, 20000, 10000, 0, 10000, 20000, 30000, 40000};

std::uint32_t candidate_score(const FontFace& face, std::uint16_t weight, bool italic) {
    std::uint32_t score = kStretchPenalty[std::min<std::uint8_t>(face.stretch, 8)];
    score += face.weight > weight ? face.weight - weight : weight - face.weight;
    if ((face.style != FontStyle::Normal) != italic)
        score += 2000;
    return score;
}

// What a resolution depends on: not the place of the text, which only says where its warnings go, and
// besides the text the family request: written into `key` (the family's JSON text, weight, slant and file,
// each after a colon), whose capacity is kept from one request to the next. The text is the key of the
// request's entry (FontContext::Resolutions).
void write_request_key(std::string& key, std::string_view family_text, std::uint16_t weight, bool italic,
                       std::string_view file) {
    char digits[8];
    char* digits_end = std::to_chars(digits, digits + sizeof digits, unsigned{weight}).ptr;
    key.clear();
    key.append(family_text);
    key += ':';
    key.append(digits, static_cast<std::size_t>(digits_end - digits));
    key.append(italic ? ":true:" : ":false:");
    key.append(file);
}

using RaisedWarning = FontContext::RaisedWarning;

// Raises at `file` and `loc` the warnings a resolution raised: each once at its place, and a warning said
// once a run only if the run has not said it yet.
void raise_warnings(const std::vector<RaisedWarning>& raised, std::string_view file, Loc loc,
                    std::vector<Diagnostic>& warnings) {
    for (const RaisedWarning& warning : raised) {
        if (warning.once_a_run && std::any_of(warnings.begin(), warnings.end(), [&](const Diagnostic& d) {
                return d.code == "W_FONT" && d.message == warning.message;
            }))
            continue;
        push_font_warning_once(warnings, warning.message, file, loc);
    }
}

// The check of a face, computed once per face (and, for installed faces, once per process). Null when the
// face's file cannot be mapped now.
std::shared_ptr<const FaceCheck> face_check(FontContext& ctx, const FontFace& face) {
    return face.check->get([&]() -> std::shared_ptr<const FaceCheck> {
        if (face.bytes) {
            ++ctx.face_checks;
            return std::make_shared<const FaceCheck>(make_face_check(*face.bytes, face.face_index));
        }
        MappedFile file(face.path);
        if (!file.ok())
            return nullptr;
        ++ctx.face_checks;
        return std::make_shared<const FaceCheck>(make_face_check(file.bytes(), face.face_index));
    });
}

// A face cut out of its source as a one-face font file, and for an installed face the state of its file.
struct CutFace {
    util::SharedBytes bytes;
    std::optional<FileState> state;
};

// The face cut out of its source; no bytes when the file cannot be read or the face cannot be cut out. A
// file that holds only this face is already that file: its bytes are shared (a registered file's string,
// an installed file's mapping) rather than copied, since a face runs to megabytes and the cut-out copy of
// such a file is byte for byte the same. A face of a collection is copied out once.
CutFace cut_out_face(const FontFace& face) {
    CutFace cut;
    util::SharedBytes source;
    if (face.bytes) {
        source = util::SharedBytes(face.bytes);
    } else {
        auto file = std::make_shared<const MappedFile>(face.path);
        if (file->ok())
            cut.state = file->state();
        source = share_mapped_file(std::move(file));
    }
    if (!source)
        return {};
    if (!is_font_collection(*source)) {
        if (parse_font_face(*source, face.face_index))
            cut.bytes = std::move(source);
    } else if (std::optional<std::string> copy = extract_collection_face(*source, face.face_index)) {
        cut.bytes = util::share_text(std::move(*copy));
    }
    return cut;
}

std::string face_key_of_hash(std::uint64_t hash) {
    return fmt::format("QuiVane_{:016x}", hash);
}

// The key of a chosen face: the hash of its bytes, which for an installed face is remembered between runs
// (FaceKeyMemo), so that a run that chooses the same faces as an earlier one does not read them whole.
std::string chosen_face_key(const FontContext& ctx, const FontFace& face, const CutFace& cut) {
    if (!cut.state)
        return font_face_key(*cut.bytes);
    FaceKeyMemo& memo = ctx.face_key_memo ? *ctx.face_key_memo : FaceKeyMemo::process();
    if (std::optional<std::uint64_t> hash = memo.find(face.path, face.face_index, *cut.state))
        return face_key_of_hash(*hash);
    const std::uint64_t hash = fnv1a64(*cut.bytes);
    memo.remember(face.path, face.face_index, *cut.state, hash, font_list_clock_now());
    return face_key_of_hash(hash);
}

std::string first_family(const FontFace& face) {
    const std::vector<FamilyName>& names = face_family_names(face);
    return names.empty() ? std::string() : names.front().name;
}

// The name a warning gives face `id`: its PostScript name, else its first family, else its file's name (a
// face whose naming table cannot be read has neither name).
std::string face_label(const FontContext& ctx, FaceId id) {
    const FontFace& face = ctx.database.face(id);
    if (!face.postscript_name.empty())
        return face.postscript_name;
    if (std::string family = first_family(face); !family.empty())
        return family;
    std::string_view path = face.path;
    for (const auto& [loaded, ids] : ctx.loaded_files)
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            path = loaded;
    return std::string(path.substr(path.find_last_of('/') + 1));
}

// Faces of a font file entry, kept by its "#" selector when it has one.
std::vector<FaceId> file_candidates(const FontContext& ctx, std::string_view name, std::string_view file) {
    const std::size_t hash = name.find('#');
    const std::string path = resolve_relative_path(file, name.substr(0, hash));
    auto found = ctx.loaded_files.find(path);
    if (found == ctx.loaded_files.end())
        return {};
    std::vector<FaceId> candidates = found->second;
    if (hash == std::string_view::npos)
        return candidates;
    const std::string selector = normalize_family_name(name.substr(hash + 1));
    if (name.size() == hash + 1)
        return {};
    std::erase_if(candidates, [&](FaceId id) {
        const FontFace& face = ctx.database.face(id);
        return face.normalized_postscript_name != selector && !face_has_family(face, selector);
    });
    return candidates;
}

std::optional<GenericFamily> css_generic(std::string_view name) {
    if (name == "serif")
        return GenericFamily::Serif;
    if (name == "sans-serif")
        return GenericFamily::SansSerif;
    if (name == "monospace")
        return GenericFamily::Monospace;
    return std::nullopt;
}

// A generic family asked of system fonts whose configuration fontconfig could not read whole, and which
// that configuration left without families, stands for none of the families it should: the text is set,
// in whatever faces come first, and the run says so.
void warn_if_configuration_incomplete(const FontDatabase& database, GenericFamily generic,
                                      std::string_view name, std::vector<RaisedWarning>& raised) {
    if (!database.system_generic_family_unread(generic))
        return;
    // Said once a run for each generic family, at the first text that asks for it.
    std::string message = fmt::format(
        "系统字体配置未能完整读取（fontconfig），通用字体族 {} 没有配置的字体，文字可能用了别的字体", name);
    raised.push_back({std::move(message), true});
}

void sort_candidates(std::vector<FaceId>& ids, std::uint16_t weight, bool italic,
                     const FontDatabase& database) {
    std::stable_sort(ids.begin(), ids.end(), [&](FaceId a, FaceId b) {
        return font_candidate_is_better(a, b, weight, italic, database);
    });
}

} // namespace

FontRecord make_font_record(std::string bytes, std::string family) {
    FontRecord record;
    record.face = LoadedFace::load(util::share_text(std::move(bytes)), 0);
    record.family = std::move(family);
    return record;
}

std::string font_face_key(std::string_view bytes) {
    return face_key_of_hash(fnv1a64(bytes));
}

std::vector<FaceId> find_face_by_family(const FontDatabase& database, std::string_view name) {
    const std::string wanted = normalize_family_name(name);
    std::vector<FaceId> ids;
    for (FaceId id : database.faces_named(wanted, true)) {
        const FontFace& face = database.face(id);
        if (!face.absent && (face_has_family(face, wanted) || face.normalized_postscript_name == wanted))
            ids.push_back(id);
    }
    return ids;
}

bool font_candidate_is_better(FaceId a, FaceId b, std::uint16_t weight, bool italic,
                              const FontDatabase& database) {
    return candidate_score(database.face(a), weight, italic) <
           candidate_score(database.face(b), weight, italic);
}

void push_font_warning_once(std::vector<Diagnostic>& warnings, std::string message, std::string_view file,
                            Loc loc) {
    for (const Diagnostic& warning : warnings)
        if (warning.code == "W_FONT" && warning.message == message && warning.file == file &&
            warning.loc == loc)
            return;
    warnings.push_back(new_diagnostic_owned("W_FONT", std::move(message), file, loc));
}

namespace {

// The answer to a request, with the warnings resolving it raises, in order, in `raised`; `loc` is only the
// place of the reading of font files.
std::optional<std::string> resolve_request(FontContext& ctx, const nlohmann::json& family,
                                           std::uint16_t weight, bool italic, std::string_view text,
                                           std::string_view file, Loc loc,
                                           std::vector<RaisedWarning>& raised) {
    std::vector<std::string> names;
    if (family.is_string()) {
        names.push_back(family.get<std::string>());
    } else if (family.is_array()) {
        for (const auto& element : family)
            if (element.is_string())
                names.push_back(element.get<std::string>());
    }

    FontDatabase& database = ctx.database;
    const FontStyle style = italic ? FontStyle::Italic : FontStyle::Normal;
    std::vector<FaceId> candidates;
    for (const std::string& name : names) {
        std::vector<Diagnostic> loading;
        load_font_file(ctx, name, file, loc, loading);
        for (Diagnostic& warning : loading)
            raised.push_back({std::move(warning.message), false});
        std::vector<FaceId> found;
        if (font_name_is_path(name)) {
            found = file_candidates(ctx, name, file);
        } else if (auto generic = css_generic(name)) {
            if (auto id = database.query_generic(*generic, weight, style))
                found.push_back(*id);
            warn_if_configuration_incomplete(database, *generic, name, raised);
        } else {
            found = find_face_by_family(database, name);
        }
        if (found.empty())
            raised.push_back({"字体 " + name + " 不可用", false});
        sort_candidates(found, weight, italic, database);
        candidates.insert(candidates.end(), found.begin(), found.end());
    }
    const bool fall_back = !family.is_array();

    std::optional<FaceId> chosen;
    auto try_candidates = [&](const std::vector<FaceId>& ids) {
        for (FaceId id : ids) {
            const FontFace& face = database.face(id);
            auto check = face_check(ctx, face);
            if (!check)
                continue;
            if (check->refusal) {
                raised.push_back({"字体 " + face_label(ctx, id) + " 不可用：" + *check->refusal, false});
                continue;
            }
            if (check->parsed && check->covers(text)) {
                chosen = id;
                return;
            }
        }
    };
    try_candidates(candidates);
    if (!chosen && fall_back) {
        // Then the default family, in the requested slant too: text in the default family asked for
        // italic is set in its italic (or oblique) face, not in the upright one. Asked only here, after
        // the named faces, so that text its document's own font files cover never fetches the system's
        // fonts.
        if (auto id = database.query_generic(GenericFamily::SansSerif, weight, style))
            try_candidates({*id});
        warn_if_configuration_incomplete(database, GenericFamily::SansSerif, "sans-serif", raised);
    }
    if (!chosen && fall_back) {
        // Last, every face of the database, best first: sorted only when the faces above cover nothing,
        // which a database of thousands of faces would otherwise pay for every request.
        std::vector<FaceId> all;
        for (FaceId id : database.ids())
            if (!database.face(id).absent)
                all.push_back(id);
        sort_candidates(all, weight, italic, database);
        try_candidates(all);
    }
    if (!chosen)
        return std::nullopt;

    const FontFace& face = database.face(*chosen);
    if (face.weight != weight || (face.style != FontStyle::Normal) != italic)
        raised.push_back(
            {fmt::format("字体 {} 没有匹配的字重或斜体，使用字重 {}", first_family(face), face.weight),
             false});
    if (auto known = ctx.face_keys.find(*chosen); known != ctx.face_keys.end())
        return known->second;

    CutFace cut = cut_out_face(face);
    if (!cut.bytes)
        return std::nullopt;
    std::string face_key = chosen_face_key(ctx, face, cut);
    std::string path;
    for (const auto& [loaded, ids] : ctx.loaded_files) {
        if (std::find(ids.begin(), ids.end(), *chosen) != ids.end()) {
            path = loaded;
            break;
        }
    }
    if (!face.bytes)
        path = face.path;
    ++ctx.face_changes;
    ctx.font_paths.insert_or_assign(face_key, path);
    ctx.postscript_names.insert_or_assign(face_key, face.postscript_name);
    FontRecord record;
    record.face = loaded_face_for_key(face_key, std::move(cut.bytes));
    record.family = first_family(face);
    ctx.fonts.insert_or_assign(face_key, std::move(record));
    ctx.face_keys.insert_or_assign(*chosen, face_key);
    return face_key;
}

} // namespace

std::optional<std::string> resolve_font(FontContext& ctx, const nlohmann::json& family, std::uint16_t weight,
                                        bool italic, std::string_view text, std::string_view file, Loc loc,
                                        std::vector<Diagnostic>& warnings) {
    return resolve_font(ctx, family, util::write_json(family), weight, italic, text, file, loc, warnings);
}

std::optional<std::string> resolve_font(FontContext& ctx, const nlohmann::json& family,
                                        std::string_view family_text, std::uint16_t weight, bool italic,
                                        std::string_view text, std::string_view file, Loc loc,
                                        std::vector<Diagnostic>& warnings) {
    if (const std::string* key =
            resolve_font_key(ctx, family, family_text, weight, italic, text, file, loc, warnings))
        return *key;
    return std::nullopt;
}

namespace {

// The answer to `text` among the resolutions of the family request `key` (`resolutions`, looked up again
// when null or when the cache was emptied since `generation`), resolved and kept when it is not there.
const std::string* resolve_in(FontContext& ctx, std::string_view key, FontContext::Resolutions*& resolutions,
                              std::uint64_t& generation, const nlohmann::json& family, std::uint16_t weight,
                              bool italic, const HashedText& hashed, std::string_view file, Loc loc,
                              std::vector<Diagnostic>& warnings) {
    const std::string_view text = hashed.text;
    // Texts at many places ask for the same clusters: each request is resolved once, and each new place
    // of it gets the warnings resolving it raised, as if it had been resolved there. A place that already
    // had them (the same text asked again there, or a memo's trial layout of it) gets nothing more.
    const std::uint64_t place = (std::uint64_t{loc.line} << 32) | loc.column;
    if (resolutions == nullptr || generation != ctx.resolution_generation) {
        auto found = ctx.resolution_cache.find(key);
        resolutions = found == ctx.resolution_cache.end() ? nullptr : &found->second;
        generation = ctx.resolution_generation;
    }
    if (resolutions != nullptr) {
        if (auto cached = resolutions->find(hashed); cached != resolutions->end()) {
            FontContext::Resolution& resolution = cached->second;
            if (!resolution.warnings.empty() && resolution.places.insert(place).second)
                raise_warnings(resolution.warnings, file, loc, warnings);
            return resolution.face_key;
        }
    }
    // The key is copied out before resolving, which may build keys of its own in the context's scratch
    // and empty the cache (registering font files).
    std::string own_key(key);
    FontContext::Resolution resolution;
    if (std::optional<std::string> chosen =
            resolve_request(ctx, family, weight, italic, text, file, loc, resolution.warnings)) {
        auto record = ctx.fonts.find(*chosen);
        QV_ASSERT(record != ctx.fonts.end(), "a face key without its font record");
        resolution.face_key = &record->first;
    }
    if (!resolution.warnings.empty())
        resolution.places.insert(place);
    raise_warnings(resolution.warnings, file, loc, warnings);
    const std::string* face_key = resolution.face_key;
    resolutions = &ctx.resolution_cache[std::move(own_key)];
    generation = ctx.resolution_generation;
    resolutions->insert_or_assign(std::string(text), std::move(resolution));
    return face_key;
}

} // namespace

const std::string* resolve_font_key(FontContext& ctx, const nlohmann::json& family,
                                    std::string_view family_text, std::uint16_t weight, bool italic,
                                    std::string_view text, std::string_view file, Loc loc,
                                    std::vector<Diagnostic>& warnings) {
    std::string& key = ctx.request_key_scratch;
    write_request_key(key, family_text, weight, italic, file);
    FontContext::Resolutions* resolutions = nullptr;
    std::uint64_t generation = 0;
    return resolve_in(ctx, key, resolutions, generation, family, weight, italic, HashedText(text), file, loc,
                      warnings);
}

FontRequestScope::FontRequestScope(const nlohmann::json& family, std::string_view family_text,
                                   std::uint16_t weight, bool italic, std::string_view file)
    : family_(family), weight_(weight), italic_(italic), file_(file) {
    write_request_key(key_, family_text, weight, italic, file);
}

const std::string* FontRequestScope::resolve(FontContext& ctx, std::string_view text, Loc loc,
                                             std::vector<Diagnostic>& warnings) {
    return resolve(ctx, HashedText(text), loc, warnings);
}

const std::string* FontRequestScope::resolve(FontContext& ctx, const HashedText& text, Loc loc,
                                             std::vector<Diagnostic>& warnings) {
    return resolve_in(ctx, key_, resolutions_, generation_, family_, weight_, italic_, text, file_, loc,
                      warnings);
}

std::map<std::string, EmbeddedFont> font_records_for_document(const FontContext* ctx) {
    std::map<std::string, EmbeddedFont> out;
    if (!ctx)
        return out;
    for (const auto& [key, record] : ctx->fonts)
        out.emplace(key, EmbeddedFont{record.face->shared_bytes(), record.family, record.index});
    return out;
}

std::shared_ptr<FontContext> make_font_context(bool system_fonts) {
    return std::make_shared<FontContext>(system_fonts);
}

} // namespace quivane::core
