#pragma once
// The image material: its file loaded at every placement, optionally cropped, sized from its pixels at the
// layout DPI or from the placement's size.

#include <nlohmann/json_fwd.hpp>

#include "core/engine/services.hpp"
#include "core/model/object.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

// The "image" node of one placement (the material builder of kind "image"). Diagnostics of reading,
// decoding and cropping name the material's own file and location.
Result<nlohmann::json> build_image_node(Interpreter& interp, const Object& material, const ArgMap& args,
                                        SizeRequest size);

} // namespace quivane::core
