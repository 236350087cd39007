#include "language/analysis/static_checks.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/color/color.hpp"
#include "core/color/color_editor.hpp"
#include "core/engine/api_catalog.hpp"
#include "core/engine/argument_checks.hpp"
#include "core/engine/binding.hpp"
#include "core/engine/builtins.hpp"
#include "core/engine/evaluate.hpp"
#include "core/engine/execute.hpp"
#include "core/migration/arrow_migration.hpp"
#include "core/parser/statement_parts.hpp"
#include "core/style/style_values.hpp"
#include "core/util/regex.hpp"
#include "core/util/suggest.hpp"
#include "language/analysis/catalog_lookups.hpp"
#include "language/analysis/document_index.hpp"
#include "language/analysis/highlight_tokens.hpp"
#include "language/analysis/static_diagnostic.hpp"

namespace quivane::language {

namespace {

using core::Expr;
using core::Stmt;
namespace expr = core::expr;
namespace stmt = core::stmt;

// Catalog names, predefined variables, "null" and "self": the same for every document, built once. A
// document with many unknown names looks each up here too.
const NameTable<NoValue>& builtin_names() {
    static const std::set<std::string, std::less<>> names = [] {
        std::set<std::string, std::less<>> set{"null", "self"};
        for (const auto& entry : catalog_api_entries())
            if (entry.is_object())
                if (auto it = entry.find("name"); it != entry.end() && it->is_string())
                    set.insert(it->get<std::string>());
        for (const auto& variable : core::predefined_variables())
            if (variable.is_object())
                if (auto it = variable.find("name"); it != variable.end() && it->is_string())
                    set.insert(it->get<std::string>());
        return set;
    }();
    static const NameTable<NoValue> table = [] {
        NameTable<NoValue> t;
        t.reserve(names.size());
        for (const std::string& name : names)
            t.try_emplace(name);
        return t;
    }();
    return table;
}

// Argument names that the language no longer accepts, with their successors.
constexpr std::pair<std::string_view, std::string_view> kParameterMigrations[] = {
    {"font", "font_family"},  {"width", "size"},
    {"height", "size"},       {"weight", "font_weight"},
    {"italic", "font_style"}, {"stroke", "border_color"},
    {"classes", "class"},     {"stroke_width", "border_width"},
};

std::optional<std::string_view> migrated_parameter(std::string_view name) {
    for (const auto& [old_name, new_name] : kParameterMigrations)
        if (old_name == name)
            return new_name;
    return std::nullopt;
}

// The first geometry method of the catalog whose name ends in ".m", for each method name m.
const std::map<std::string, std::string, std::less<>>& geometry_methods() {
    static const std::map<std::string, std::string, std::less<>> methods = [] {
        std::map<std::string, std::string, std::less<>> map;
        for (const auto& entry : catalog_api_entries()) {
            if (!entry.is_object())
                continue;
            auto flag = entry.find("geometryMethod");
            auto name = entry.find("name");
            if (flag == entry.end() || !flag->is_boolean() || !flag->get<bool>() || name == entry.end() ||
                !name->is_string())
                continue;
            const std::string& full = name->get_ref<const std::string&>();
            std::size_t dot = full.rfind('.');
            map.emplace(dot == std::string::npos ? full : full.substr(dot + 1), full);
        }
        return map;
    }();
    return methods;
}

std::string catalog_call_name(const core::NamePath& path, const SymbolTypeMap& types) {
    const std::string& method = path.back();
    if (path.size() == 1)
        return method;
    if (const std::string_view* found = types.find(path.front())) {
        const std::string_view type = *found;
        if (type == "plot" || type == "polar_plot" || type == "radar_plot")
            return "plot." + method;
        if (type == "dict" || type == "cmap")
            return std::string(type) + "." + method;
        if (type == "table")
            return "dict." + method;
        if (type == "instance" && (method == "data" || method == "axis"))
            return "instance." + method;
    }
    const auto& methods = geometry_methods();
    if (auto it = methods.find(method); it != methods.end())
        return it->second;
    return method;
}

// The allowed texts of a parameter; none when its "values" is not an array.
std::optional<std::vector<std::string>> allowed_values(const nlohmann::json* parameter) {
    if (!parameter || !parameter->is_object())
        return std::nullopt;
    auto it = parameter->find("values");
    if (it == parameter->end() || !it->is_array())
        return std::nullopt;
    return json_string_items(*it);
}

std::string join_values(const std::vector<std::string>& values) {
    std::string joined;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            joined += " / ";
        joined += values[i];
    }
    return joined;
}

// What the checks read of one parameter of a catalog entry: views of the catalog's own texts (empty where
// the parameter has none), taken once per walk rather than searched for at every argument.
struct ParameterFacts {
    std::string_view name;
    std::string_view type;
    std::string_view unit;
    std::optional<std::vector<std::string>> values; // allowed_values, when they are all a call takes
};

// What the checks read of one catalog entry.
struct EntryFacts {
    bool has_parameters = false; // whether "parameters" is an array
    std::vector<ParameterFacts> parameters;
    std::vector<std::string> positional;              // the positional names in order
    std::optional<std::vector<std::string>> required; // none when "required" is not an array

    // The first parameter of that name, as find_parameter_by_name finds it.
    const ParameterFacts* find(std::string_view name) const {
        for (const ParameterFacts& p : parameters)
            if (p.name == name)
                return &p;
        return nullptr;
    }
};

std::string_view text_view(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                                 : std::string_view();
}

EntryFacts entry_facts(const nlohmann::json& entry) {
    EntryFacts facts;
    const std::string_view entry_name = text_view(entry, "name");
    if (auto it = entry.find("parameters"); it != entry.end() && it->is_array()) {
        facts.has_parameters = true;
        for (const auto& p : *it) {
            if (!p.is_object())
                continue;
            auto name = p.find("name");
            if (name == p.end() || !name->is_string())
                continue;
            // The words listed for an option that the plot judges (how a polar layer joins its points,
            // which a cartesian plot leaves alone) are no list of what the call takes: running decides.
            const std::string& parameter = name->get_ref<const std::string&>();
            facts.parameters.push_back(
                {parameter, text_view(p, "type"), text_view(p, "unit"),
                 core::listed_words_close_option(entry_name, parameter) ? allowed_values(&p) : std::nullopt});
        }
    }
    if (auto it = entry.find("positional"); it != entry.end())
        facts.positional = json_string_items(*it);
    if (auto it = entry.find("required"); it != entry.end() && it->is_array())
        facts.required = json_string_items(*it);
    return facts;
}

bool is_angle_value(const Expr& value) {
    if (const auto* number = value.as<expr::Number>())
        return number->unit.str() == "deg" || number->unit.str() == "rad";
    if (const auto* list = value.as<expr::List>())
        return std::any_of(list->items.begin(), list->items.end(),
                           [](const Expr& e) { return is_angle_value(e); });
    if (const auto* numbers = value.as<expr::NumberList>())
        for (std::size_t i = 0; i < numbers->size(); ++i)
            if (numbers->unit(i).str() == "deg" || numbers->unit(i).str() == "rad")
                return true;
    return false;
}

bool all_signed_number_args(const std::vector<core::CallArg>& args) {
    for (const auto& arg : args) {
        const Expr* value = &arg.value;
        while (const auto* unary = value->as<expr::Unary>()) {
            if (unary->op.str() != "+" && unary->op.str() != "-")
                return false;
            value = unary->operand.get();
        }
        if (!value->is<expr::Number>())
            return false;
    }
    return true;
}

bool is_number_or_bool(const Expr& e) {
    return e.is<expr::Number>() || e.is<expr::Bool>();
}

bool is_plot_type(std::string_view type) {
    return type == "plot" || type == "polar_plot" || type == "radar_plot";
}

// The types whose values are objects: what the canvas, the materials, placing and the plots make.
bool is_object_type(std::string_view type) {
    static constexpr std::string_view kObjects[] = {
        "canvas",  "image",    "text", "rect",   "ellipse", "line", "group", "path",
        "polygon", "polyline", "arc",  "sector", "star",    "ring", "box",   "instance"};
    return is_plot_type(type) ||
           std::find(std::begin(kObjects), std::end(kObjects), type) != std::end(kObjects);
}

class StaticWalk {
public:
    StaticWalk(ProblemList& diagnostics, const StaticCheckInput& input)
        : diagnostics_(diagnostics), in_(input) {}

    void statements(const std::vector<Stmt>& list) {
        for (const Stmt& s : list)
            statement(s);
    }

    // Left-associative chains nest in their first operand without parser depth, so they are followed with
    // a loop: the innermost operand first, then each link's own part outwards, which is source order.
    // The links are kept on one stack for the whole walk (each expression's above those of the ones it
    // is inside): a vector of its own per expression cost an allocation for every binary operation.
    void expression(const Expr& e) {
        const std::size_t first = links_.size();
        const Expr* bottom = &e;
        while (const Expr* base = core::chain_base(*bottom)) {
            links_.push_back(bottom);
            bottom = base;
        }
        leaf(*bottom);
        for (std::size_t i = links_.size(); i-- > first;)
            after_base(*links_[i]);
        links_.resize(first);
    }

private:
    void statement(const Stmt& s) {
        if (const auto* e = s.as<stmt::Expr>()) {
            refused_statement(e->expression, s.loc.offset);
            expression(e->expression);
            refused_statement_call_ = nullptr;
        } else if (const auto* style = s.as<stmt::Style>()) {
            core::Status checked =
                core::check_stylesheet_text(style->text, "", s.loc, language(), core::style_kind_properties);
            if (!checked.ok()) {
                const core::Diagnostic& d = checked.error();
                std::size_t size = in_.text.size();
                std::size_t from = std::min<std::size_t>(size, d.loc.offset);
                std::size_t to = std::min<std::size_t>(size, std::size_t{d.loc.offset} + 1);
                if (full())
                    ++left_out_;
                else
                    diagnostics_.push_back(problem_record(d.code, from, to, d.message));
            }
        } else if (const auto* import = s.as<stmt::Import>()) {
            // At the path as written when it stands on the statement's line, else at the statement.
            std::size_t at = s.loc.offset;
            std::size_t found = in_.text.find(import->path, at);
            std::size_t line_end = in_.text.find('\n', at);
            if (found != std::string_view::npos && found < line_end)
                missing_file(import->path, found, found + import->path.size());
            else
                missing_file(import->path, at, at + 6);
        } else {
            core::for_each_statement_part(
                s, [this](const Expr& e) { expression(e); },
                [this](const std::vector<Stmt>& body) { statements(body); });
        }
    }

    // Running the document fails where it reads a file that cannot be read: the same code and message.
    void missing_file(const std::string& written, std::size_t from, std::size_t to) {
        if (!in_.missing_file)
            return;
        if (auto path = in_.missing_file(written))
            push(from, to, "E_ASSET", (in_.english ? "Cannot read resource: " : "无法读取资源：") + *path);
    }

    void leaf(const Expr& e) {
        if (const auto* ref = e.as<expr::Ref>()) {
            const std::string& first = ref->path.front();
            if (!in_.defined.contains(first)) {
                // A broken document may hold hundreds of thousands of these: past the limit each is only
                // counted, its message never made.
                if (full())
                    ++left_out_;
                else
                    push(e.loc.offset, e.loc.offset + first.size(), "E_NAME",
                         std::string(in_.english ? "Unknown name " : "未定义名称 ") + first);
            }
        } else if (const auto* list = e.as<expr::List>()) {
            for (const Expr& item : list->items)
                expression(item);
        } else if (const auto* dict = e.as<expr::Dict>()) {
            for (const auto& entry : dict->entries) {
                expression(entry.key);
                expression(entry.value);
            }
        } else if (const auto* call = e.as<expr::Call>()) {
            call_checks(call->path, call->args, e.loc.offset, &e);
        } else if (const auto* unary = e.as<expr::Unary>()) {
            expression(*unary->operand);
        }
    }

    void after_base(const Expr& e) {
        if (const auto* binary = e.as<expr::Binary>()) {
            expression(*binary->right);
        } else if (const auto* index = e.as<expr::Index>()) {
            expression(*index->index);
        } else if (const auto* method = e.as<expr::Method>()) {
            // Resolved in the catalog like a method of an untyped value; "self" is always defined.
            call_checks({"self", method->name}, method->args, e.loc.offset, nullptr);
        }
    }

    void call_checks(const core::NamePath& path, const std::vector<core::CallArg>& args, std::size_t o,
                     const Expr* call) {
        const std::string& first = path.front();
        if (path.size() == 1 && first == "arrow" && !in_.defined.contains("arrow")) {
            if (!migrations_)
                migrations_ = core::find_arrow_migrations(in_.text);
            auto edit = std::find_if(migrations_->begin(), migrations_->end(),
                                     [&](const core::MigrationEdit& m) { return m.start == o; });
            std::string message = in_.english ? "arrow has been removed; use line(..., end_head=head(...))"
                                              : "arrow 已移除，使用 line(..., end_head=head(...))";
            if (edit != migrations_->end())
                push(edit->start, edit->end, "E_API_MIGRATION", std::move(message), edit->text);
            else
                push(o, o + 5, "E_API_MIGRATION", std::move(message));
        } else if (!in_.defined.contains(first)) {
            // The code running gives the same mistake, whether or not it gets that far: a single name that
            // nothing defines is an unknown constructor (with the built-in nearest to it, in running's
            // words), a method of an unbound receiver a call it refuses, a longer path an unknown name.
            if (full())
                ++left_out_;
            else if (path.size() == 1)
                push(o, o + first.size(), "E_CALL", core::unknown_builtin_message(first, language()));
            else
                push(o, o + first.size(), path.size() == 2 ? "E_CALL" : "E_NAME",
                     std::string(in_.english ? "Unknown callable " : "未定义调用 ") + first);
        } else if (path.size() == 2) {
            if (call == nullptr || call != refused_statement_call_)
                method_check(path, o);
        } else if (path.size() == 1) {
            user_function_check(first, args, o);
        }
        argument_checks(path, args, o, call);
        for (const auto& arg : args)
            expression(arg.value);
    }

    // A statement that calls a method other than add or fuse on an object that is no plot: running refuses
    // the statement itself before it calls anything, and that refusal, at the statement, is the one record
    // of the mistake (the method's own check then stays silent).
    void refused_statement(const Expr& e, std::size_t o) {
        const auto* call = e.as<expr::Call>();
        if (call == nullptr || call->path.size() != 2)
            return;
        const std::string& receiver = call->path[0];
        const std::string& method = call->path[1];
        if (!in_.defined.contains(receiver))
            return;
        const std::string_view* type = types().find(receiver);
        if (type == nullptr || !is_object_type(*type) || is_plot_type(*type) || method == "add" ||
            method == "fuse")
            return;
        push(o, record_end(o), "E_STATEMENT", core::expression_statement_refusal(e, language()));
        refused_statement_call_ = &e;
    }

    // A method of a variable whose value is an object of a built-in type (a canvas, a material, a placed
    // instance, a plot): objects have add, fuse, data and axis, plots their own methods too.
    void method_check(const core::NamePath& path, std::size_t o) {
        const std::string_view* type = types().find(path[0]);
        if (type == nullptr || !is_object_type(*type))
            return;
        const std::string& method = path[1];
        if (method == "add" || method == "fuse" || method == "data" || method == "axis")
            return;
        if (is_plot_type(*type) && find_api_entry("plot." + method) != nullptr)
            return;
        std::size_t from = o + path[0].size() + 1;
        if (in_.text.substr(std::min(from, in_.text.size()), method.size()) != method)
            from = o; // "c . m": the call's start
        if (is_plot_type(*type)) {
            // Running refuses it as a constructor of the catalog that does not exist, at the call's start:
            // the record covers the receiver and the method.
            push(o, std::max(from + method.size(), record_end(o)), "E_CALL",
                 core::unknown_builtin_message("plot." + method, in_.english
                                                                     ? util::MessageLanguage::English
                                                                     : util::MessageLanguage::Chinese));
            return;
        }
        push(from, from + method.size(), "E_NAME",
             (in_.english ? "Object has no method " : "对象没有方法 ") + method);
    }

    // A call of one of the document's own functions with more positional arguments than it has parameters.
    // Only a name that the document defines once, as a function, is followed.
    void user_function_check(const std::string& name, const std::vector<core::CallArg>& args, std::size_t o) {
        if (!in_.index || !in_.defined.binds(name))
            return;
        if (!functions_) {
            functions_.emplace();
            const DocumentIndex& index = in_.index();
            functions_->reserve(index.symbols.size());
            for (const SymbolEntry& e : index.symbols) {
                auto [count, added] = functions_->try_emplace(e.name);
                if (added && e.kind == SymbolKind::Function)
                    *count = e.params.size();
                else
                    *count = std::nullopt;
            }
        }
        const std::optional<std::size_t>* count = functions_->find(name);
        if (count == nullptr || !*count)
            return;
        std::size_t positional = static_cast<std::size_t>(
            std::count_if(args.begin(), args.end(), [](const core::CallArg& a) { return !a.name; }));
        if (positional > **count)
            push(o, o + name.size(), "E_ARG", in_.english ? "Too many positional arguments" : "位置参数过多");
    }

    // The catalog's required arguments of a built-in call: one of each set of alternatives ("a / b") must
    // be given by name or filled by a positional argument.
    // True when one is missing (and reported).
    bool required_check(const std::string& name, const EntryFacts& entry,
                        const std::vector<core::CallArg>& args, std::size_t o) {
        if (!entry.required)
            return false;
        // Positional arguments fill the catalog's positional names in order.
        const std::vector<std::string>& order = entry.positional;
        std::vector<std::string_view> given;
        given.reserve(args.size());
        std::size_t filled = 0;
        for (const auto& arg : args) {
            if (arg.name)
                given.push_back(*arg.name);
            else if (filled < order.size())
                given.push_back(order[filled++]);
        }
        for (const std::string& text : *entry.required) {
            if (!core::required_entry_given(text, [&](std::string_view name) {
                    return std::find(given.begin(), given.end(), name) != given.end();
                })) {
                push(o, o + name.size(), "E_ARG", (in_.english ? "Missing argument " : "缺少参数 ") + text);
                return true; // running stops at the first one
            }
        }
        return false;
    }

    // A call of a built-in that refuses positional arguments beyond its catalog's: running refuses the
    // call at the first one too many. Only the calls that running counts are judged: plain names without a
    // handler of their own, methods of a plot, a dictionary or a colormap, and add and fuse.
    bool too_many_positional(const core::NamePath& path, const std::string& name,
                             const std::vector<core::CallArg>& args) {
        bool counted = path.size() == 1 ? core::checks_positional_count(name)
                                        : name.starts_with("plot.") || name.starts_with("dict.") ||
                                              name.starts_with("cmap.") || name == "add" || name == "fuse";
        const core::ApiSignature* signature = counted ? core::find_api_signature(name) : nullptr;
        if (signature == nullptr)
            return false;
        std::size_t limit = core::positional_limit(name, *signature);
        std::size_t seen = 0;
        for (const auto& arg : args) {
            if (arg.name || seen++ < limit)
                continue;
            std::size_t at = arg.value.loc.offset;
            push(at, at + 1, "E_ARG",
                 in_.english ? name + ": too many positional arguments"
                             : core::too_many_positional_message(name));
            return true;
        }
        return false;
    }

    // Whether running binds the arguments at all: it refuses a name given twice, and a positional argument
    // after a named one, before it looks at any value.
    static bool arguments_bind(const std::vector<core::CallArg>& args) {
        bool named_seen = false;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (!args[i].name) {
                if (named_seen)
                    return false;
                continue;
            }
            named_seen = true;
            for (std::size_t k = 0; k < i; ++k)
                if (args[k].name && *args[k].name == *args[i].name)
                    return false;
        }
        return true;
    }

    // Running's kind check of one argument (a number, integer, angle, length or boolean option given a
    // literal of another kind), with its code and message, at the value or at `at` when given; true when it
    // refuses the value (and reported it).
    std::optional<core::Diagnostic> kind_failure(const ParameterFacts* param, std::string_view name,
                                                 const Expr& value, bool plot_family) const {
        // Only these kinds are checked by running; every other type passes whatever the value.
        if (param == nullptr ||
            (param->type != "number" && param->type != "integer" && param->type != "angle" &&
             param->type != "length" && param->type != "boolean"))
            return std::nullopt;
        std::optional<core::Value> literal = core::literal_value(value);
        if (!literal)
            return std::nullopt;
        core::Status kind = core::check_argument_kind("", param->type, name, *literal, plot_family, value.loc,
                                                      in_.english ? util::MessageLanguage::English
                                                                  : util::MessageLanguage::Chinese);
        if (kind.ok())
            return std::nullopt;
        return std::move(kind).error();
    }

    // The first character inside the quotes of a string literal written at `at`.
    static std::size_t literal_start(const expr::String& string, std::size_t at) {
        return at + 1 + (string.raw ? 1 : 0) + (string.interpolated ? 1 : 0);
    }

    // Reports the kind failure of the argument whose value is `value`, at the value (a string literal's
    // first character inside its quotes, where running points) or at `place` when given.
    void kind_refusal(const core::Diagnostic& failure, const Expr& value,
                      std::optional<std::size_t> place = std::nullopt) {
        std::size_t at = value.loc.offset;
        if (const auto* string = value.as<expr::String>())
            at = literal_start(*string, at);
        at = place.value_or(at);
        if (full()) {
            ++left_out_;
            return;
        }
        push(at, record_end(at), failure.code, failure.message);
    }

    // The named arguments of a call that running matches with the catalog, in the order running checks
    // them (by name): the first whose literal value has the wrong kind.
    bool named_kind_refused(const core::NamePath& path, const std::string& name, const EntryFacts& entry,
                            const std::vector<core::CallArg>& args) {
        const bool checked = path.size() == 1
                                 ? core::checks_positional_count(name)
                                 : name.starts_with("plot.") || name.starts_with("dict.") ||
                                       name.starts_with("cmap.") || name == "add" || name == "fuse" ||
                                       name == "instance.data" || name == "instance.axis";
        if (!checked || !entry.has_parameters)
            return false;
        // The anchors of placed instances are not of the plot family, whatever their options.
        const bool plot_family = !name.starts_with("instance.") && core::is_plot_family(name);
        const core::CallArg* first = nullptr;
        std::optional<core::Diagnostic> failure;
        for (const auto& arg : args) {
            if (!arg.name || (first && *first->name <= *arg.name))
                continue;
            if (auto refused = kind_failure(entry.find(*arg.name), *arg.name, arg.value, plot_family)) {
                first = &arg;
                failure = std::move(refused);
            }
        }
        if (!first)
            return false;
        kind_refusal(*failure, first->value);
        return true;
    }

    // The positional arguments of a call whose values running names by the catalog's positional list and
    // holds to their parameters' kinds (the plain built-ins and the methods of dictionaries and colormaps):
    // the first of the wrong kind, in order, up to one whose name is also given by name (which running
    // refuses first). The built-ins that bind their arguments as a whole (dictionaries, colormaps,
    // enumerate) have let go of the places of the arguments by then: their refusal stands at the call.
    bool positional_kind_refused(const core::NamePath& path, const std::string& name, const EntryFacts& entry,
                                 const std::vector<core::CallArg>& args, std::size_t o) {
        static constexpr std::string_view kBoundWhole[] = {"dict", "enumerate", "cmap", "palette",
                                                           "cmap_names"};
        const bool whole = path.size() == 1 ? std::find(std::begin(kBoundWhole), std::end(kBoundWhole),
                                                        name) != std::end(kBoundWhole)
                                            : name.starts_with("dict.") || name.starts_with("cmap.");
        const bool checked = whole || (path.size() == 1 && core::checks_positional_count(name));
        if (!checked || !entry.has_parameters)
            return false;
        const std::vector<std::string>& order = entry.positional;
        std::size_t filled = 0;
        for (const auto& arg : args) {
            if (arg.name)
                continue;
            if (filled >= order.size())
                break;
            const std::string& param = order[filled++];
            if (std::any_of(args.begin(), args.end(),
                            [&](const core::CallArg& a) { return a.name && *a.name == param; }))
                return false;
            if (auto failure =
                    kind_failure(entry.find(param), param, arg.value, core::is_plot_family(name))) {
                kind_refusal(*failure, arg.value, whole ? std::optional<std::size_t>(o) : std::nullopt);
                return true;
            }
        }
        return false;
    }

    // The offset of the argument's name: the last "name =" between the call's start and the value.
    std::size_t name_offset(const std::string& name, std::size_t o, std::size_t v) {
        std::size_t end = std::min(in_.text.size(), v);
        if (end <= o)
            return v;
        auto [it, added] = name_patterns_.try_emplace(name);
        if (added)
            it->second = util::Regex::compile("\\b" + util::regex_escape(name) + "\\s*=");
        if (!it->second)
            return v;
        std::optional<std::size_t> last;
        util::RegexMatches matches(*it->second, in_.text.substr(o, end - o));
        while (auto match = matches.next())
            last = match->begin();
        return last ? o + *last : v;
    }

    void argument_checks(const core::NamePath& path, const std::vector<core::CallArg>& args, std::size_t o,
                         const Expr* call) {
        std::string name = path.size() == 1 ? path.front().str() : catalog_call_name(path, types());
        // A function of the document that takes a built-in's name is called instead of the built-in.
        const bool own = path.size() == 1 && in_.defined.binds(path[0]);
        if (const nlohmann::json* found = own ? nullptr : find_api_entry(name)) {
            const EntryFacts& entry = facts_of(*found);
            // Running the call refuses a renamed or unknown argument, then a missing one, and only then
            // looks at the values: it stops at the first refusal, so nothing after it is reported.
            bool refused = false;
            for (const auto& arg : args)
                if (arg.name)
                    refused = refused_name(name, entry, *arg.name, arg.value, o) || refused;
            if (refused || (arguments_bind(args) && named_kind_refused(path, name, entry, args)) ||
                too_many_positional(path, name, args) ||
                (arguments_bind(args) && positional_kind_refused(path, name, entry, args, o)) ||
                (path.size() == 1 && required_check(path[0], entry, args, o)))
                return;
            for (const auto& arg : args)
                if (arg.name)
                    value_checks(name, entry.find(*arg.name), *arg.name, arg.value);
        }
        bool english = in_.english;
        if (path.size() == 1 && (path[0] == "rgb" || path[0] == "hsv" || path[0] == "oklch") &&
            !types().contains(path[0]) && args.size() >= 3 && all_signed_number_args(args) && call &&
            !core::color_from_constructor_call(*call))
            push(o, o + path[0].size(), "E_COLOR",
                 english
                     ? "Invalid color channels: RGB 0–255, HSV S/V and OKLCH L 0–1, C ≥ 0, alpha 0–1; angle "
                       "units only on hue"
                     : "颜色通道无效：RGB 0–255，HSV S/V 和 OKLCH L 0–1，C ≥ 0，alpha "
                       "0–1；仅色相接受角度单位");
        if (name == "line") {
            auto named = [&](std::string_view wanted) {
                return std::any_of(args.begin(), args.end(),
                                   [&](const core::CallArg& a) { return a.name && *a.name == wanted; });
            };
            if ((named("length") || named("angle")) && (named("dx") || named("dy")))
                push(o, o + 4, "E_ARG",
                     english ? "length/angle and dx/dy are mutually exclusive"
                             : "length/angle 与 dx/dy 互斥");
            if (!named("angle")) {
                for (const auto& arg : args) {
                    const auto* number = arg.value.as<expr::Number>();
                    if (arg.name && *arg.name == "length" && number && number->value == 0.0) {
                        push(o, o + 4, "E_ANCHOR_DIRECTION",
                             english ? "Zero-length line requires an explicit angle"
                                     : "零长度线需要显式 angle");
                        break;
                    }
                }
            }
        }
    }

    // True when the argument's name is refused (renamed or unknown).
    bool refused_name(const std::string& catalog_name, const EntryFacts& entry, const std::string& name,
                      const Expr& value, std::size_t o) {
        std::size_t v = value.loc.offset;
        if (auto successor = migrated_parameter(name)) {
            std::size_t p = full() ? v : name_offset(name, o, v);
            std::string message = name + " → " + std::string(*successor);
            push(p, p + name.size(), "E_API_MIGRATION", std::move(message), std::string(*successor));
            return true;
        }
        if (!entry.find(name)) {
            // The name's offset costs a search of the call's text: found only for a record that is built.
            std::size_t p = full() ? v : name_offset(name, o, v);
            push(p, p + name.size(), "E_ARG", unknown_parameter_text(catalog_name, name));
            return true;
        }
        return false;
    }

    // Running's refusal of an argument name that the built-in does not have, with the nearest parameter
    // as a suggestion (a misspelling); in English the same parts in English words.
    std::string unknown_parameter_text(const std::string& catalog_name, const std::string& name) const {
        const core::ApiSignature* signature = core::find_api_signature(catalog_name);
        if (!in_.english)
            return signature ? core::unknown_parameter_message(catalog_name, *signature, name)
                             : catalog_name + " 不支持参数 " + name;
        std::string text = catalog_name + ": unknown parameter " + name;
        if (auto hint = core::placement_parameter_hint(catalog_name, name, util::MessageLanguage::English))
            return text + *hint;
        if (signature)
            if (auto nearest = core::nearest_parameter(*signature, name))
                text += ", did you mean " + util::quote_word(*nearest) + "?";
        return text;
    }

    // The checks of the value of a parameter the catalog knows.
    void value_checks(const std::string& catalog_name, const ParameterFacts* param,
                      const std::string& full_name, const Expr& value) {
        bool english = in_.english;
        std::size_t v = value.loc.offset;
        // Compared with many words below: as a view, whose size is compared first.
        const std::string_view name = full_name;
        const std::string_view unit = param ? param->unit : std::string_view();
        const std::string_view type = param ? param->type : std::string_view();
        bool length = unit == "geometry" || unit == "pt";
        if (length && is_angle_value(value))
            push(v, v + 1, "E_UNIT",
                 english ? "Expected a length, received an angle" : "需要长度，不能使用角度");
        if (name == "font_family") {
            const auto* list = value.as<expr::List>();
            if (is_number_or_bool(value) || value.is<expr::NumberList>() ||
                (list && std::any_of(list->items.begin(), list->items.end(), is_number_or_bool)))
                push(v, v + 1, "E_TYPE",
                     english ? "Expected a font name or ordered string list"
                             : "font_family 需要字体名称或有序字符串列表");
        }
        if (length && value.is<expr::Bool>())
            push(v, v + 1, "E_TYPE", english ? "Expected a physical length" : "需要物理长度");
        if (name == "size") {
            const auto* list = value.as<expr::List>();
            const auto* numbers = value.as<expr::NumberList>();
            if ((list && list->items.size() != 2) || (numbers && numbers->size() != 2))
                push(v, v + 1, "E_TYPE", "size requires two dimensions");
        }
        if (name == "opacity")
            if (const auto* number = value.as<expr::Number>();
                number && (!number->unit.empty() || number->value < 0.0 || number->value > 1.0))
                push(v, v + 1, "E_VALUE", "opacity: 0–1");
        if (name == "stylesheet")
            if (const auto* string = value.as<expr::String>(); string && !string->interpolated)
                missing_file(string->text, v, v + 1);
        const std::optional<std::vector<std::string>>* values = param ? &param->values : nullptr;
        if (values && !*values)
            values = nullptr;
        // A word that running the call refuses by itself is reported as running reports it (the same code
        // and details) where running points, to the end of the literal or name there (`word_at`): the
        // evaluation's record then replaces this one instead of standing beside it.
        auto refused = [&](std::size_t word_at, std::size_t to, std::string_view word) {
            if (auto refusal = core::refused_word(catalog_name, name, word,
                                                  english ? util::MessageLanguage::English
                                                          : util::MessageLanguage::Chinese))
                push(word_at, record_end(word_at), refusal->code, std::move(refusal->message));
            else if (name == "anchor") // running refuses an anchor only when it places the instance
                push(v, to, "E_LAYOUT", english ? "Unknown anchor" : "未知 anchor");
            else
                push(v, to, "E_VALUE", full_name + ": " + join_values(**values));
        };
        if (const auto* ref = value.as<expr::Ref>(); ref && ref->path.size() == 1 && values) {
            const std::string& x = ref->path.front();
            if (auto t = core::lookup_predefined_variable(x); t && !contains_text(**values, *t))
                if (!types().contains(x))
                    refused(v, v + x.size(), *t);
        }
        if (const auto* string = value.as<expr::String>()) {
            if (type == "color" || type == "paint")
                if (auto color = core::parse_color(string->text); !color.ok())
                    // Running gives the reader's own reason; the English text only names the forms. The
                    // constructors of plots and their parts report it as a plot option, as running does
                    // (their methods as a colour).
                    push(v, v + 1,
                         core::is_plot_family(catalog_name) && !catalog_name.starts_with("plot.") ? "E_PLOT"
                                                                                                  : "E_COLOR",
                         english ? "Invalid color; use HEX, RGB, HSV or OKLCH with valid channels"
                                 : color.error());
            if (values && !contains_text(**values, string->text) && name != "scale" && name != "style")
                refused(literal_start(*string, v), v + 1, string->text);
        }
    }

public:
    std::size_t left_out() const { return left_out_; }

private:
    bool full() const { return diagnostics_.size() >= in_.limit; }

    util::MessageLanguage language() const {
        return in_.english ? util::MessageLanguage::English : util::MessageLanguage::Chinese;
    }

    // Where a record that starts at `at` ends as the evaluation's records end: the end of the token there.
    std::size_t record_end(std::size_t at) {
        if (!facts_)
            facts_ = text_facts(in_.text);
        return record_end_at(*facts_, at);
    }

    // The types of the document's variables, made from its index when a check first needs one: the walk
    // of a document whose calls name no receiver goes on while its index is still being built.
    const SymbolTypeMap& types() {
        if (!types_) {
            types_.emplace();
            if (in_.index)
                *types_ = symbol_types_of(in_.index());
        }
        return *types_;
    }

    const EntryFacts& facts_of(const nlohmann::json& entry) {
        auto [it, added] = entries_.try_emplace(&entry);
        if (added)
            it->second = entry_facts(entry);
        return it->second;
    }

    // Appends the record, or past the limit only counts it.
    void push(std::size_t from, std::size_t to, std::string_view code, std::string message,
              std::optional<std::string> replacement = std::nullopt) {
        if (full()) {
            ++left_out_;
            return;
        }
        // A string value is underlined whole, quotes included, where running points inside it.
        if (from > 0 && (in_.text[from - 1] == '"' || in_.text[from - 1] == '\'')) {
            if (!facts_)
                facts_ = text_facts(in_.text);
            if (auto literal = literal_range_at(*facts_, from)) {
                from = literal->first;
                to = std::max(to, literal->second);
            }
        }
        push_problem(in_.text, diagnostics_, from, to, code, std::move(message), std::move(replacement));
    }

    ProblemList& diagnostics_;
    const StaticCheckInput& in_;
    std::vector<const Expr*> links_;               // of the chains being followed
    const Expr* refused_statement_call_ = nullptr; // the call of a statement refused as a whole
    std::size_t left_out_ = 0;
    std::optional<std::vector<core::MigrationEdit>> migrations_;
    // The parameter count of each name the index defines once as a function (none for any other name).
    std::optional<NameTable<std::optional<std::size_t>>> functions_;
    std::map<std::string, std::optional<util::Regex>> name_patterns_;
    std::shared_ptr<const TextFacts> facts_; // of the text, once a record needs its tokens
    std::optional<SymbolTypeMap> types_;
    // The facts of each catalog entry a call of the document has named.
    std::unordered_map<const nlohmann::json*, EntryFacts> entries_;
};

} // namespace

bool DefinedNameSet::contains(std::string_view name) const {
    const std::size_t hash = NameTable<NoValue>::hash_of(name);
    return own_.find(name, hash) != nullptr || builtin_names().find(name, hash) != nullptr;
}

void prepare_static_checks() {
    (void)builtin_names();
    (void)geometry_methods();
    (void)find_api_entry("canvas");
    (void)core::find_api_signature("canvas");
}

void collect_defined_names(const std::vector<Stmt>& statements, DefinedNameSet& names) {
    for (const Stmt& s : statements) {
        if (const auto* bind = s.as<stmt::Bind>()) {
            names.insert(bind->name.str());
        } else if (const auto* import = s.as<stmt::Import>()) {
            for (const auto& item : import->names)
                names.insert(item.alias.empty() ? item.name : item.alias);
        } else if (const auto* function = s.as<stmt::Function>()) {
            names.insert(function->name);
            for (const auto& param : *function->params)
                names.insert(param.name);
            collect_defined_names(*function->body, names);
        } else if (const auto* branch = s.as<stmt::If>()) {
            for (const auto& b : branch->branches)
                collect_defined_names(b.body, names);
            collect_defined_names(branch->else_body, names);
        } else if (const auto* loop = s.as<stmt::For>()) {
            for (auto& name : core::collect_pattern_names(loop->pattern))
                names.keep(std::move(name));
            collect_defined_names(loop->body, names);
        } else if (const auto* loop = s.as<stmt::While>()) {
            collect_defined_names(loop->body, names);
        }
    }
}

SymbolTypeMap symbol_types_of(const DocumentIndex& index) {
    SymbolTypeMap types;
    types.reserve(index.symbols.size());
    for (const SymbolEntry& symbol : index.symbols)
        types.assign(symbol.name, symbol.value_type);
    return types;
}

std::size_t check_document_statements(const std::vector<Stmt>& statements, ProblemList& diagnostics,
                                      const StaticCheckInput& input) {
    StaticWalk walk(diagnostics, input);
    walk.statements(statements);
    return walk.left_out();
}

namespace {

// Runs a check into plain records, then appends their JSON form to `diagnostics`, which holds as many
// records as the input's limit allows.
template <class Check>
std::size_t check_into_json(nlohmann::json& diagnostics, const StaticCheckInput& input, Check check) {
    if (!diagnostics.is_array())
        diagnostics = nlohmann::json::array();
    StaticCheckInput rest = input;
    rest.limit = input.limit - std::min(input.limit, diagnostics.size());
    ProblemList found;
    const std::size_t left_out = check(found, rest);
    for (const ProblemRecord& record : found)
        diagnostics.push_back(problem_json(record));
    return left_out;
}

} // namespace

std::size_t check_document_statements(const std::vector<Stmt>& statements, nlohmann::json& diagnostics,
                                      const StaticCheckInput& input) {
    return check_into_json(diagnostics, input, [&](ProblemList& found, const StaticCheckInput& rest) {
        return check_document_statements(statements, found, rest);
    });
}

std::size_t check_call_arguments(const Expr& expression, nlohmann::json& diagnostics,
                                 const StaticCheckInput& input) {
    return check_into_json(diagnostics, input, [&](ProblemList& found, const StaticCheckInput& rest) {
        StaticWalk walk(found, rest);
        walk.expression(expression);
        return walk.left_out();
    });
}

std::size_t check_parsed_document(std::string_view text, const DocumentIndex& index,
                                  const std::vector<Stmt>& statements, bool english,
                                  nlohmann::json& diagnostics, std::size_t limit,
                                  MissingFileCheck missing_file) {
    return check_parsed_document(
        text, [&index]() -> const DocumentIndex& { return index; }, statements, english, diagnostics, limit,
        std::move(missing_file));
}

std::size_t check_parsed_document(std::string_view text, const DocumentIndexSource& index,
                                  const std::vector<Stmt>& statements, bool english,
                                  nlohmann::json& diagnostics, std::size_t limit,
                                  MissingFileCheck missing_file) {
    if (!diagnostics.is_array())
        diagnostics = nlohmann::json::array();
    ProblemList found;
    const std::size_t left_out =
        check_parsed_document(text, index, statements, english, found,
                              limit - std::min(limit, diagnostics.size()), std::move(missing_file));
    for (const ProblemRecord& record : found)
        diagnostics.push_back(problem_json(record));
    return left_out;
}

std::size_t check_parsed_document(std::string_view text, const DocumentIndexSource& index,
                                  const std::vector<Stmt>& statements, bool english, ProblemList& diagnostics,
                                  std::size_t limit, MissingFileCheck missing_file) {
    DefinedNameSet defined;
    defined.reserve(statements.size()); // about as many as the document binds
    collect_defined_names(statements, defined);
    return check_document_statements(
        statements, diagnostics,
        StaticCheckInput{text, defined, index, english, limit, std::move(missing_file)});
}

} // namespace quivane::language
