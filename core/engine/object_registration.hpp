#pragma once
// The registration of new objects, and lengths read from argument maps in millimetres with the canvas unit.

#include <string>
#include <string_view>

#include "core/engine/interpreter.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"

namespace quivane::core {

// Registers a new unplaced object: the id is the incremented `next_id` (the first object of a load gets 1),
// `file` the current file; entered into `instances` by register_object. Never fails.
Value register_new_object(Interpreter& interp, std::string kind, ArgMap args, Loc loc);

// Enters the object into `instances` under `id`. An entry held by nothing but the registry whose id no
// anchor or query names can never be found again: such entries among the newest few are dropped at once,
// and all of them when the registry has doubled since the last time, so that objects a loop makes and
// forgets do not accumulate.
void register_object(Interpreter& interp, std::size_t id, ObjectRef object);

// Records that a value names the object by id (an anchor's reference, a geometry query): its registry entry
// stays for the rest of the load.
void note_referenced_by_id(Interpreter& interp, std::size_t id);

// The argument as a pair of lengths when it is a list of exactly two items; an item that does not convert
// keeps the default's coordinate. Any other value, or a missing key, gives the default pair.
Point read_length_pair_arg(const ArgMap& args, std::string_view name, Point fallback,
                           std::string_view default_unit, double dpi);

// The argument in millimetres when present and convertible, else the default.
double read_length_arg(const ArgMap& args, std::string_view name, std::string_view default_unit, double dpi,
                       double fallback);

// A length with the interpreter's unit and DPI; E_UNIT "需要有限的物理长度" for anything that is not a finite
// length.
Result<double> require_finite_length(const Interpreter& interp, const Value& value, Loc loc);

} // namespace quivane::core
