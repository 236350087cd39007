#include "render/lib/render.hpp"

#include <cmath>

namespace quivane::render {

namespace {

core::Diagnostic not_available(const char* format) {
    return core::new_diagnostic("E_RENDER", std::string("此版本尚不支持导出 ") + format, "", core::Loc{});
}

} // namespace

core::Result<std::string> render_svg_document(const core::SceneDocument&, bool) { return not_available("SVG"); }

core::Result<std::string> export_pdf(const core::SceneDocument&) { return not_available("PDF"); }

core::Result<std::string> export_png(const core::SceneDocument&, double dpi) {
    if (!std::isfinite(dpi) || dpi <= 0 || dpi > 25400)
        return core::new_diagnostic("E_RENDER", "DPI 必须为 0–25400 之间的正数", "", core::Loc{});
    return not_available("PNG");
}

} // namespace quivane::render
