#pragma once
// The services the scene module provides to the interpreter's service table.

#include "core/engine/services.hpp"

namespace quivane::core {

// Fills in placement (`add`), fusing (`fuse`) with the fused outline recipe, the replay of groups, the image
// material, the geometry queries, the endpoint heads of shapes and formula layout.
void add_scene_services(Services& services);

// A table of stand-ins with the scene's services filled in.
Services scene_services();

} // namespace quivane::core
