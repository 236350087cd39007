#include "render/draw/pdf_fonts.hpp"

#include <algorithm>

#include "render/draw/text_libraries.hpp"

namespace quivane::render {

namespace {

// Owns one HarfBuzz object.
template <typename T> struct Owned {
    T* p = nullptr;
    void (*destroy)(T*) = nullptr;
    Owned(T* object, void (*destroy_object)(T*)) : p(object), destroy(destroy_object) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() {
        if (p)
            destroy(p);
    }
};

// Every script and feature tag of the face's substitution and positioning tables.
void add_layout_tags(const HarfBuzz* hb, hb_face_t* face, hb_set_t* scripts, hb_set_t* features) {
    for (hb_tag_t table : {HB_OT_TAG_GSUB, HB_OT_TAG_GPOS}) {
        hb_tag_t tags[64];
        for (unsigned start = 0, count = 64; count == 64; start += count) {
            count = 64;
            hb->hb_ot_layout_table_get_script_tags(face, table, start, &count, tags);
            std::for_each(tags, tags + count, [&](hb_tag_t tag) { hb->hb_set_add(scripts, tag); });
        }
        for (unsigned start = 0, count = 64; count == 64; start += count) {
            count = 64;
            hb->hb_ot_layout_table_get_feature_tags(face, table, start, &count, tags);
            std::for_each(tags, tags + count, [&](hb_tag_t tag) { hb->hb_set_add(features, tag); });
        }
    }
}

// The face at `index` of `bytes` made anew by the subsetter, with the input that `fill` sets up (given the
// libraries, the face, the input and the face's glyph count); nothing when the subsetter refuses it.
template <typename Fill>
std::optional<std::string> subset_face_with(std::string_view bytes, std::uint32_t index, Fill fill) {
    const HarfBuzz* hb = harfbuzz();
    const HarfBuzzSubset* subset = harfbuzz_subset();
    if (bytes.size() > 0xFFFFFFFFu || !hb || !subset)
        return std::nullopt;
    Owned<hb_blob_t> blob(hb->hb_blob_create(bytes.data(), static_cast<unsigned>(bytes.size()),
                                             HB_MEMORY_MODE_READONLY, nullptr, nullptr),
                          hb->hb_blob_destroy);
    Owned<hb_face_t> face(hb->hb_face_create(blob.p, index), hb->hb_face_destroy);
    const unsigned glyphs = hb->hb_face_get_glyph_count(face.p);
    Owned<hb_subset_input_t> input(subset->hb_subset_input_create_or_fail(), subset->hb_subset_input_destroy);
    if (glyphs == 0 || !input.p)
        return std::nullopt;
    fill(hb, subset, face.p, input.p, glyphs);
    Owned<hb_face_t> made(subset->hb_subset_or_fail(face.p, input.p), hb->hb_face_destroy);
    if (!made.p)
        return std::nullopt;
    Owned<hb_blob_t> out(hb->hb_face_reference_blob(made.p), hb->hb_blob_destroy);
    unsigned length = 0;
    const char* data = hb->hb_blob_get_data(out.p, &length);
    if (!data || length == 0)
        return std::nullopt;
    return std::string(data, length);
}

} // namespace

std::optional<std::string> rebuild_face_for_writer(std::string_view bytes, std::uint32_t index,
                                                   const FaceUse* use) {
    return subset_face_with(
        bytes, index,
        [&](const HarfBuzz* hb, const HarfBuzzSubset* subset, hb_face_t* face, hb_subset_input_t* input,
            unsigned glyphs) {
            hb_set_t* kept = subset->hb_subset_input_set(input, HB_SUBSET_SETS_GLYPH_INDEX);
            hb_set_t* unicodes = subset->hb_subset_input_set(input, HB_SUBSET_SETS_UNICODE);
            if (use) {
                // The page's glyphs and characters: the subsetter adds what the substitution tables make
                // of them (a run shaped while drawing finds every glyph it can reach) and the components
                // of composite glyphs. The writer subsets the face once more for the file.
                for (std::uint32_t glyph : use->glyphs)
                    if (glyph < glyphs)
                        hb->hb_set_add(kept, glyph);
                for (char32_t c : use->characters)
                    hb->hb_set_add(unicodes, c);
            } else {
                // Everything is kept: the reader shapes the text anew, in glyphs not known beforehand.
                hb->hb_set_add_range(kept, 0, glyphs - 1);
                hb->hb_face_collect_unicodes(face, unicodes);
            }
            hb->hb_set_add_range(subset->hb_subset_input_set(input, HB_SUBSET_SETS_NAME_ID), 0, 0x7FFF);
            hb->hb_set_add_range(subset->hb_subset_input_set(input, HB_SUBSET_SETS_NAME_LANG_ID), 0, 0xFFFF);
            const unsigned flags = HB_SUBSET_FLAGS_RETAIN_GIDS | HB_SUBSET_FLAGS_NOTDEF_OUTLINE |
                                   HB_SUBSET_FLAGS_NAME_LEGACY | HB_SUBSET_FLAGS_NO_PRUNE_UNICODE_RANGES |
                                   HB_SUBSET_FLAGS_PASSTHROUGH_UNRECOGNIZED;
            if (use && use->laid_out) {
                // Nothing shapes the text again: the glyphs that layout chose are all that is drawn, and
                // the writer embeds none of the layout tables. Following the substitutions from every
                // glyph of a face with many scripts was most of its rebuild.
                hb->hb_set_clear(subset->hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_SCRIPT_TAG));
                hb->hb_set_clear(subset->hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG));
                hb_set_t* dropped = subset->hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
                hb->hb_set_clear(dropped);
                for (hb_tag_t table : {HB_OT_TAG_GDEF, HB_OT_TAG_GSUB, HB_OT_TAG_GPOS})
                    hb->hb_set_add(dropped, table);
                subset->hb_subset_input_set_flags(input, flags);
                return;
            }
            hb_set_t* scripts = subset->hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_SCRIPT_TAG);
            hb_set_t* features = subset->hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG);
            hb->hb_set_clear(scripts);
            hb->hb_set_clear(features);
            add_layout_tags(hb, face, scripts, features);
            hb->hb_set_clear(subset->hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG));
            // The layout tables are read by HarfBuzz alone (the reader's shaping), which checks them itself:
            // they are copied as they are rather than written anew, a sixth of the rebuild of a face with
            // many scripts.
            hb_set_t* copied = subset->hb_subset_input_set(input, HB_SUBSET_SETS_NO_SUBSET_TABLE_TAG);
            for (hb_tag_t table : {HB_OT_TAG_GDEF, HB_OT_TAG_GSUB, HB_OT_TAG_GPOS})
                hb->hb_set_add(copied, table);
            // The PostScript glyph names are left out (a "post" table of the form without them): the writer's
            // subsets and the reader's text take nothing from them, the files are the same byte for byte, and
            // writing thousands of them anew cost more than the rest of the face together.
            subset->hb_subset_input_set_flags(input, flags);
        });
}

std::optional<std::string> face_of_glyphs(std::string_view bytes, std::uint32_t index,
                                          const std::set<std::uint32_t>& glyphs,
                                          const std::set<char32_t>& characters, bool bare, bool renumbered) {
    return subset_face_with(
        bytes, index,
        [&](const HarfBuzz* hb, const HarfBuzzSubset* subset, hb_face_t*, hb_subset_input_t* input,
            unsigned count) {
            hb_set_t* kept = subset->hb_subset_input_set(input, HB_SUBSET_SETS_GLYPH_INDEX);
            for (std::uint32_t glyph : glyphs)
                if (glyph < count)
                    hb->hb_set_add(kept, glyph);
            hb_set_t* unicodes = subset->hb_subset_input_set(input, HB_SUBSET_SETS_UNICODE);
            for (char32_t c : characters)
                hb->hb_set_add(unicodes, c);
            // No layout closure: the glyphs are the ones drawn, and nothing shapes the file's text again.
            hb->hb_set_clear(subset->hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_SCRIPT_TAG));
            hb->hb_set_clear(subset->hb_subset_input_set(input, HB_SUBSET_SETS_LAYOUT_FEATURE_TAG));
            hb_set_t* dropped = subset->hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
            for (hb_tag_t table : {HB_OT_TAG_GDEF, HB_OT_TAG_GSUB, HB_OT_TAG_GPOS, HB_TAG('M', 'A', 'T', 'H'),
                                   HB_TAG('k', 'e', 'r', 'n'), HB_TAG('F', 'F', 'T', 'M')})
                hb->hb_set_add(dropped, table);
            if (bare)
                for (hb_tag_t table :
                     {HB_TAG('n', 'a', 'm', 'e'), HB_TAG('c', 'm', 'a', 'p'), HB_TAG('p', 'o', 's', 't'),
                      HB_TAG('g', 'a', 's', 'p'), HB_TAG('O', 'S', '/', '2'), HB_TAG('v', 'h', 'e', 'a'),
                      HB_TAG('v', 'm', 't', 'x')})
                    hb->hb_set_add(dropped, table);
            subset->hb_subset_input_set_flags(input, renumbered ? HB_SUBSET_FLAGS_NOTDEF_OUTLINE
                                                                : HB_SUBSET_FLAGS_RETAIN_GIDS |
                                                                      HB_SUBSET_FLAGS_NOTDEF_OUTLINE);
        });
}

} // namespace quivane::render
