/*
 * Carries out the import statements and style blocks of a document. An import path is resolved
 * against the current file and looked up in the load's module cache; on a miss the module runs in
 * a scope of its own, and its exported values are gathered into an export scope that later imports
 * reuse. The requested names are then copied into the importing scope. Running a module
 * temporarily switches the interpreter's current file and puts the path on the import stack, which
 * is how cycles are found. Style blocks add to the interpreter's shared rule list.
 */
#include "core/engine/modules.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/assets/resource_store.hpp"
#include "core/engine/argument_checks.hpp"
#include "core/engine/execute.hpp"
#include "core/parser/parser.hpp"
#include "core/style/stylesheet_loader.hpp"
#include "core/util/suggest.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

// Runs the module at `resolved` in a fresh scope without parent and returns its export scope.
Result<EnvRef> run_module(Interpreter& interp, const std::string& resolved, Loc loc) {
    // The path is on the stack while the module's statements run, so an import that leads back to
    // it, directly or through other modules, is refused by execute_import.
    interp.import_stack.insert(resolved);
    QV_TRY_ASSIGN(std::string bytes, read_resource(interp.resources, resolved, interp.current_file, loc));
    if (!util::is_valid_utf8(bytes))
        return runtime_error(interp, "E_IMPORT", "模块不是 UTF-8", loc);
    QV_TRY_ASSIGN(std::vector<Stmt> statements, parse_module_text(bytes, resolved));

    EnvRef module_scope = new_scope();
    // Relative paths and diagnostics go by `current_file`, so it must name the module while its
    // statements run and the importer again afterwards.
    std::string saved = std::exchange(interp.current_file, resolved);
    // The result is held, not returned at once, so that the file and the import stack are restored
    // even when the block fails.
    auto flow = execute_block(interp, statements, module_scope);
    interp.current_file = std::move(saved);
    interp.import_stack.erase(resolved);
    // A return, break or continue at the module's top level only ends the module.
    if (!flow.ok())
        return std::move(flow).error();

    // Exports are collected after the run, so each name gets the value it has when the module
    // ends. An exported statement that was never reached, say after an early return, has no value
    // in the scope and is left out; importing it reports that the module does not export it.
    EnvRef exports = new_scope();
    {
        auto module_env = module_scope->read();
        auto export_env = exports->write();
        for (const Stmt& statement : statements) {
            const std::string* name = nullptr;
            if (const auto* bind = statement.as<stmt::Bind>(); bind && bind->exported)
                name = &bind->name.str();
            if (const auto* function = statement.as<stmt::Function>(); function && function->exported)
                name = &function->name;
            if (!name)
                continue;
            auto found = module_env->values.find(*name);
            if (found != module_env->values.end())
                export_env->values.insert_or_assign(*name, found->second);
        }
    }
    return exports;
}

} // namespace

Status execute_import(Interpreter& interp, const stmt::Import& statement, const EnvRef& scope, Loc loc) {
    std::string resolved = resolve_relative_path(interp.current_file, statement.path);
    // This test cannot be left to the cache: a module enters `modules` only after its run, so a
    // cyclic import would find no entry and run the module again without end.
    if (interp.import_stack.contains(resolved))
        return runtime_error_owned(interp, "E_IMPORT", fmt::format("循环导入：{}", resolved), loc);

    EnvRef exports;
    if (auto cached = interp.modules.find(resolved); cached != interp.modules.end()) {
        exports = cached->second;
    } else {
        QV_TRY_ASSIGN(exports, run_module(interp, resolved, loc));
        // Reached only when the run succeeded, so a failed module leaves no entry.
        interp.modules.emplace(resolved, exports);
    }

    for (const stmt::ImportName& pair : statement.names) {
        // The value is copied out in the inner block so that the borrow of the export scope ends
        // before the importing scope is written.
        std::optional<Value> value;
        std::string hint;
        {
            auto export_env = exports->read();
            auto found = export_env->values.find(pair.name);
            if (found != export_env->values.end()) {
                value = found->second;
            } else {
                std::vector<std::string_view> names;
                for (const auto& entry : export_env->values)
                    names.push_back(entry.first);
                hint = util::unknown_word_hint(pair.name, names);
            }
        }
        if (!value)
            return runtime_error_owned(interp, "E_IMPORT", fmt::format("模块没有导出 {}{}", pair.name, hint),
                                       loc);
        auto env = scope->write();
        // Names are bound one by one: when a later name is unknown, the earlier ones are already
        // bound. An alias that exists in this scope gets the new value.
        env->values.insert_or_assign(pair.alias, std::move(*value));
        // Importing the same alias again must not list it twice.
        if (std::find(env->readonly.begin(), env->readonly.end(), pair.alias) == env->readonly.end())
            env->readonly.push_back(pair.alias);
    }
    return ok_status();
}

Status execute_style_block(Interpreter& interp, const stmt::Style& statement, Loc loc) {
    // Only the rules this block adds are checked. With 12 rules present and 5 added, the check
    // covers indices 12 to 16. This relies on load_stylesheet appending, and the span is made
    // after the load because the vector may have moved.
    const std::size_t loaded = interp.style_rules.size();
    QV_TRY(load_stylesheet(interp.style_rules, interp.resources, statement.text, interp.current_file, loc,
                           std::optional<std::string>(interp.current_file), {}, style_kind_properties));
    return check_style_rule_kinds(std::span<const StyleRule>(interp.style_rules).subspan(loaded));
}

} // namespace quivane::core
