#include "core/scene/scene_services.hpp"

#include "core/scene/formula_nodes.hpp"
#include "core/scene/image_nodes.hpp"
#include "core/scene/placement.hpp"

namespace quivane::core {

void add_scene_services(Services& services) {
    services.place_material = place_material;
    services.material_builders["image"] = build_image_node;
    services.material_builders["formula"] = build_formula_node;
}

Services scene_services() {
    Services services;
    add_scene_services(services);
    return services;
}

} // namespace quivane::core
