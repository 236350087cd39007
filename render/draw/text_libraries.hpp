#pragma once
// HarfBuzz for the drawing modules, opened the first time a face is drawn or embedded rather than linked: a
// figure without text then maps neither it nor what it pulls in (as the program itself opens it on the
// first text it lays out, which a document with text has already done). fontconfig is linked by the
// drawing library itself, and Pango is reached through the SVG reader, which loads it (render_tree.cpp).

#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

namespace quivane::render {

#define QV_DRAW_HARFBUZZ_FUNCTIONS(X)                                                                        \
    X(hb_blob_create)                                                                                        \
    X(hb_blob_destroy)                                                                                       \
    X(hb_blob_get_data)                                                                                      \
    X(hb_buffer_add_utf8)                                                                                    \
    X(hb_buffer_clear_contents)                                                                              \
    X(hb_buffer_create)                                                                                      \
    X(hb_buffer_destroy)                                                                                     \
    X(hb_buffer_get_glyph_infos)                                                                             \
    X(hb_buffer_get_glyph_positions)                                                                         \
    X(hb_buffer_guess_segment_properties)                                                                    \
    X(hb_buffer_set_direction)                                                                               \
    X(hb_face_collect_unicodes)                                                                              \
    X(hb_face_create)                                                                                        \
    X(hb_face_destroy)                                                                                       \
    X(hb_face_get_glyph_count)                                                                               \
    X(hb_face_get_upem)                                                                                      \
    X(hb_face_reference_blob)                                                                                \
    X(hb_font_create)                                                                                        \
    X(hb_font_destroy)                                                                                       \
    X(hb_font_get_nominal_glyph)                                                                             \
    X(hb_ot_layout_table_get_feature_tags)                                                                   \
    X(hb_ot_layout_table_get_script_tags)                                                                    \
    X(hb_set_add)                                                                                            \
    X(hb_set_add_range)                                                                                      \
    X(hb_set_clear)                                                                                          \
    X(hb_shape)                                                                                              \
    X(hb_unicode_combining_class)                                                                            \
    X(hb_unicode_funcs_get_default)

#define QV_DRAW_HARFBUZZ_SUBSET_FUNCTIONS(X)                                                                 \
    X(hb_subset_input_create_or_fail)                                                                        \
    X(hb_subset_input_destroy)                                                                               \
    X(hb_subset_input_set)                                                                                   \
    X(hb_subset_input_set_flags)                                                                             \
    X(hb_subset_or_fail)

#define QV_DRAW_LIBRARY_MEMBER(name) decltype(&::name) name = nullptr;

struct HarfBuzz {
    QV_DRAW_HARFBUZZ_FUNCTIONS(QV_DRAW_LIBRARY_MEMBER)
};
struct HarfBuzzSubset {
    QV_DRAW_HARFBUZZ_SUBSET_FUNCTIONS(QV_DRAW_LIBRARY_MEMBER)
};

// The library's functions, opened once for the process; null when it or one of them cannot be loaded (a
// broken installation, or a process limit too tight to map it).
const HarfBuzz* harfbuzz();
const HarfBuzzSubset* harfbuzz_subset();

} // namespace quivane::render
