#pragma once
// A runtime object of the document language: a material, container, plot part or placed instance. Objects
// are shared through ObjectRef (core/model/value.hpp) and read or changed only under their borrow check.
// A placed instance's `node` is the same node as its entry in the container's `nodes` (see
// core/model/scene_node.hpp), so a change to it is seen through both.

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/model/diagnostic.hpp"
#include "core/model/scene_node.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

struct Object {
    std::string kind; // constructor name ("canvas", "rect", ...), "instance", "plotLayer"
    ArgMap args;      // the bound arguments
    std::string file; // document in which the object was created
    Loc loc;          // position of the creating call
    std::size_t id = 0;
    std::vector<SceneItemPtr> nodes;                    // scene nodes placed into this container
    std::vector<std::pair<std::string, ArgMap>> layers; // plot layers: kind and arguments, in call order
    bool sealed = false;                                // placed; a sealed group or plot refuses changes
    double width = 0.0;                                 // millimetres
    double height = 0.0;                                // millimetres
    SceneItemPtr node;                                  // scene node of a placed instance, else null
    std::size_t parent = 0;                             // container id once placed, else 0

    // The style that nodes placed into this container inherit, computed on the first placement and kept
    // while the container's arguments and the number of loaded style rules stay the same: a Map, shared by
    // the styles of the nodes placed, or null.
    Value placement_style;
    std::size_t placement_style_rules = 0;
};

class ObjectCell : public BorrowCell<Object> {
public:
    using BorrowCell<Object>::BorrowCell;
};

inline ObjectRef make_object_ref(Object object) {
    return std::make_shared<ObjectCell>(std::move(object));
}

} // namespace quivane::core
