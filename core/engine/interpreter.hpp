#pragma once
// The mutable state of one evaluation: every evaluator, built-in and builder of a load receives the one
// Interpreter by reference. It lives for exactly one load (evaluate_document_file); what survives the load
// goes into the SceneDocument.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/assets/image_asset.hpp"
#include "core/assets/resource_store.hpp"
#include "core/engine/services.hpp"
#include "core/geometry/vector_path.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/model/shape_path.hpp"
#include "core/model/value.hpp"
#include "core/style/style_rule_index.hpp"
#include "core/style/stylesheet_parser.hpp"
#include "core/util/units.hpp"
#include "core/values/arg_map.hpp"

namespace quivane::core {

// Limits of one load.
inline constexpr std::uint64_t kMaxSteps = 1'000'000;
inline constexpr std::uint64_t kMaxLoopIterations = 10'000;
inline constexpr std::uint64_t kMaxCallDepth = 64;

// The places of a recently run call (see `attach_site_locations` in evaluate.cpp): a call that runs again
// with the same places, in a loop or a function, shares them instead of recording them again.
struct CallSiteRecords {
    std::shared_ptr<ArgSites> sites; // null for an empty slot; written anew while only the slot holds it
    Value arg_locations;             // `__arg_locations`: the ArgSites; Null without arguments
    Value origin;                    // `__call_origin`: the call's Site inside `sites`
};

// A recent constructor call whose arguments passed the value checks (see `call_constructor` in
// dispatch.cpp), with what else the checks read.
struct CheckedCall {
    std::string name;
    std::string file;
    std::string default_unit;
    double layout_dpi = 0;
    ArgMap args;
};

struct Interpreter {
    Services services;                  // what the modules above the engine provide to this load
    std::vector<Diagnostic> warnings;   // recorded during the load, each distinct warning once
    std::shared_ptr<FontContext> fonts; // set up by the loader; null until text layout provides one
    std::string default_unit = "mm";    // unit of bare geometry lengths; the canvas's `unit` replaces it
    std::vector<StyleRule> style_rules; // every loaded stylesheet and style block, in load order
    mutable StyleRuleIndex style_index; // of style_rules, brought up to them by the cascade
    std::string current_file;           // document whose statements run; base of relative paths
    std::vector<std::weak_ptr<BorrowCell<Environment>>> function_scopes; // scopes that received functions
    ResourceStore resources;                                             // empty map, file system allowed
    mutable ImageAssetCache images; // decoded images of this load (a cache)
    // Pixels per inch of px lengths; the canvas's `layout_dpi` replaces it.
    double layout_dpi = util::kDefaultDpi;
    ObjectRef canvas;                      // the document's canvas, null until created
    bool reading_canvas_arguments = false; // px is read through the canvas's own layout_dpi meanwhile
    std::map<std::string, EnvRef> modules; // module cache: resolved path -> export scope
    std::set<std::string> import_stack;    // modules whose import is in progress
    // Every registered object by id, but for those that can no longer be found (see register_object).
    std::map<std::size_t, ObjectRef> instances;
    std::set<std::size_t> referenced_ids; // objects that an anchor or a query names by id
    std::size_t registry_sweep_at = 0;    // registry size at which unreachable entries are next dropped
    std::uint64_t steps = 0;              // statements run plus placements, over the whole load
    std::uint64_t max_steps = kMaxSteps;  // past it the load fails; the fuzz targets lower it
    // Set from another thread when the load is no longer wanted (the editor has changed the text it
    // runs): the next statement ends the load with E_LIMIT. Null: never.
    const std::atomic<bool>* cancelled = nullptr;
    std::uint64_t call_depth = 0;                     // user-function calls in progress
    std::uint64_t next_id = 0;                        // source of object ids (incremented before use)
    std::uint64_t anonymous_ids = 0;                  // counter behind the ids of unnamed placed instances
    std::map<std::string, std::uint64_t> bound_names; // placed instances bound to each name so far
    std::set<std::string> block_assigned_words; // predefined words a block (if, for, while, body) assigned
    // Where each name was first assigned in a block (if, for, while, function body): the file and place,
    // so that reading the name after the block can say why it is unknown there.
    std::map<std::string, std::pair<std::string, Loc>, std::less<>> block_assigned_names;
    std::vector<CallSiteRecords> call_site_records; // a few recent calls, by their position
    std::vector<CheckedCall> checked_calls;         // a few recent constructor calls, one per name
    ShapePartsCache shape_parts;                    // shared members of the shape node built last
    VectorPath shape_outline;                       // the outline whose path data is `shape_parts.d`
    // What the geometry queries keep between evaluations of one load (the exact paths of placed nodes they
    // measured); opaque to the interpreter.
    std::shared_ptr<void> geometry_query_memo;
    // What placement keeps of the shape node it built last (the node and what it was built from), so that a
    // run of equal placements builds it once; opaque to the interpreter.
    std::shared_ptr<void> placement_memo;
    // What formula layout keeps between checking a formula call and placing it (the last layout and what it
    // was made from); opaque to the interpreter.
    std::shared_ptr<void> formula_layout_memo;
    // The equation numbers given so far by the document's formulas, which number their equation rows on
    // from one formula to the next; opaque to the interpreter.
    std::shared_ptr<void> equation_numbering;
    // Document texts read again by text layout to show positions inside string literals where they were
    // written (null for a file that could not be read), read at most once per load.
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> literal_sources;
    // The files whose string literals made text values, numbered from 1 in TextValue::origin_file, and the
    // number of the one last asked for.
    std::vector<std::string> literal_files;
    std::uint16_t last_literal_file = 0;
    // The offsets where the lines of those texts start, made when a place is first found in one by offset.
    std::map<std::string, std::vector<std::uint32_t>, std::less<>> literal_line_starts;

    // Stack guard: the frame address where the load started and how many bytes below it evaluation may
    // use. Expressions, blocks and user calls nest within the language's own limits, but their product can
    // still be deeper than the machine stack; the guard turns that into a diagnostic.
    const char* stack_base = nullptr;
    std::size_t stack_budget = 0;
};

// The completion of a statement or block.
struct Flow {
    enum class Kind { Normal, Return, Break, Continue };
    Kind kind = Kind::Normal;
    Value value; // the returned value for Return

    static Flow normal() { return {}; }
    bool is_normal() const { return kind == Kind::Normal; }
};

// The number of the current file among `literal_files` (added when new), 0 when there are too many.
std::uint16_t literal_file_number(Interpreter& interp);

// A diagnostic at the interpreter's current file.
Diagnostic runtime_error(const Interpreter& interp, std::string_view code, std::string_view message, Loc loc);
Diagnostic runtime_error_owned(const Interpreter& interp, std::string_view code, std::string&& message,
                               Loc loc);

// The current file, unit and DPI of the load, for builders that need no more of it.
inline UnitContext unit_context(const Interpreter& interp) {
    return {interp.current_file, interp.default_unit, interp.layout_dpi};
}

// The "E_LIMIT" diagnostic of a load that ran more than `interp.max_steps` steps, at `loc`. `usual_text` is
// the message at the default limit; a lowered limit is named instead.
Diagnostic step_limit_error(const Interpreter& interp, std::string_view usual_text, Loc loc);

// Records a warning unless an equal one was recorded before.
void record_warning(Interpreter& interp, Diagnostic warning);

// Breaks the reference cycles a load leaves behind (scopes holding their functions, plots holding layer
// handles that hold the plot): empties every function scope and the arguments, layers and kept placement
// style of every registered object, and drops the placement memo and the checked calls. Called at the end of
// every load, after the SceneDocument has been made.
void release_load_state(Interpreter& interp);

// Starts the stack guard at the caller's frame; the budget follows the process's stack limit.
void start_stack_guard(Interpreter& interp);

// True when evaluation has used up the stack budget below the guard's start.
inline bool stack_exhausted(const Interpreter& interp) {
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return interp.stack_base != nullptr && interp.stack_base > here &&
           static_cast<std::size_t>(interp.stack_base - here) > interp.stack_budget;
}

// The "E_LIMIT" diagnostic of an exhausted stack budget, at `loc` of the current file.
Diagnostic stack_exhausted_error(const Interpreter& interp, Loc loc);

// The "E_LIMIT" diagnostic of the memory ceiling (core/util/memory_budget.hpp), at `loc` of the current file.
// Builds its text with the ceiling lifted, so it can be made when the budget is used up.
Diagnostic memory_limit_error(const Interpreter& interp, Loc loc);

// Fails with memory_limit_error when `bytes` more do not fit under the memory ceiling. Operations that make
// a large result in one go (joined texts, appended lists) ask before they copy anything.
Status check_memory(const Interpreter& interp, std::size_t bytes, Loc loc);

// Fails with "E_LIMIT" when a text of `bytes` would pass kMaxTextBytes, else as check_memory.
Status check_text_size(const Interpreter& interp, std::size_t bytes, Loc loc);

} // namespace quivane::core
