#pragma once
// The font state of one evaluation and font resolution.
//
// Every evaluation owns one FontContext (the loader makes it through `Services::make_font_context`, the
// interpreter keeps it in `Interpreter::fonts`). Text and formula layout ask `resolve_font` for a face that
// shows a piece of text in a requested family list, weight and style; the answer is a face key, the
// synthetic family name "QuiVane_" + 16 hex digits of the FNV-1a-64 hash of the face's own one-face font
// file, under which `fonts` holds that file. The font table travels into the SceneDocument (see
// `font_records_for_document`), from which the render back ends embed the faces.
//
// How text layout uses this module:
//   1. Before laying out a text material, `register_font_family_files(ctx, font_family, interp.resources,
//      file, loc, interp.warnings)` (font_files.hpp) registers the font files its `font_family` names.
//   2. For every grapheme cluster (never a line feed): `resolve_font(ctx, family_json, weight, italic,
//      cluster_text, file, loc, interp.warnings)`; none means no face covers the cluster: draw a box item
//      (`make_box_item`, text_items.hpp) and raise the missing-glyph warning.
//   3. Measure clusters and assembled runs with `shape_text_run(ctx.fonts.at(key), text, size)`
//      (shaping.hpp), then write each run with `make_packed_glyph_item(ctx, key, run)` (text_items.hpp;
//      `make_glyph_item` writes the same run as a plain object).
//   Formula layout resolves the characters its math fonts lack the same way (text-mode pieces cluster by
//   cluster, at the weight and slant of their text command; math characters one by one at 400 upright).
// Every W_FONT warning goes through `push_font_warning_once` into the interpreter's warning list.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/assets/resource_store.hpp"
#include "core/fonts/font_database.hpp"
#include "core/fonts/loaded_face.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/scene_document.hpp"

namespace quivane::core {

struct TextLayoutMemo; // the text module's layouts of one context
class FaceKeyMemo;     // font_list_memo.hpp

// One embedded single-face font, as the font table holds it.
struct FontRecord {
    std::shared_ptr<const LoadedFace> face; // the bytes of a complete one-face font file, parsed once
    std::string family;                     // the face's first family name; empty when it has none
    std::uint32_t index = 0;                // face index inside the bytes; always 0

    std::string_view data() const { return face->bytes(); }
};

// A record over `bytes` parsed on the spot (not shared with other evaluations); for tests and callers
// that hold font bytes of their own.
FontRecord make_font_record(std::string bytes, std::string family = {});

// A text with its hash, computed once for the lookups of one cluster in several tables keyed by text.
struct HashedText {
    std::string_view text;
    std::size_t hash = 0;
    explicit HashedText(std::string_view t) : text(t), hash(std::hash<std::string_view>()(t)) {}
    friend bool operator==(const HashedText& a, const std::string& b) { return a.text == b; }
};

struct FontContext {
    explicit FontContext(bool system_fonts) : database(system_fonts) {}
    // Not copied: its memos hold the addresses of its own face keys.
    FontContext(const FontContext&) = delete;
    FontContext& operator=(const FontContext&) = delete;

    // Every face the evaluation knows: the system's faces (unless turned off; fetched on first use, so a
    // document that resolves no text, or only text its own font files cover, never discovers them)
    // followed by the registered files' faces.
    FontDatabase database;
    // The context's own store for font files: only the file system, when the interpreter's store allows it.
    ResourceStore resources;
    // Face key -> the chosen face; written only by resolve_font.
    std::map<std::string, FontRecord, std::less<>> fonts;
    // Resolved path -> ids of the faces registered from it; empty for a file that could not be read.
    std::map<std::string, std::vector<FaceId>, std::less<>> loaded_files;
    // A warning a resolution raised, kept to be raised again where the same request comes from elsewhere.
    struct RaisedWarning {
        std::string message;
        bool once_a_run = false; // said once a run (at the first place), not once at each place
    };
    // A request's answer, the same wherever the request comes from, with the warnings resolving it raised
    // and the places (line and column) that have had them (kept only when there are warnings).
    struct Resolution {
        const std::string* face_key = nullptr; // the key as `fonts` holds it; null for none
        std::vector<RaisedWarning> warnings;
        std::unordered_set<std::uint64_t> places;
    };
    // Texts looked up by a view of their bytes, without a key copied out.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
        std::size_t operator()(const HashedText& text) const { return text.hash; }
    };
    // The resolutions of one family request by cluster text.
    using Resolutions = std::unordered_map<std::string, Resolution, TextHash, std::equal_to<>>;
    // Family request key (family, weight, slant and the file that names font files, see
    // `FontRequestScope`) -> its resolutions by text; emptied whenever font bytes are registered. Looked
    // up for every cluster of every text, and never walked in order: hashed. The clusters of one span
    // share their family request, which is looked up once for them.
    std::unordered_map<std::string, Resolutions, TextHash, std::equal_to<>> resolution_cache;
    // Counts the emptyings of `resolution_cache`: a scope that holds one of its entries looks it up again
    // after one.
    std::uint64_t resolution_generation = 0;
    // Where a request's key is built before it is looked up: its capacity serves every request, so a
    // request already answered allocates nothing for its key.
    std::string request_key_scratch;
    // Layouts already made in this context, by request; dropped with the resolution cache, since a new
    // face can change any layout.
    std::shared_ptr<TextLayoutMemo> layouts;
    // Counts the faces written into `fonts`, `font_paths` and `postscript_names` (a key's entries may be
    // written again when another face of the database has the same bytes).
    std::uint64_t face_changes = 0;
    // What the packed glyph items of a face name (see make_packed_glyph_item): its entry in the process's
    // table of faces, weight and slant, by the key as `fonts` holds it; found once for every run of the
    // face, and found again after a change of the faces.
    struct PackedFace {
        std::uint32_t index = 0;
        std::uint16_t weight = 400;
        bool italic = false;
        std::uint64_t changes = 0; // `face_changes` when it was found
    };
    std::unordered_map<const std::string*, PackedFace> packed_faces;
    // Face id -> the key given to it.
    std::map<FaceId, std::string> face_keys;
    // Face key -> the file the face came from (may be empty) / its PostScript name.
    std::map<std::string, std::string, std::less<>> font_paths;
    std::map<std::string, std::string, std::less<>> postscript_names;
    // Checks of registered faces are kept in their FontFace; this counts the checks made, for tests of
    // the caching (a face checked twice would be a fault of the fallback scan).
    std::uint64_t face_checks = 0;
    // Where the keys of installed faces are remembered between runs: the process's memo when null (tests
    // give one of their own).
    FaceKeyMemo* face_key_memo = nullptr;
    // Text layout keeps the glyphs it shaped each run into in the run's glyph item, for the PNG and PDF
    // drawing, which sets them as they are. Off where nothing draws them (SVG output, inspect, validate,
    // the editor service): runs are then only measured, by the same shaping, so the layout is the same.
    bool glyph_runs = true;
};

// The face key of one-face font bytes: "QuiVane_" and 16 lower-case hex digits of their FNV-1a-64 hash.
std::string font_face_key(std::string_view bytes);

// The face for `text` in the family value `family` (a JSON text, a list of texts, or anything else for
// none) at `weight` and `italic`; none when no usable face covers it. `file` and `loc` are the base of
// font file names and the place of every warning. Never fails; see the module comment above.
std::optional<std::string> resolve_font(FontContext& ctx, const nlohmann::json& family, std::uint16_t weight,
                                        bool italic, std::string_view text, std::string_view file, Loc loc,
                                        std::vector<Diagnostic>& warnings);

// The same, with `family_text` the family value as `util::write_json` writes it: a caller that resolves
// many clusters of one text writes it once rather than for each cluster.
std::optional<std::string> resolve_font(FontContext& ctx, const nlohmann::json& family,
                                        std::string_view family_text, std::uint16_t weight, bool italic,
                                        std::string_view text, std::string_view file, Loc loc,
                                        std::vector<Diagnostic>& warnings);

// The same, as the key that `ctx.fonts` holds (null for none): the table never lets go of a face, so the
// key stays valid as long as the context, and a caller that resolves every cluster of a text copies no key.
const std::string* resolve_font_key(FontContext& ctx, const nlohmann::json& family,
                                    std::string_view family_text, std::uint16_t weight, bool italic,
                                    std::string_view text, std::string_view file, Loc loc,
                                    std::vector<Diagnostic>& warnings);

// The clusters of one span resolved one after another: the part of their requests they share (family,
// weight, slant and the file that names font files) is written and looked up once, and each cluster then
// by its text alone. Each answer, and each warning raised, is that of `resolve_font_key` for the cluster.
// `family`, `family_text` and `file` must outlive the scope.
class FontRequestScope {
public:
    FontRequestScope(const nlohmann::json& family, std::string_view family_text, std::uint16_t weight,
                     bool italic, std::string_view file);
    const std::string* resolve(FontContext& ctx, std::string_view text, Loc loc,
                               std::vector<Diagnostic>& warnings);
    // The same for a text whose hash the caller computed (and uses for lookups of its own).
    const std::string* resolve(FontContext& ctx, const HashedText& text, Loc loc,
                               std::vector<Diagnostic>& warnings);

private:
    const nlohmann::json& family_;
    std::uint16_t weight_;
    bool italic_;
    std::string_view file_;
    std::string key_;
    FontContext::Resolutions* resolutions_ = nullptr; // the context's entry for `key_`, when looked up
    std::uint64_t generation_ = 0;                    // of the context's cache when it was
};

// Ids of the faces, in database order, with a family name (or, failing every family name, a PostScript
// name) equal to `name` after normalisation.
std::vector<FaceId> find_face_by_family(const FontDatabase& database, std::string_view name);

// Candidate order: stretch penalty (10000 per step from normal) + weight distance + 2000 for the wrong
// slant; true when face `a` scores strictly less than face `b`.
bool font_candidate_is_better(FaceId a, FaceId b, std::uint16_t weight, bool italic,
                              const FontDatabase& database);

// Appends a "W_FONT" warning unless one with the same message, file and position is already listed.
void push_font_warning_once(std::vector<Diagnostic>& warnings, std::string message, std::string_view file,
                            Loc loc);

// The font table in the form the SceneDocument keeps (sharing the bytes of every face).
std::map<std::string, EmbeddedFont> font_records_for_document(const FontContext* ctx);

// The service the loader calls: a context over the system's faces, or over none.
std::shared_ptr<FontContext> make_font_context(bool system_fonts);

} // namespace quivane::core
