#pragma once
// A runtime object of the document language: a material, container, plot part or placed instance. Objects
// are shared through ObjectRef (core/model/value.hpp) and read or changed only under their borrow check.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/model/diagnostic.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

struct Object {
    std::string kind; // constructor name ("canvas", "rect", ...), "instance", "plotLayer"
    ArgMap args;      // the bound arguments
    std::string file; // document in which the object was created
    Loc loc;          // position of the creating call
    std::size_t id = 0;
    std::vector<nlohmann::json> nodes;                  // scene nodes placed into this container
    std::vector<std::pair<std::string, ArgMap>> layers; // plot layers: kind and arguments, in call order
    bool sealed = false;                                // placed; a sealed group or plot refuses changes
    double width = 0.0;                                 // millimetres
    double height = 0.0;                                // millimetres
    std::optional<nlohmann::json> node;                 // scene node of a placed instance
    std::size_t parent = 0;                             // container id once placed, else 0
};

class ObjectCell : public BorrowCell<Object> {
public:
    using BorrowCell<Object>::BorrowCell;
};

inline ObjectRef make_object_ref(Object object) {
    return std::make_shared<ObjectCell>(std::move(object));
}

} // namespace quivane::core
