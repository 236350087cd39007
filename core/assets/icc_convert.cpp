// Colour management through Little CMS. Each profile has an engine context of its own, whose memory goes
// through the program's counted allocation and whose error texts are kept for the diagnostics.

#include "core/assets/icc_convert.hpp"

#include <cmath>
#include <cstdio>

#include <lcms2.h>
#include <lcms2_plugin.h>

#include "core/assets/counted_allocation.hpp"
#include "core/assets/raster_decoders.hpp"
#include "core/util/memory_budget.hpp"
#include "core/util/shared_library.hpp"

namespace quivane::core {

namespace {

// Engine functions are reached through lcms_library(), whose table is made from this list; a call
// to another engine function needs its entry here first.
#define QV_LCMS_FUNCTIONS(X)                                                                                 \
    X(cmsCloseProfile)                                                                                       \
    X(cmsCreateContext)                                                                                      \
    X(cmsCreateTransformTHR)                                                                                 \
    X(cmsCreate_sRGBProfileTHR)                                                                              \
    X(cmsDeleteContext)                                                                                      \
    X(cmsDeleteTransform)                                                                                    \
    X(cmsDoTransform)                                                                                        \
    X(cmsGetColorSpace)                                                                                      \
    X(cmsGetContextUserData)                                                                                 \
    X(cmsOpenProfileFromMemTHR)                                                                              \
    X(cmsSetLogErrorHandlerTHR)
QV_SHARED_LIBRARY_TABLE(LcmsLibrary, lcms_library, QUIVANE_SONAME_LCMS2, QV_LCMS_FUNCTIONS)
#undef QV_LCMS_FUNCTIONS

} // namespace

// One heap object per profile: the engine keeps its address as the context's user data, so moving
// an IccProfile moves only the pointer and the error handler still finds its message. A moved-from
// profile has no state and must not be queried.
struct IccProfile::State {
    cmsContext context = nullptr;
    cmsHPROFILE profile = nullptr;
    char message[256] = "";

    // The profile goes first, since it was opened in the context and its memory is released
    // through it. Either may still be null when parse() stopped part way.
    ~State() {
        if (profile != nullptr)
            lcms_library().cmsCloseProfile(profile);
        if (context != nullptr)
            lcms_library().cmsDeleteContext(context);
    }
    std::string reason(const char* fallback) const { return message[0] ? message : fallback; }
};

namespace {

void* lcms_malloc(cmsContext, cmsUInt32Number size) {
    return counted_malloc(size);
}
void lcms_free(cmsContext, void* block) {
    counted_free(block);
}
void* lcms_realloc(cmsContext, void* block, cmsUInt32Number size) {
    return counted_realloc(block, size);
}

// Only the three mandatory functions are filled in; the others stay null and the engine builds its
// zeroed and array allocations on these. It refuses a plug-in whose expected version is above its
// own.
cmsPluginMemHandler counted_memory_plugin() {
    cmsPluginMemHandler plugin{};
    plugin.base.Magic = cmsPluginMagicNumber;
    plugin.base.ExpectedVersion = 2000;
    plugin.base.Type = cmsPluginMemHandlerSig;
    plugin.MallocPtr = lcms_malloc;
    plugin.FreePtr = lcms_free;
    plugin.ReallocPtr = lcms_realloc;
    return plugin;
}

// The first message is kept until it is cleared, so a later error cannot hide the one that started
// the failure. Text beyond 255 bytes is cut off.
void on_lcms_error(cmsContext context, cmsUInt32Number, const char* text) {
    auto* state = static_cast<IccProfile::State*>(lcms_library().cmsGetContextUserData(context));
    if (state != nullptr && state->message[0] == '\0')
        std::snprintf(state->message, sizeof state->message, "%s", text);
}

// The channel count of each format must agree with layout_channels(), which sizes the buffers the
// engine reads and writes.
cmsUInt32Number engine_format(IccLayout layout) {
    switch (layout) {
    case IccLayout::rgba:
        return TYPE_RGBA_8;
    case IccLayout::grey_alpha:
        return TYPE_GRAYA_8;
    case IccLayout::cmyk:
        return TYPE_CMYK_8;
    case IccLayout::rgb:
        return TYPE_RGB_8;
    }
    return TYPE_RGBA_8;
}

unsigned layout_channels(IccLayout layout) {
    return layout == IccLayout::grey_alpha ? 2 : layout == IccLayout::rgb ? 3 : 4;
}

Diagnostic icc_error(std::string message, std::string_view file, Loc loc) {
    return new_diagnostic_owned("E_ASSET", std::move(message), file, loc);
}

// Any depth other than 8 is read as two bytes, high byte first, and scaled to the nearest value
// rather than cut to its top byte: 0x00 0xFF is 255, and (255 * 255 + 32767) / 65535 gives 1,
// where the top byte alone would give 0.
std::uint8_t to_8_bits(const std::uint8_t* sample, unsigned depth) {
    if (depth == 8)
        return sample[0];
    const unsigned wide = static_cast<unsigned>(sample[0]) << 8 | sample[1];
    return static_cast<std::uint8_t>((wide * 255 + 32767) / 65535);
}

// The ordinary layout conversion to 8-bit RGBA or 8-bit grey with alpha.
std::vector<std::uint8_t> to_engine_layout(const RasterImage& image, IccLayout target) {
    const unsigned in_channels = channel_count(image.layout);
    const bool in_colour = image.layout == PixelLayout::rgb || image.layout == PixelLayout::rgba;
    const bool in_alpha = image.layout == PixelLayout::grey_alpha || image.layout == PixelLayout::rgba;
    const unsigned step = image.bit_depth / 8;
    const std::size_t pixels = std::size_t{image.width} * image.height;
    // The loop writes four bytes a pixel for rgba and two for any other target, so only rgba and
    // grey_alpha may be asked for.
    std::vector<std::uint8_t> out(pixels * layout_channels(target));
    const std::uint8_t* in = image.samples.data();
    std::uint8_t* o = out.data();
    for (std::size_t i = 0; i < pixels; ++i, in += in_channels * step) {
        const std::uint8_t first = to_8_bits(in, image.bit_depth);
        // A grey image repeats its one sample in g and b, so nothing past the pixel is read.
        const std::uint8_t r = first, g = in_colour ? to_8_bits(in + step, image.bit_depth) : first,
                           b = in_colour ? to_8_bits(in + 2 * step, image.bit_depth) : first;
        // Alpha is the last channel: in 16-bit RGBA it starts at byte 3 * 2 = 6. An image without
        // one becomes opaque.
        const std::uint8_t a = in_alpha ? to_8_bits(in + (in_channels - 1) * step, image.bit_depth) : 255;
        if (target == IccLayout::rgba) {
            *o++ = r, *o++ = g, *o++ = b, *o++ = a;
        } else {
            // Colour to grey with the luma weights of Rec. 709.
            const double luma = in_colour ? 0.2126 * r + 0.7152 * g + 0.0722 * b : r;
            *o++ = static_cast<std::uint8_t>(std::lround(std::min(255.0, luma)));
            *o++ = a;
        }
    }
    return out;
}

// Clamped before the cast, since converting an out-of-range double to an 8-bit integer is
// undefined.
std::uint8_t clamp_round(double v) {
    const double r = std::round(v); // halves away from zero
    return static_cast<std::uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

} // namespace

// Defined here, where State is complete: the header only declares it, and unique_ptr needs the
// whole type to delete it.
IccProfile::IccProfile(IccProfile&&) noexcept = default;
IccProfile& IccProfile::operator=(IccProfile&&) noexcept = default;
IccProfile::~IccProfile() = default;

Result<IccProfile, std::string> IccProfile::parse(std::string_view bytes) {
    IccProfile out;
    out.state_ = std::make_unique<State>();
    static cmsPluginMemHandler plugin = counted_memory_plugin();
    out.state_->context = lcms_library().cmsCreateContext(&plugin, out.state_.get());
    if (out.state_->context == nullptr)
        return Err{"cannot create colour engine context"};
    lcms_library().cmsSetLogErrorHandlerTHR(out.state_->context, on_lcms_error);
    // The engine takes the length in 32 bits; the cast below would silently shorten a longer
    // block.
    if (bytes.size() > UINT32_MAX)
        return Err{"profile too large"};
    out.state_->profile = lcms_library().cmsOpenProfileFromMemTHR(out.state_->context, bytes.data(),
                                                                  static_cast<cmsUInt32Number>(bytes.size()));
    // The text is copied into the error before `out`, and with it the state holding the message,
    // is destroyed.
    if (out.state_->profile == nullptr)
        return Err{out.state_->reason("invalid ICC profile")};
    return out;
}

IccColourSpace IccProfile::colour_space() const {
    switch (lcms_library().cmsGetColorSpace(state_->profile)) {
    case cmsSigRgbData:
        return IccColourSpace::rgb;
    case cmsSigGrayData:
        return IccColourSpace::grey;
    case cmsSigCmykData:
        return IccColourSpace::cmyk;
    // Lab and the remaining spaces land here, and convert_pixels_with_icc refuses them.
    default:
        return IccColourSpace::other;
    }
}

Result<std::vector<std::uint8_t>> convert_icc_to_srgb(const std::vector<std::uint8_t>& pixels, IccLayout from,
                                                      IccLayout to, const IccProfile& profile,
                                                      std::string_view file, Loc loc) {
    // The profile is const but its state is not: the message is cleared so that an error left by
    // an earlier call is not taken for this one's at the end. Two conversions through one profile
    // must therefore not run at the same time.
    IccProfile::State& state = profile.state();
    state.message[0] = '\0';
    cmsHPROFILE srgb = lcms_library().cmsCreate_sRGBProfileTHR(state.context);
    if (srgb == nullptr)
        return icc_error("ICC 转换无法创建：" + state.reason("cannot build the sRGB profile"), file, loc);
    const bool alpha = from == IccLayout::rgba || from == IccLayout::grey_alpha;
    // The engine leaves alpha alone unless told to copy it, and the zero-filled output would then
    // come out fully transparent.
    cmsHTRANSFORM transform = lcms_library().cmsCreateTransformTHR(
        state.context, state.profile, engine_format(from), srgb, engine_format(to), INTENT_PERCEPTUAL,
        alpha ? cmsFLAGS_COPY_ALPHA : 0);
    // The transform does not need the profile once it is built, so it is closed here, ahead of the
    // null check, and both outcomes release it.
    lcms_library().cmsCloseProfile(srgb);
    if (transform == nullptr)
        return icc_error("ICC 转换无法创建：" + state.reason("unsupported profile"), file, loc);
    const std::size_t count = pixels.size() / layout_channels(from);
    std::vector<std::uint8_t> out;
    // An empty string means the output fits. A refusal is held back rather than returned at once,
    // so that the transform is deleted first on either path.
    std::string refusal = pixel_buffer_refusal(count * layout_channels(to));
    if (refusal.empty()) {
        out.resize(count * layout_channels(to));
        // In pieces, since the engine counts pixels in 32 bits.
        constexpr std::size_t kChunk = std::size_t{1} << 24;
        // 40,000,000 pixels go in pieces of 16,777,216, 16,777,216 and 6,445,568. Each side's
        // offset uses its own pixel size, as CMYK to RGB reads four bytes and writes three.
        for (std::size_t done = 0; done < count; done += kChunk) {
            const std::size_t n = std::min(kChunk, count - done);
            lcms_library().cmsDoTransform(transform, pixels.data() + done * layout_channels(from),
                                          out.data() + done * layout_channels(to),
                                          static_cast<cmsUInt32Number>(n));
        }
    }
    lcms_library().cmsDeleteTransform(transform);
    if (!refusal.empty())
        return icc_error("ICC 转换失败：" + refusal, file, loc);
    // cmsDoTransform returns nothing, so a message left by the error handler is the only sign that
    // it failed.
    if (state.message[0] != '\0')
        return icc_error("ICC 转换失败：" + state.reason(""), file, loc);
    return out;
}

Result<RasterImage> convert_pixels_with_icc(const RasterImage& image, const IccProfile& profile,
                                            std::string_view file, Loc loc) {
    IccLayout from;
    // The profile's colour space, not the image's layout, picks the engine layout: a grey image
    // with an RGB profile is widened to RGBA, and a colour image with a grey profile is reduced to
    // luma.
    switch (profile.colour_space()) {
    case IccColourSpace::rgb:
        from = IccLayout::rgba;
        break;
    case IccColourSpace::grey:
        from = IccLayout::grey_alpha;
        break;
    default:
        return icc_error("ICC 色彩空间与解码像素不匹配", file, loc);
    }
    const std::size_t pixels = std::size_t{image.width} * image.height;
    // Counts the intermediate pixels and the RGBA output together before either is allocated: 1000
    // x 1000 pixels need 8,000,000 bytes for an RGB profile and 6,000,000 for a grey one.
    std::string refusal = pixel_buffer_refusal(pixels * (layout_channels(from) + 4));
    if (!refusal.empty())
        return icc_error("ICC 转换失败：" + refusal, file, loc);
    const bool as_is =
        image.bit_depth == 8 && ((from == IccLayout::rgba && image.layout == PixelLayout::rgba) ||
                                 (from == IccLayout::grey_alpha && image.layout == PixelLayout::grey_alpha));
    std::vector<std::uint8_t> converted;
    // Pixels already in the engine's layout are read in place; otherwise `converted` owns the
    // buffer and has to live until the conversion below is done.
    const std::vector<std::uint8_t>* source = &image.samples;
    if (!as_is) {
        converted = to_engine_layout(image, from);
        source = &converted;
    }
    QV_TRY_ASSIGN(std::vector<std::uint8_t> out,
                  convert_icc_to_srgb(*source, from, IccLayout::rgba, profile, file, loc));
    RasterImage result;
    result.width = image.width;
    result.height = image.height;
    result.layout = PixelLayout::rgba;
    result.bit_depth = 8;
    result.samples = std::move(out);
    return result;
}

// The three colours come out of the YCbCr formula directly as ink, while K is stored inverted. For
// 100, 128, 178, 200, cr is 50, so the results are 170 (170.1), 64 (64.29), 100 and 255 - 200 =
// 55. All three are worked out before the first is written back.
void ycck_to_ink(std::uint8_t* p) {
    const double y = p[0], cb = p[1] - 128.0, cr = p[2] - 128.0;
    const std::uint8_t first = clamp_round(y + 1.402 * cr);
    const std::uint8_t second = clamp_round(y - 0.344136 * cb - 0.714136 * cr);
    const std::uint8_t third = clamp_round(y + 1.772 * cb);
    p[0] = first, p[1] = second, p[2] = third;
    p[3] = static_cast<std::uint8_t>(255 - p[3]);
}

// Nothing here checks that the profile is a CMYK one; load_raster comes this way only after
// colour_space() has said so.
Result<RasterImage> decode_cmyk_jpeg(std::string_view bytes, const IccProfile& profile, std::string_view file,
                                     Loc loc) {
    auto raw = decode_raw_jpeg(bytes);
    if (!raw.ok()) {
        if (raw.error().not_four_channel)
            return icc_error("CMYK ICC 需要 CMYK 或 YCCK JPEG 像素", file, loc);
        // An allocation that failed or would not fit is the memory ceiling's, not the file's.
        if (raw.error().reason == kOutOfMemory || raw.error().reason == util::memory_limit_message())
            return new_diagnostic_owned("E_LIMIT", util::memory_limit_message(), file, loc);
        return icc_error(raw.error().reason, file, loc);
    }
    RawJpeg& data = raw.value();
    std::uint8_t* p = data.samples.data();
    const std::size_t size = data.samples.size();
    // Both branches rewrite the samples in place as ink, 0 for none and 255 for full, which is how
    // the engine's 8-bit CMYK format reads them.
    if (data.ycck) {
        for (std::size_t i = 0; i + 4 <= size; i += 4)
            ycck_to_ink(p + i);
    } else {
        // Plain CMYK is taken as inverted in all four channels, so a stored 0 becomes 255, full
        // ink.
        for (std::size_t i = 0; i < size; ++i)
            p[i] = static_cast<std::uint8_t>(255 - p[i]);
    }
    QV_TRY_ASSIGN(std::vector<std::uint8_t> rgb,
                  convert_icc_to_srgb(data.samples, IccLayout::cmyk, IccLayout::rgb, profile, file, loc));
    RasterImage image;
    image.width = data.width;
    image.height = data.height;
    // RGB rather than RGBA, matching the layout asked of the conversion above, since these pixels
    // carry no alpha.
    image.layout = PixelLayout::rgb;
    image.bit_depth = 8;
    image.samples = std::move(rgb);
    return image;
}

} // namespace quivane::core
