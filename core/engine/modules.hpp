#pragma once
// Imports of names from other documents (run once per load as modules, cached, cycles refused) and the
// style blocks of a document.

#include "core/engine/interpreter.hpp"
#include "core/model/result.hpp"
#include "core/model/value.hpp"
#include "core/parser/ast.hpp"

namespace quivane::core {

// Runs the module on first import, then binds copies of the requested exported values in `scope` as
// read-only names. Diagnostics of the statement itself are at `loc` in the importing document.
Status execute_import(Interpreter& interp, const stmt::Import& statement, const EnvRef& scope, Loc loc);

// Loads the stylesheet of a style block; its rules are scoped to the document that contains the block.
Status execute_style_block(Interpreter& interp, const stmt::Style& statement, Loc loc);

} // namespace quivane::core
