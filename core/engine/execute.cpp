#include "core/engine/execute.hpp"

#include <algorithm>
#include <charconv>
#include <new>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/engine/api_catalog.hpp"
#include "core/engine/evaluate.hpp"
#include "core/engine/modules.hpp"
#include "core/engine/operators.hpp"
#include "core/engine/services.hpp"
#include "core/model/object.hpp"
#include "core/util/suggest.hpp"
#include "core/values/arg_map.hpp"

#define QV_NOINLINE __attribute__((noinline))

namespace quivane::core {

namespace {

constexpr std::string_view kDictKeyRefusal = "字典键必须为字符串 / dictionary keys must be strings";
constexpr std::string_view kLoopLimitMessage = "循环次数超过 10,000";
constexpr std::string_view kReadOnlyMessage = "导入的名字不可赋值";

// Gives a placed instance's scene node a new id; its container holds the same node, so the container's
// entry is renamed with it. Nothing happens for an object without a node.
void rename_placed_instance(const ObjectRef& ref, std::string new_id) {
    auto object = ref->write();
    if (object->node)
        object->node->set_id(std::move(new_id));
}

// Removes the registry entry of an instance that a statement placed without binding it, and the entry of a
// material made for that placement alone. The registry is searched only by ids taken from values that refer
// to the object (anchors and queries made from an instance); when the statement's result and the registry
// are its only holders, no such value exists or can be made, so the entry is never found again. A long run
// of placements then keeps only its scene nodes, not an instance and a material with their arguments each.
void forget_unreachable_instance(Interpreter& interp, Value result) {
    ObjectRef instance = result.as_object();
    result = Value();
    auto forget = [&](ObjectRef& ref) {
        // Held by `ref` and the registry only.
        std::size_t id = ref->read()->id;
        if (ref.use_count() != 2 || interp.referenced_ids.contains(id))
            return false;
        auto found = interp.instances.find(id);
        if (found == interp.instances.end() || found->second != ref)
            return false;
        interp.instances.erase(found);
        return true;
    };
    ObjectRef material;
    {
        auto object = instance->read();
        if (const Value* stored = find_attr(object->args, "__material"); stored && stored->is_object())
            material = stored->as_object();
    }
    if (!forget(instance))
        return;
    instance.reset(); // the instance's arguments release the material
    if (material)
        forget(material);
}

bool has_scene_node(const Value& value) {
    if (!value.is_object())
        return false;
    return value.as_object()->read()->node != nullptr;
}

// The nearest scope (this one or an enclosing one) whose own values hold `name`.
EnvRef holding_scope(const EnvRef& scope, std::string_view name) {
    EnvRef current = scope;
    while (current) {
        EnvRef parent;
        {
            auto env = current->read();
            if (env->values.contains(name))
                return current;
            parent = env->parent;
        }
        current = std::move(parent);
    }
    return nullptr;
}

bool is_readonly_in(const EnvRef& scope, std::string_view name) {
    auto env = scope->read();
    return std::find(env->readonly.begin(), env->readonly.end(), name) != env->readonly.end();
}

// Stores `value` under the key path `keys` of nested dictionaries inside `root`: every level must be a
// dictionary, every key but the last must exist, the last is replaced in place or appended.
Status assign_at_index_path(Interpreter& interp, Value& root, const std::vector<std::string>& keys,
                            Value value, Loc loc) {
    Value* current = &root;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!current->is_dict())
            return runtime_error(interp, "E_TYPE", "索引赋值需要字典", loc);
        if (i + 1 == keys.size()) {
            current->dict_mut().insert_or_assign(keys[i], std::move(value));
            return ok_status();
        }
        if (!current->as_dict().contains(keys[i])) {
            std::vector<std::string_view> present;
            for (const auto& entry : current->as_dict())
                present.push_back(entry.first);
            return runtime_error_owned(
                interp, "E_INDEX",
                fmt::format("不存在字典键 {}{}", keys[i], util::unknown_word_hint(keys[i], present)), loc);
        }
        current = current->dict_mut().find(keys[i]);
    }
    return ok_status();
}

QV_NOINLINE Result<Flow> execute_set_index(Interpreter& interp, const stmt::SetIndex& statement,
                                           const EnvRef& scope, Loc loc) {
    // The target is a plain name followed by one or more indexes.
    std::vector<const Expr*> index_exprs;
    const Expr* root = &statement.target;
    while (const auto* index = root->as<expr::Index>()) {
        index_exprs.push_back(index->index.get());
        root = index->base.get();
    }
    const auto* ref = root->as<expr::Ref>();
    if (index_exprs.empty() || !ref || ref->path.size() != 1)
        return runtime_error(interp, "E_TYPE", "索引赋值需要字典变量", loc);
    std::reverse(index_exprs.begin(), index_exprs.end());

    std::vector<std::string> keys;
    keys.reserve(index_exprs.size());
    for (const Expr* index_expr : index_exprs) {
        QV_TRY_ASSIGN(Value key, evaluate_expression(interp, *index_expr, scope));
        const Value& text = key.follow_measured();
        if (!text.is_text())
            return runtime_error(interp, "E_TYPE", kDictKeyRefusal, index_expr->loc);
        keys.push_back(text.as_text().text);
    }
    QV_TRY_ASSIGN(Value value, evaluate_expression(interp, statement.value, scope));

    const std::string& name = ref->path.front();
    EnvRef holder = holding_scope(scope, name);
    if (!holder)
        return runtime_error_owned(interp, "E_NAME", fmt::format("未知名称 {}", name), loc);

    if (is_readonly_in(holder, name)) {
        // The assignment will be refused; the dictionary checks still come first.
        Value copy = *lookup_in_scope(holder, name);
        QV_TRY(assign_at_index_path(interp, copy, keys, std::move(value), loc));
        return runtime_error(interp, "E_BINDING", kReadOnlyMessage, loc);
    }
    // Taking the value out of its scope while it changes spares a copy of the whole dictionary per
    // assignment; it goes back whether or not the change succeeded (a failure leaves it unchanged).
    Value root_value;
    {
        auto env = holder->write();
        root_value = std::move(env->values.find(name)->second);
    }
    Status changed = assign_at_index_path(interp, root_value, keys, std::move(value), loc);
    holder->write()->values.find(name)->second = std::move(root_value);
    if (!changed.ok())
        return std::move(changed).error();
    return Flow::normal();
}

// A statement that is only an expression must be a method call on a container (add or fuse) or any method
// call on a plot.
bool is_accepted_expression_statement(const Expr& expression, const EnvRef& scope) {
    const auto* call = expression.as<expr::Call>();
    if (!call || call->path.size() != 2)
        return false;
    if (call->path[1] == "add" || call->path[1] == "fuse")
        return true;
    std::optional<Value> receiver = lookup_in_scope(scope, call->path[0]);
    return receiver && receiver->is_object() && receiver->as_object()->read()->kind == "plot";
}

} // namespace

std::string expression_statement_refusal(const Expr& expression, util::MessageLanguage language) {
    const bool english = language == util::MessageLanguage::English;
    std::string text = english ? "A statement on its own may only call add/fuse of a container or a layer or "
                                 "decoration method of a plot (such as p.line(...), p.legend(...))"
                               : "独立语句只能调用容器的 add/fuse 或图表的图层与装饰方法（如 p.line(...)、"
                                 "p.legend(...)）";
    // What follows the rule: for a method call whose name is near add or fuse (`c.ad(...)`): that name; for
    // a constructor whose result is dropped (`canvas(...)`, `rect(...)`): that the result needs a name to be
    // used; for any other call (`f(c, 3)`, `x.other(2)`): that assigning it keeps the call, as
    // `_ = f(...)`. Nothing for statements that call nothing.
    const auto* call = expression.as<expr::Call>();
    if (!call)
        return text;
    if (call->path.size() == 2) {
        static constexpr std::string_view kStatementMethods[] = {"add", "fuse"};
        std::string near =
            util::suggestion_text(util::nearest_name(call->path[1], kStatementMethods), language);
        if (!near.empty())
            return text + near;
    }
    std::string callee;
    for (const std::string& piece : call->path) {
        if (!callee.empty())
            callee += '.';
        callee += piece;
    }
    if (call->path.size() == 1 && find_api_signature(callee) != nullptr) {
        const std::string_view name = callee == "canvas" ? "c" : "x";
        if (english)
            return text +
                   fmt::format("; the result of {0}(...) needs a name to be used, such as {1} = {0}(...)",
                               callee, name);
        return text +
               fmt::format("；{0}(...) 的结果需要绑定到名字才能使用，例如 {1} = {0}(...)", callee, name);
    }
    if (english)
        return text + fmt::format("; to call it, assign its result to a name, such as _ = {}(...)", callee);
    return text + fmt::format("；要调用它，请把结果赋给名字，例如 _ = {}(...)", callee);
}

namespace {

QV_NOINLINE Result<Flow> execute_expression_statement(Interpreter& interp, const stmt::Expr& statement,
                                                      const EnvRef& scope, Loc loc) {
    if (!is_accepted_expression_statement(statement.expression, scope))
        return runtime_error_owned(interp, "E_STATEMENT", expression_statement_refusal(statement.expression),
                                   loc);
    QV_TRY_ASSIGN(Value result, evaluate_expression(interp, statement.expression, scope));
    if (result.is_object() && result.as_object()->read()->kind == "instance") {
        ++interp.anonymous_ids;
        // "@" and the count, written without a format call: one per placing statement.
        char id[24] = {'@'};
        char* end = std::to_chars(id + 1, id + sizeof id, interp.anonymous_ids).ptr;
        rename_placed_instance(result.as_object(), std::string(id, static_cast<std::size_t>(end - id)));
        forget_unreachable_instance(interp, std::move(result));
    }
    return Flow::normal();
}

// The refusal of a condition of `if` or `while` that is no boolean, with what it was.
std::string condition_refusal(const Value& condition) {
    return fmt::format("条件必须为布尔值，收到{}", describe_given_value(condition));
}

// Runs a loop body in a fresh child scope with the given bindings; the caller reads the flow.
Result<Flow> run_loop_body(Interpreter& interp, const std::vector<Stmt>& body, const EnvRef& scope,
                           LoopBindings bindings) {
    EnvRef child = new_child_scope(scope);
    if (!bindings.empty()) {
        auto env = child->write();
        for (auto& [name, value] : bindings)
            env->values.insert_or_assign(std::move(name), std::move(value));
    }
    return execute_block(interp, body, child);
}

QV_NOINLINE Result<Flow> execute_if(Interpreter& interp, const stmt::If& statement, const EnvRef& scope) {
    const std::vector<Stmt>* chosen = &statement.else_body;
    for (const IfBranch& branch : statement.branches) {
        QV_TRY_ASSIGN(Value condition, evaluate_expression(interp, branch.condition, scope));
        if (!condition.is_bool())
            return runtime_error_owned(interp, "E_TYPE", condition_refusal(condition), branch.condition.loc);
        if (condition.as_bool()) {
            chosen = &branch.body;
            break;
        }
    }
    return execute_block(interp, *chosen, new_child_scope(scope));
}

QV_NOINLINE Result<Flow> execute_for(Interpreter& interp, const stmt::For& statement, const EnvRef& scope,
                                     Loc loc) {
    QV_TRY_ASSIGN(Value iterable, evaluate_expression(interp, statement.iterable, scope));
    QV_TRY_ASSIGN(List items, iterable_items(interp, iterable, statement.iterable.loc));
    for (const Value& item : items) {
        QV_TRY_ASSIGN(LoopBindings bindings, unpack_loop_target(interp, statement.pattern, item, loc));
        QV_TRY_ASSIGN(Flow flow, run_loop_body(interp, statement.body, scope, std::move(bindings)));
        if (flow.kind == Flow::Kind::Return)
            return flow;
        if (flow.kind == Flow::Kind::Break)
            break;
    }
    return Flow::normal();
}

QV_NOINLINE Result<Flow> execute_while(Interpreter& interp, const stmt::While& statement, const EnvRef& scope,
                                       Loc loc) {
    std::uint64_t allowance = kMaxLoopIterations;
    while (true) {
        QV_TRY_ASSIGN(Value condition, evaluate_expression(interp, statement.condition, scope));
        if (!condition.is_bool())
            return runtime_error_owned(interp, "E_TYPE", condition_refusal(condition),
                                       statement.condition.loc);
        if (!condition.as_bool())
            break;
        if (allowance == 0)
            return runtime_error(interp, "E_LIMIT", kLoopLimitMessage, loc);
        --allowance;
        QV_TRY_ASSIGN(Flow flow, run_loop_body(interp, statement.body, scope, {}));
        if (flow.kind == Flow::Kind::Return)
            return flow;
        if (flow.kind == Flow::Kind::Break)
            break;
    }
    return Flow::normal();
}

QV_NOINLINE Result<Flow> execute_return(Interpreter& interp, const stmt::Return& statement,
                                        const EnvRef& scope) {
    QV_TRY_ASSIGN(Value value, evaluate_expression(interp, statement.value, scope));
    return Flow{Flow::Kind::Return, std::move(value)};
}

QV_NOINLINE Result<Flow> execute_bind(Interpreter& interp, const stmt::Bind& statement, const EnvRef& scope,
                                      Loc loc) {
    QV_TRY(evaluate_and_bind(interp, statement.name, statement.value, scope, loc));
    return Flow::normal();
}

// Every statement of a block, the top level's included, costs one step of the bound and looks at the flag
// of a load that is no longer wanted (an editor's evaluation of a text replaced meanwhile), so that a long
// run of heavy statements ends at the next one.
bool must_stop(Interpreter& interp) {
    return ++interp.steps > interp.max_steps ||
           (interp.cancelled != nullptr && interp.cancelled->load(std::memory_order_relaxed));
}

QV_NOINLINE Diagnostic stop_error(const Interpreter& interp, Loc loc) {
    if (interp.steps > interp.max_steps)
        return step_limit_error(interp, "执行步骤超过 1,000,000", loc);
    return runtime_error(interp, "E_LIMIT", "加载已取消", loc);
}

} // namespace

Result<Flow> execute_block(Interpreter& interp, const std::vector<Stmt>& statements, const EnvRef& scope) {
    hoist_function_definitions(interp, statements, scope);
    for (const Stmt& statement : statements) {
        if (must_stop(interp))
            return stop_error(interp, statement.loc);
        QV_TRY_ASSIGN(Flow flow, execute_statement(interp, statement, scope));
        if (!flow.is_normal())
            return flow;
    }
    return Flow::normal();
}

Result<Flow> execute_block_once(Interpreter& interp, std::vector<Stmt>& statements, const EnvRef& scope) {
    hoist_function_definitions(interp, statements, scope);
    for (Stmt& statement : statements) {
        if (must_stop(interp))
            return stop_error(interp, statement.loc);
        QV_TRY_ASSIGN(Flow flow, execute_statement(interp, statement, scope));
        if (!flow.is_normal())
            return flow;
        // Freed here; what stays in the list is an empty shell.
        Stmt spent = std::move(statement);
    }
    return Flow::normal();
}

namespace {

Result<Flow> run_statement(Interpreter& interp, const Stmt& statement, const EnvRef& scope) {
    const Loc loc = statement.loc;
    switch (statement.kind.index()) {
    case 0:
        return execute_bind(interp, *statement.as<stmt::Bind>(), scope, loc);
    case 1:
        return execute_set_index(interp, *statement.as<stmt::SetIndex>(), scope, loc);
    case 2:
        return execute_expression_statement(interp, *statement.as<stmt::Expr>(), scope, loc);
    case 3:
        QV_TRY(execute_style_block(interp, *statement.as<stmt::Style>(), loc));
        return Flow::normal();
    case 4:
        QV_TRY(execute_import(interp, *statement.as<stmt::Import>(), scope, loc));
        return Flow::normal();
    case 5:
        return Flow::normal(); // hoisted by the enclosing block
    case 6:
        return execute_if(interp, *statement.as<stmt::If>(), scope);
    case 7:
        return execute_for(interp, *statement.as<stmt::For>(), scope, loc);
    case 8:
        return execute_while(interp, *statement.as<stmt::While>(), scope, loc);
    case 9:
        return execute_return(interp, *statement.as<stmt::Return>(), scope);
    case 10:
        return Flow{Flow::Kind::Break, {}};
    default:
        return Flow{Flow::Kind::Continue, {}};
    }
}

} // namespace

Result<Flow> execute_statement(Interpreter& interp, const Stmt& statement, const EnvRef& scope) {
    if (stack_exhausted(interp))
        return stack_exhausted_error(interp, statement.loc);
    // An allocation past the memory ceiling throws std::bad_alloc wherever it happens; the innermost
    // statement reports it, after unwinding has released what the statement had built.
    try {
        return run_statement(interp, statement, scope);
    } catch (const std::bad_alloc&) {
        return memory_limit_error(interp, statement.loc);
    }
}

void hoist_function_definitions(Interpreter& interp, const std::vector<Stmt>& statements,
                                const EnvRef& scope) {
    for (const Stmt& statement : statements) {
        const auto* function = statement.as<stmt::Function>();
        if (!function)
            continue;
        // One entry per scope is enough to clear it at the end of the load.
        if (interp.function_scopes.empty() || interp.function_scopes.back().lock() != scope)
            interp.function_scopes.push_back(scope);
        Value value =
            Value::function(FunctionValue{function->params, function->body, scope, interp.current_file});
        scope->write()->values.insert_or_assign(function->name, std::move(value));
    }
}

Status evaluate_and_bind(Interpreter& interp, const std::string& name, const Expr& expression,
                         const EnvRef& scope, Loc loc) {
    QV_TRY_ASSIGN(Value value, evaluate_assigned_value(interp, name, expression, scope));
    return bind_name(interp, name, std::move(value), scope, loc);
}

Status bind_name(Interpreter& interp, const std::string& name, Value value, const EnvRef& scope, Loc loc) {
    // A predefined word assigned in a block is gone after it, and a read there finds the word again: kept
    // so that a member read of that word can say why (see evaluate_ref); so is where any name was first
    // assigned in a block, for the message of a read after it.
    if (scope->read()->parent != nullptr) {
        if (is_predefined_text_word(name))
            interp.block_assigned_words.insert(name);
        if (!interp.block_assigned_names.contains(name))
            interp.block_assigned_names.emplace(name, std::pair<std::string, Loc>(interp.current_file, loc));
    }
    if (has_scene_node(value)) {
        std::uint64_t count = ++interp.bound_names[name];
        std::string new_id = count == 1 ? name : fmt::format("{}#{}", name, count);
        rename_placed_instance(value.as_object(), std::move(new_id));
    }
    if (!assign_in_scope(scope, name, std::move(value)))
        return runtime_error(interp, "E_BINDING", kReadOnlyMessage, loc);
    return ok_status();
}

Result<List> iterable_items(Interpreter& interp, const Value& value, Loc loc) {
    List items;
    switch (value.kind()) {
    case ValueKind::List:
        items = value.as_list();
        break;
    case ValueKind::Dict:
        items.reserve(value.as_dict().size());
        for (const auto& entry : value.as_dict())
            items.push_back(Value::text(entry.first));
        break;
    case ValueKind::Geometry: {
        QV_TRY_ASSIGN(items, interp.services.geometry_collection_items(interp, value, loc));
        break;
    }
    default:
        return runtime_error_owned(
            interp, "E_TYPE",
            fmt::format("需要列表、字典或几何集合 / expected iterable：收到{}", describe_given_value(value)),
            loc);
    }
    if (items.size() > kMaxLoopIterations)
        return runtime_error(interp, "E_LIMIT", kLoopLimitMessage, loc);
    return items;
}

Result<LoopBindings> unpack_loop_target(Interpreter& interp, const Pattern& pattern, const Value& item,
                                        Loc loc) {
    LoopBindings out;
    if (const auto* name = pattern.as<pattern::Name>()) {
        if (name->name != "_")
            out.emplace_back(name->name, item);
        return out;
    }
    const auto& tuple = *pattern.as<pattern::Tuple>();
    if (!item.is_list())
        return runtime_error_owned(
            interp, "E_TYPE", fmt::format("循环解包需要列表或元组，收到{}", describe_given_value(item)), loc);
    const List& elements = item.as_list();
    if (elements.size() != tuple.items.size())
        return runtime_error_owned(
            interp, "E_ARG",
            fmt::format("循环解包数量不匹配：{} 个名字，元素有 {} 项", tuple.items.size(), elements.size()),
            loc);
    for (std::size_t i = 0; i < elements.size(); ++i) {
        QV_TRY_ASSIGN(LoopBindings inner, unpack_loop_target(interp, tuple.items[i], elements[i], loc));
        for (auto& binding : inner)
            out.push_back(std::move(binding));
    }
    return out;
}

List pair_with_positions(List items, double start) {
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i] = Value::list(List{Value::number(start + static_cast<double>(i)), std::move(items[i])});
    return items;
}

} // namespace quivane::core
