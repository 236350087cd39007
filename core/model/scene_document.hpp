#pragma once
// The result of a successful load: what the command line, the inspection report and the render back ends
// consume. Built once at the end of the load, sharing the canvas's nodes; read-only afterwards.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/model/diagnostic.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/shared_image.hpp"
#include "core/util/shared_bytes.hpp"
#include "core/util/units.hpp"

namespace quivane::core {

struct EmbeddedFont {
    // The font file's bytes, reduced to the one face in use: shared with the font table that chose the face
    // (for an installed face that is one file, a mapping of it), since a face runs to megabytes and every
    // back end only reads it.
    util::SharedBytes bytes;
    std::string family; // first family name recorded inside the font, empty when none
    std::uint32_t index = 0;

    std::string_view data() const { return bytes.view(); }
};

struct SceneDocument {
    std::vector<ConstSceneItemPtr> elements; // top-level scene nodes in placement order
    std::vector<Diagnostic> warnings;
    std::shared_ptr<const nlohmann::json> background; // the canvas's background paint; null when it has none
    double width_mm = 0;
    double height_mm = 0;
    double layout_dpi = util::kDefaultDpi;
    double raster_dpi = util::kDefaultDpi;
    std::map<std::string, EmbeddedFont> fonts; // by synthetic family name
    // The images that the nodes' "data" handles stand for (see core/model/shared_image.hpp): kept while
    // the document is.
    std::vector<SharedImageRef> images;
    std::uint32_t schema_version = 8;
};

} // namespace quivane::core
