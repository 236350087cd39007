/*
 * Puts the scene module's functions into the slots and named builders of a service table, on top
 * of whatever the table already holds.
 */
#include "core/scene/scene_services.hpp"

#include <nlohmann/json.hpp>

#include "core/geometry/fuse_recipe.hpp"
#include "core/scene/formula_service.hpp"
#include "core/scene/fuse.hpp"
#include "core/scene/geometry_view.hpp"
#include "core/scene/group_replay.hpp"
#include "core/scene/image_nodes.hpp"
#include "core/scene/placement.hpp"
#include "core/scene/shape_heads.hpp"

namespace quivane::core {

void add_scene_services(Services& services) {
    services.place_material = place_material;
    services.fuse_instances = fuse_instances;
    services.material_builders["group_replay"] = replay_group;
    services.recipes.fuse = fuse_recipe_to_path;
    services.material_builders["image"] = build_image_node;
    add_geometry_query_services(services);
    // build_shape_node compares this slot with add_endpoint_heads: while they match, a headed
    // shape of nonzero length can stay typed instead of turning into JSON.
    services.endpoint_heads = add_endpoint_heads;
    services.layout_formula = layout_formula_service;
}

Services scene_services() {
    Services services;
    add_scene_services(services);
    return services;
}

} // namespace quivane::core
