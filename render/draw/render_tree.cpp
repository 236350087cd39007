#include "render/draw/render_tree.hpp"

#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

namespace quivane::render {

namespace {

// A private directory of mode 0700 for the font files of one export; removed with everything in it.
class FontDirectory {
public:
    FontDirectory() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quivane-fonts-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) != nullptr)
            path_ = buffer.data();
    }
    FontDirectory(const FontDirectory&) = delete;
    FontDirectory& operator=(const FontDirectory&) = delete;
    ~FontDirectory() {
        for (const std::string& file : files_)
            ::unlink(file.c_str());
        if (!path_.empty())
            ::rmdir(path_.c_str());
    }
    bool ok() const { return !path_.empty(); }
    // Writes one font file; the empty text when it could not be written.
    std::string add(std::string_view bytes) {
        std::string file = path_ + "/face" + std::to_string(files_.size());
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return {};
        files_.push_back(file);
        std::size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) {
                ::close(fd);
                return {};
            }
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        return file;
    }

private:
    std::string path_;
    std::vector<std::string> files_;
};

} // namespace

struct RenderTree::State {
    RsvgHandle* handle = nullptr;
    PangoFontMap* font_map = nullptr;
    FcConfig* config = nullptr;
    FontDirectory directory; // the font files are opened by path while drawing
    double width = 0, height = 0;
    ~State() {
        if (handle)
            g_object_unref(handle);
        if (font_map) {
            // The font map does not give back its reference to the configuration when it is finalised.
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(font_map), nullptr);
            g_object_unref(font_map);
        }
        if (config)
            FcConfigDestroy(config);
    }
};

RenderTree::RenderTree(std::unique_ptr<State> state) : state_(std::move(state)) {}
RenderTree::RenderTree(RenderTree&&) noexcept = default;
RenderTree& RenderTree::operator=(RenderTree&&) noexcept = default;
RenderTree::~RenderTree() = default;

double RenderTree::width() const {
    return state_->width;
}
double RenderTree::height() const {
    return state_->height;
}

std::optional<std::string> RenderTree::draw(cairo_t* cr) const {
    // The reader finds fonts through the thread's default font map: ours for the length of the drawing.
    pango_cairo_font_map_set_default(PANGO_CAIRO_FONT_MAP(state_->font_map));
    RsvgRectangle viewport{0, 0, state_->width, state_->height};
    GError* error = nullptr;
    gboolean drawn = rsvg_handle_render_document(state_->handle, cr, &viewport, &error);
    pango_cairo_font_map_set_default(nullptr);
    if (!drawn) {
        std::string message = error ? error->message : "";
        if (error)
            g_error_free(error);
        return "SVG 渲染失败：" + message;
    }
    return std::nullopt;
}

std::optional<RenderTree> build_render_tree(const DrawInput& input, std::string& error) {
    auto fail = [&](std::string message) {
        error = std::move(message);
        return std::nullopt;
    };
    auto state = std::make_unique<RenderTree::State>();
    // A configuration of its own: no system directories, no cache, only the files written below, each face
    // under the synthetic family name in front of its own names. Text whose family the set lacks (text
    // inside an embedded SVG image) falls back to a face of the set (the embedded math text face when the
    // document has none) instead of disappearing.
    FontDirectory& directory = state->directory;
    if (!directory.ok())
        return fail("SVG 渲染失败：无法创建字体目录");
    state->config = FcConfigCreate();
    if (!state->config || !FcConfigBuildFonts(state->config))
        return fail("SVG 渲染失败：字体配置无效");
    struct Registered {
        std::string file, family;
        std::uint32_t index;
    };
    std::vector<Registered> registered;
    auto add_face = [&](const std::string& family, std::string_view bytes, std::uint32_t index) -> bool {
        std::string file = directory.add(bytes);
        if (file.empty())
            return false;
        FcConfigAppFontAddFile(state->config, reinterpret_cast<const FcChar8*>(file.c_str()));
        registered.push_back({file, family, index});
        return true;
    };
    for (const DrawFace& face : input.faces)
        if (!face.bytes.empty() && !add_face(face.family, face.bytes, face.index))
            return fail("SVG 渲染失败：无法写入字体文件");
    std::string_view fallback = input.formula_font;
    if (!fallback.empty() && !add_face("QuiVane_fallback", fallback, 0))
        return fail("SVG 渲染失败：无法写入字体文件");
    if (FcFontSet* set = FcConfigGetFonts(state->config, FcSetApplication)) {
        for (int i = 0; i < set->nfont; ++i) {
            FcPattern* pattern = set->fonts[i];
            FcChar8* file = nullptr;
            int index = 0;
            if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
            for (const Registered& r : registered) {
                if (r.file != reinterpret_cast<const char*>(file))
                    continue;
                // Another face of a collection keeps its own names: no text asks for them.
                if (static_cast<std::uint32_t>(index) != r.index)
                    break;
                FcValue name{};
                name.type = FcTypeString;
                name.u.s = reinterpret_cast<const FcChar8*>(r.family.c_str());
                FcPatternAdd(pattern, FC_FAMILY, name, FcFalse);
                FcValue lang{};
                lang.type = FcTypeString;
                lang.u.s = reinterpret_cast<const FcChar8*>("en");
                FcPatternAdd(pattern, FC_FAMILYLANG, lang, FcFalse);
                break;
            }
        }
    }

    // Pango initialises fontconfig's process-wide configuration on a thread of its own when the first font
    // map is made. With ours current there is nothing to initialise, instead of reading the system's
    // configuration files (milliseconds of processor time for a configuration that the drawing never uses).
    // The current configuration keeps a reference of its own until the next export replaces it.
    FcConfigSetCurrent(state->config);
    state->font_map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (!state->font_map)
        return fail("SVG 渲染失败：无法创建字体表");
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(state->font_map), state->config);

    // The SVG is our own writer's (escaped text, no entities, images as data addresses), so the reader's
    // size limits would only refuse large valid figures: the path data of a million-point line is longer
    // than the reader's default ceiling for one attribute.
    GError* reader_error = nullptr;
    GInputStream* stream =
        g_memory_input_stream_new_from_data(input.svg.data(), static_cast<gssize>(input.svg.size()), nullptr);
    state->handle =
        rsvg_handle_new_from_stream_sync(stream, nullptr, RSVG_HANDLE_FLAG_UNLIMITED, nullptr, &reader_error);
    g_object_unref(stream);
    if (!state->handle) {
        std::string message = reader_error ? reader_error->message : "";
        if (reader_error)
            g_error_free(reader_error);
        return fail("SVG 渲染失败：" + message);
    }
    rsvg_handle_set_dpi(state->handle, 96);
    gdouble w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(state->handle, &w, &h) || !(w > 0) || !(h > 0))
        return fail("SVG 渲染失败：画布尺寸无效");
    state->width = static_cast<float>(w);
    state->height = static_cast<float>(h);
    return RenderTree(std::move(state));
}

} // namespace quivane::render
