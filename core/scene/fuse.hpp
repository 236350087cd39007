#pragma once
// `fuse`: two placed vector instances of one container become a single outline, the union of their inks
// with a bridge across the gap between them and, for a round junction, fillets where the bridge meets them.
// The fused node takes the place of both in the container; the inputs are marked consumed.

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// The `fuse` method of a canvas or group: returns the fused instance.
Result<Value> fuse_instances(Interpreter& interp, const ObjectRef& container, List positional, ArgMap named,
                             Loc loc);

} // namespace quivane::core
