#include "language/analysis/completion.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <span>

#include "core/colormap/colormap_registry.hpp"
#include "core/engine/api_catalog.hpp"
#include "core/engine/binding.hpp"
#include "core/engine/member_access.hpp"
#include "core/model/result.hpp"
#include "core/parser/lexer.hpp"
#include "core/util/ascii.hpp"
#include "core/util/json_writer.hpp"
#include "core/util/regex.hpp"
#include "core/util/utf8.hpp"
#include "language/analysis/api_docs.hpp"
#include "language/analysis/api_signature.hpp"
#include "language/analysis/call_context.hpp"
#include "language/analysis/catalog_lookups.hpp"
#include "language/analysis/definition.hpp"
#include "language/analysis/document_index.hpp"
#include "language/analysis/file_uri.hpp"
#include "language/analysis/highlight_tokens.hpp"
#include "language/analysis/receiver_text.hpp"

namespace quivane::language {

namespace {

// The colormap registry's version, shown as the documentation of every colormap name.
constexpr std::string_view kColormapSource = "Matplotlib 3.11.2";

const std::array<std::string, 7> kUnitWords = {"mm", "cm", "in", "inch", "pt", "px", "auto"};

// The cursor stands inside the still open quotes of a `class` argument.
const util::Regex& class_attribute_pattern() {
    static const util::Regex regex = [] {
        auto compiled = util::Regex::compile(R"(\bclass\s*=\s*["'][^"']*$)");
        QV_ASSERT(compiled.has_value(), "the class attribute pattern does not compile");
        return std::move(*compiled);
    }();
    return regex;
}

std::string text_of(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const std::string& required_text(const nlohmann::json& object, const char* key, const char* message) {
    QV_ASSERT(object.is_object(), message);
    auto it = object.find(key);
    QV_ASSERT(it != object.end() && it->is_string(), message);
    return it->get_ref<const std::string&>();
}

bool is_ascii_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The token whose range holds `cursor` as the comment and string tests below read it: a comment from its
// start to its end, both included; a string after its start up to its end.
bool in_comment(const TextFacts& facts, std::size_t cursor) {
    // The token around the cursor, or the one that ends just at it.
    for (std::size_t at : {cursor, cursor > 0 ? cursor - 1 : TextFacts::kNone}) {
        std::size_t i = at == TextFacts::kNone ? TextFacts::kNone : facts.token_at(at);
        if (i != TextFacts::kNone && facts.tokens[i].kind == HighlightKind::Comment &&
            facts.tokens[i].start <= cursor && cursor <= facts.tokens[i].end)
            return true;
    }
    return false;
}

// The string token with start < cursor <= end, or kNone.
std::size_t string_around(const TextFacts& facts, std::size_t cursor) {
    std::size_t i = cursor > 0 ? facts.token_at(cursor - 1) : TextFacts::kNone;
    return i != TextFacts::kNone && facts.tokens[i].kind == HighlightKind::String ? i : TextFacts::kNone;
}

// The name of code around `cursor`: the run of ASCII letters, digits and "_" (empty at the cursor when
// it touches none).
std::pair<std::size_t, std::size_t> code_name_at(std::string_view text, std::size_t cursor) {
    auto name_byte = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || util::is_ascii_digit(c) || c == '_';
    };
    std::size_t from = cursor;
    while (from > 0 && name_byte(text[from - 1]))
        --from;
    std::size_t to = cursor;
    while (to < text.size() && name_byte(text[to]))
        ++to;
    return {from, to};
}

// The words of the language that no name may be, though a predefined variable has the name `in`.
bool is_language_keyword(std::string_view word) {
    static constexpr std::array<std::string_view, 16> kKeywords = {
        "or",       "and",    "not",   "in",       "if",     "else",   "for",  "while",
        "function", "return", "break", "continue", "import", "export", "true", "false"};
    return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
}

struct Request {
    const ServerContext& context;
    std::string_view uri;
    std::string_view text;
    std::size_t cursor = 0;
    std::size_t from = 0; // the word range
    std::size_t to = 0;
    bool english = true;
};

std::optional<std::vector<std::string_view>> placement_anchors(const Request& r);
CompletionAnswer bounded(nlohmann::json items, std::string_view text, std::size_t cursor);

// ---- colormap names ----

bool wants_colormap_name(const Request& r, const CallContext& call) {
    if (call.receiver.empty() && (call.callee == "palette" || call.callee == "cmap") &&
        (call.argument_name == "name" || (call.argument_name.empty() && call.positional_index == 0))) {
        std::set<std::string> visited;
        if (!resolve_definition(r.context, r.uri, call.callee, r.cursor, visited))
            return true;
    }
    return call.argument_name == "cmap" && resolve_callee_signature(r.context, r.uri, r.cursor, call);
}

nlohmann::json colormap_items(const Request& r) {
    std::size_t at = r.from;
    while (at > 0 && is_ascii_space(r.text[at - 1]))
        --at;
    bool quoted = at > 0 && (r.text[at - 1] == '"' || r.text[at - 1] == '\'');
    nlohmann::json items = nlohmann::json::array();
    auto names = core::list_colormap_names(std::nullopt, true);
    if (!names)
        return items;
    for (const std::string& name : names.value()) {
        std::string apply;
        if (quoted) {
            apply = name;
        } else {
            util::append_json_string(apply, name);
        }
        items.push_back(
            make_completion_item(r.from, r.to, name, "value", std::string(kColormapSource), apply, "cmap"));
    }
    return items;
}

// ---- member access ----

// The members the canvas and placed material of a known kind answer: those the interpreter takes.
std::vector<std::string> placed_members(core::PlacedKind kind) {
    std::vector<std::string> names;
    for (std::string_view name : core::placed_member_names(kind))
        names.emplace_back(name);
    return names;
}

std::vector<std::string> member_names_of(const std::string& type) {
    if (type == kLayerHandleType)
        return {};
    if (type == "polar_plot" || type == "radar_plot" || type == "plot")
        return plot_method_names();
    if (type == "canvas")
        return placed_members(core::PlacedKind::Canvas);
    if (type == kMaterialInstanceType)
        return placed_members(core::PlacedKind::Material);
    if (type == kLineInstanceType)
        return placed_members(core::PlacedKind::Line);
    if (type == kPlotInstanceType)
        return placed_members(core::PlacedKind::Plot);
    const nlohmann::json& entry = find_type_entry(type);
    if (!entry.is_object() || !entry.contains("members") || !entry["members"].is_object()) {
        std::vector<std::string> names;
        for (std::string_view name : default_instance_members())
            names.emplace_back(name);
        return names;
    }
    QV_ASSERT(entry.contains("methods") && entry["methods"].is_object(),
              "a catalog type with members has no methods object");
    std::vector<std::string> extra;
    if (type == "instance")
        extra = {"data", "axis"};
    return type_member_names(entry, extra);
}

// Whether `type` is what placing gives (the canvas, placed material, a line or a plot, or an instance of a
// kind not known): of its members only `add` and `fuse` of a container and `data` and `axis` of a plot are
// called; the others (`path`, `bounds`, the anchors) are read as they are.
bool is_placed_type(const std::string& type) {
    return type == "canvas" || type == "instance" || type.empty() || type == kMaterialInstanceType ||
           type == kLineInstanceType || type == kPlotInstanceType;
}

bool is_placed_method(std::string_view name) {
    return name == "add" || name == "fuse" || name == "data" || name == "axis";
}

// The anchors that `self` names in the own anchor of `c.add(x, anchor = self.|)`: those placing takes for
// x when its kind is known (a plot's plot anchors too), else every anchor of a box or a plot. None when the
// cursor is not there.
std::optional<std::vector<std::string_view>> own_anchor_members(const Request& r, std::string_view receiver) {
    if (receiver != "self")
        return std::nullopt;
    auto call = find_call_context(r.text, r.cursor);
    if (!call || call->callee != "add" || call->argument_name != "anchor")
        return std::nullopt;
    // A line's own ends are reached through its path (`self.path.start`), not as members of `self`.
    std::vector<std::string_view> names =
        placement_anchors(r).value_or(core::placement_anchor_names(core::PlacedKind::Plot));
    std::erase_if(names, [](std::string_view name) { return name == "start" || name == "end"; });
    return names;
}

nlohmann::json member_items(const Request& r, const std::string& receiver) {
    nlohmann::json items = nlohmann::json::array();
    if (auto anchors = own_anchor_members(r, receiver)) {
        for (std::string_view name : *anchors)
            items.push_back(make_completion_item(r.from, r.to, std::string(name), "property", "",
                                                 std::string(name), "anchor"));
        return items;
    }
    // The receiver's type is inferred once for all its members.
    std::optional<std::string> inferred = infer_receiver_type(r.context, r.uri, r.cursor, receiver);
    std::string type = inferred.value_or("");
    const bool placed = is_placed_type(type);
    for (const std::string& name : member_names_of(type)) {
        if (placed && !is_placed_method(name)) {
            items.push_back(make_completion_item(r.from, r.to, name, "property", "", name,
                                                 find_member_type(type, name).value_or("")));
            continue;
        }
        auto signature = method_signature(inferred, name, r.english);
        std::optional<std::string> member_type = find_member_type(type, name);
        if (!signature) {
            items.push_back(
                make_completion_item(r.from, r.to, name, "property", "", name, member_type.value_or("")));
        } else {
            std::string detail = member_type ? *member_type : text_of(*signature, "returns");
            items.push_back(make_completion_item(r.from, r.to, name, "function",
                                                 text_of(*signature, "documentation"), name + "(", detail));
        }
    }
    return items;
}

// ---- file names inside strings ----

// The kinds of file a string argument names, by the endings of their names: none when the argument is no
// file's name (or names a font, whose families are not files).
std::span<const std::string_view> file_kinds_of(std::string_view api_name, std::string_view parameter) {
    static constexpr std::string_view kImages[] = {".png", ".jpg", ".jpeg", ".tif", ".tiff", ".svg"};
    static constexpr std::string_view kTables[] = {".csv", ".json"};
    static constexpr std::string_view kJson[] = {".json"};
    static constexpr std::string_view kStylesheets[] = {".qcss"};
    if (parameter == "src" && (api_name == "image" || api_name == "image_fill"))
        return kImages;
    if (parameter == "src" && api_name == "table")
        return kTables;
    if (parameter == "src" && (api_name == "array" || api_name == "dict"))
        return kJson;
    if (parameter == "stylesheet" && api_name == "canvas")
        return kStylesheets;
    return {};
}

// The range of what is written between the quotes of the string token `literal` around `cursor`: its whole
// contents when it is closed; up to the cursor while its closing quote is still to be typed (the token of an
// open quote runs on to the end of the text, which an item must not replace).
std::pair<std::size_t, std::size_t> string_contents(std::string_view text, const TokenSpan& literal,
                                                    std::size_t cursor) {
    std::string_view token = text.substr(literal.start, literal.end - literal.start);
    const std::size_t quote = std::min(token.find_first_of("\"'"), token.size());
    const std::size_t from = literal.start + std::min(quote + 1, token.size());
    const bool closed = token.size() >= quote + 2 && token.back() == token[quote] &&
                        core::scan_string_literal(text, literal.start).has_value();
    const std::size_t to = closed ? literal.end - 1 : std::max(from, cursor);
    return {from, std::max(from, to)};
}

} // namespace

nlohmann::json file_name_items(std::string_view uri, std::string_view written,
                               std::span<const std::string_view> endings, std::size_t from, std::size_t to) {
    namespace fs = std::filesystem;
    nlohmann::json items = nlohmann::json::array();
    std::optional<std::string> document = file_uri_to_path(uri);
    if (!document || endings.empty())
        return items;
    // The folder of what is written so far ("data/sa" lists data/), below the document's own folder; a
    // name written from the root or climbing out is read the same way, as the call reads it.
    const std::size_t slash = written.rfind('/');
    const std::string typed_folder(slash == std::string_view::npos ? std::string_view()
                                                                   : written.substr(0, slash + 1));
    fs::path folder =
        written.starts_with('/') ? fs::path(typed_folder) : fs::path(*document).parent_path() / typed_folder;
    // A folder of many files is read no further than a completion list needs: the names come sorted from
    // what was read.
    constexpr std::size_t kMaxEntriesRead = 4096;
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (std::size_t read = 0; !error && it != fs::directory_iterator() && read < kMaxEntriesRead;
         it.increment(error), ++read) {
        const fs::directory_entry& entry = *it;
        std::string name = entry.path().filename().string();
        if (name.starts_with('.') || !util::is_valid_utf8(name))
            continue;
        std::error_code kind_error;
        if (entry.is_directory(kind_error)) {
            names.push_back(name + "/");
            continue;
        }
        std::string lower = name;
        for (char& c : lower)
            c = util::ascii_lower(c);
        if (std::any_of(endings.begin(), endings.end(),
                        [&](std::string_view e) { return lower.ends_with(e); }) &&
            entry.is_regular_file(kind_error))
            names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const bool directory = name.ends_with('/');
        std::string path = typed_folder + name;
        items.push_back(make_completion_item(from, to, path, directory ? "folder" : "file", "", path,
                                             directory ? "folder" : "file"));
    }
    return items;
}

namespace {

// ---- arguments and names ----

// The part of the word before the cursor that the candidates must begin with. A word that begins with a
// digit is a number, which no name continues: it filters nothing.
std::string_view typed_prefix(const Request& r) {
    std::string_view typed = r.text.substr(r.from, r.cursor - r.from);
    return !typed.empty() && typed[0] >= '0' && typed[0] <= '9' ? std::string_view() : typed;
}

// The candidates of the argument and name contexts, gathered without building them and built as items only
// once ranked and cut: a document may define hundreds of thousands of names, and an editor wants a short
// list within a keystroke. Candidates come in groups whose order is their rank; only those whose label
// starts with the word typed before the cursor count.
class RankedCandidates {
public:
    explicit RankedCandidates(const Request& r)
        : r_(r), prefix_(typed_prefix(r)), names_(r.context, r.uri, r.cursor) {
        // The imports that match, under their local names, unless a definition here hides them.
        for (const ImportRecord* record : names_.imports()) {
            if (names_.find(record->local) != nullptr || !starts_with_ignoring_case(record->local, prefix_) ||
                defines(record->local))
                continue;
            std::set<std::string> visited;
            if (auto definition = resolve_definition(r_.context, r_.uri, record->local, r_.cursor, visited)) {
                definition->name = record->local;
                imported_.push_back(std::move(*definition));
            }
        }
    }

    const VisibleNames& names() const { return names_; }

    // Whether the document (or an import) defines `name` where the cursor stands: such a name hides the
    // predefined variable or built-in of the same name.
    bool defines(std::string_view name) const {
        if (names_.find(name) != nullptr)
            return true;
        return std::any_of(imported_.begin(), imported_.end(),
                           [&](const SymbolEntry& e) { return e.name == name; });
    }

    // The document's names that match, imports included, as one group ranked by scope (the innermost
    // first, so a function's parameters and locals lead) and then by name.
    void add_symbols() {
        // Only the first that can be kept are looked for, and then put in order with the imports.
        std::size_t room = kMaxCompletionItems > taken_ ? kMaxCompletionItems - taken_ : 0;
        bool more = false;
        std::vector<const SymbolEntry*> found = names_.ranked_starting_with(prefix_, room, more);
        for (const SymbolEntry& e : imported_)
            found.push_back(&e);
        std::stable_sort(found.begin(), found.end(), ranks_before);
        cut_ = cut_ || more || found.size() > room;
        found.resize(std::min(room, found.size()));
        for (std::size_t i = 0; i < found.size(); ++i) {
            const SymbolEntry& entry = *found[i];
            bool function = entry.kind == SymbolKind::Function;
            take(make_completion_item(r_.from, r_.to, entry.name, function ? "function" : "variable",
                                      format_doc_markdown(entry.doc(), r_.english),
                                      function ? entry.name + "(" : entry.name, entry.value_type));
        }
    }

    // Items built already (catalog words: never many), each counted when its label matches.
    void add(nlohmann::json items) {
        for (auto& item : items)
            add_one(std::move(item));
    }

    void add_one(CompletionItem item) {
        if (!starts_with_ignoring_case(item["label"].get_ref<const std::string&>(), prefix_))
            return;
        if (taken_ >= kMaxCompletionItems) {
            cut_ = true;
            return;
        }
        take(std::move(item));
    }

    CompletionAnswer finish() { return CompletionAnswer{std::move(items_), cut_}; }

private:
    void take(CompletionItem item) {
        items_.push_back(std::move(item));
        ++taken_;
    }

    const Request& r_;
    std::string_view prefix_;
    VisibleNames names_;
    std::vector<SymbolEntry> imported_; // the imports' definitions, under their local names
    nlohmann::json items_ = nlohmann::json::array();
    std::size_t taken_ = 0;
    bool cut_ = false;
};

const nlohmann::json* predefined_variable_with_value(std::string_view value) {
    for (const auto& variable : core::predefined_variables()) {
        if (!variable.is_object())
            continue;
        auto it = variable.find("value");
        if (it != variable.end() && it->is_string() && it->get_ref<const std::string&>() == value)
            return &variable;
    }
    return nullptr;
}

// The allowed values of `parameter` that predefined variables name: the values themselves inside a string
// (over the string's contents), the variables' names outside one; then the `self` selector for an anchor.
nlohmann::json value_items(const Request& r, const nlohmann::json& parameter, std::string_view parameter_name,
                           const RankedCandidates& ranked, const std::optional<TokenSpan>& string_token,
                           const std::optional<std::vector<std::string_view>>& accepted) {
    nlohmann::json items = nlohmann::json::array();
    std::vector<std::string> values = json_string_items(parameter.at("values"));
    for (const std::string& value : values) {
        if (accepted && std::find(accepted->begin(), accepted->end(), value) == accepted->end())
            continue;
        const nlohmann::json* variable = predefined_variable_with_value(value);
        if (variable == nullptr)
            continue;
        const std::string& name = required_text(*variable, "name", "a predefined variable has no text name");
        std::string doc = predefined_variable_doc(name, value);
        if (string_token) {
            const auto [from, to] = string_contents(r.text, *string_token, r.cursor);
            items.push_back(
                make_completion_item(from, to, value, "variable", std::move(doc), value, "string"));
        } else if (!ranked.defines(name) && !is_language_keyword(name)) {
            items.push_back(
                make_completion_item(r.from, r.to, name, "variable", std::move(doc), name, "string"));
        }
    }
    if (!string_token && parameter_name == "anchor" && contains_text(values, "top_left"))
        items.push_back(make_completion_item(r.from, r.to, "self", "variable",
                                             format_parameter_doc(parameter, r.english, "add"), "self.",
                                             "instance selector"));
    return items;
}

// Whether an "=" (and not "==") follows the word being written: the name of an argument written already,
// which an item renames without adding another "=".
bool assignment_follows(const Request& r) {
    std::size_t at = r.to;
    while (at < r.text.size() && is_ascii_space(r.text[at]))
        ++at;
    return at < r.text.size() && r.text[at] == '=' && (at + 1 == r.text.size() || r.text[at + 1] != '=');
}

nlohmann::json parameter_name_items(const Request& r, const nlohmann::json& params, const CallContext& call) {
    nlohmann::json items = nlohmann::json::array();
    const std::string_view assign = assignment_follows(r) ? "" : "=";
    std::vector<std::string> filled = positional_parameter_names(params, call.positional_index);
    for (const auto& record : params) {
        const std::string& name = required_text(record, "name", "a signature parameter has no text name");
        if (text_of(record, "kind") == "positional")
            continue;
        if (contains_text(call.named_arguments, name) || contains_text(filled, name))
            continue;
        items.push_back(make_completion_item(r.from, r.to, name, "property", text_of(record, "documentation"),
                                             name + std::string(assign), text_of(record, "type")));
    }
    return items;
}

// The anchors that placing accepts for what the call `c.add(x, ...)` around the cursor places, when x is
// known to be a plot, a line or other material; none when it is not known (every anchor is offered).
std::optional<std::vector<std::string_view>> placement_anchors(const Request& r) {
    std::optional<std::string> material = first_argument_text(r.text, r.cursor);
    if (!material)
        return std::nullopt;
    std::optional<std::string> type = infer_receiver_type(r.context, r.uri, r.cursor, *material);
    const std::string placed = placed_instance_type(type);
    if (placed == kPlotInstanceType)
        return core::placement_anchor_names(core::PlacedKind::Plot);
    if (placed == kLineInstanceType)
        return core::placement_anchor_names(core::PlacedKind::Line);
    if (placed == kMaterialInstanceType)
        return core::placement_anchor_names(core::PlacedKind::Material);
    return std::nullopt;
}

// The parameters of `add` that reach what the call around the cursor places, when that is known: the
// placement's own and the style options the material takes itself (a rectangle's outline is `border_color`,
// and `line_color` given to its placement is refused). All of them when what it places is not known.
nlohmann::json placement_parameters(const Request& r, const nlohmann::json& params) {
    std::optional<std::string> material = first_argument_text(r.text, r.cursor);
    if (!material)
        return params;
    std::optional<std::string> type = infer_receiver_type(r.context, r.uri, r.cursor, *material);
    const core::ApiSignature* entry = type ? core::find_api_signature(*type) : nullptr;
    if (entry == nullptr)
        return params;
    nlohmann::json kept = nlohmann::json::array();
    for (const auto& record : params) {
        const std::string name = text_of(record, "name");
        if (text_of(record, "kind") == "positional" || core::is_placement_own_key(name) ||
            entry->find_parameter(name) != nullptr)
            kept.push_back(record);
    }
    return kept;
}

// The call step of argument completion: an answer, or none to go on with the names outside calls. The
// call's parameter names come first, then the allowed values of the current argument, then the names in
// scope (or, for an argument with a unit, the names and then the unit words).
std::optional<CompletionAnswer> call_argument_items(const Request& r, RankedCandidates& ranked) {
    auto call = find_call_context(r.text, r.cursor);
    if (!call)
        return std::nullopt;
    auto signature = resolve_callee_signature(r.context, r.uri, r.cursor, *call);
    if (!signature)
        return std::nullopt;
    QV_ASSERT(signature->contains("parameters") && (*signature)["parameters"].is_array(),
              "a signature has no parameter list");
    const nlohmann::json& params = (*signature)["parameters"];

    std::string current = call->argument_name;
    if (current.empty())
        if (const nlohmann::json* nth = nth_positional_parameter(params, call->positional_index))
            current = text_of(*nth, "name");

    const std::string& api_name = required_text(*signature, "name", "a signature has no text name");
    const nlohmann::json* entry = find_api_entry(api_name);
    const nlohmann::json* entry_parameters =
        entry != nullptr && entry->is_object() && entry->contains("parameters") ? &(*entry)["parameters"]
                                                                                : nullptr;

    const nlohmann::json* with_values = nullptr;
    if (entry_parameters != nullptr) {
        const nlohmann::json* parameter = find_parameter_by_name(*entry_parameters, current);
        if (parameter != nullptr && parameter->contains("values") && (*parameter)["values"].is_array())
            with_values = parameter;
    }
    std::optional<std::vector<std::string_view>> accepted;
    if (with_values != nullptr && api_name == "add" && current == "anchor")
        accepted = placement_anchors(r);
    std::shared_ptr<const TextFacts> facts = text_facts(r.text);
    if (std::size_t around = string_around(*facts, r.cursor); around != TextFacts::kNone) {
        // Inside a string only what the string may hold counts, over the string's contents: the allowed
        // values, the files of the kind the call reads, or nothing (never an argument's name or a
        // variable, which would land inside the quotes).
        if (with_values != nullptr)
            return CompletionAnswer{
                value_items(r, *with_values, current, ranked, facts->tokens[around], accepted), false};
        const auto [from, to] = string_contents(r.text, facts->tokens[around], r.cursor);
        if (r.cursor < from)
            return CompletionAnswer{nlohmann::json::array(), false};
        return bounded(file_name_items(r.uri, r.text.substr(from, r.cursor - from),
                                       file_kinds_of(api_name, current), from, to),
                       r.text, r.cursor);
    }
    if (call->argument_name.empty()) {
        ranked.add(
            parameter_name_items(r, api_name == "add" ? placement_parameters(r, params) : params, *call));
        if (with_values != nullptr)
            ranked.add(value_items(r, *with_values, current, ranked, std::nullopt, accepted));
        ranked.add_symbols();
        return ranked.finish();
    }
    if (with_values != nullptr) {
        ranked.add(value_items(r, *with_values, current, ranked, std::nullopt, accepted));
        ranked.add_symbols();
        return ranked.finish();
    }
    if (entry_parameters != nullptr) {
        const nlohmann::json* parameter = find_parameter_by_name(*entry_parameters, call->argument_name);
        if (parameter != nullptr && parameter->contains("unit") && (*parameter)["unit"].is_string() &&
            (*parameter)["unit"].get_ref<const std::string&>() != "none") {
            ranked.add_symbols();
            nlohmann::json units = nlohmann::json::array();
            unit_items(units, kUnitWords, *parameter, r.english, r.from, r.to);
            ranked.add(std::move(units));
            return ranked.finish();
        }
    }
    return std::nullopt;
}

// A name and its documentation, as offered outside calls.
struct NamedDoc {
    std::string name;
    std::string doc;
};

// The predefined variables in catalog order with their documentation. The catalog is immutable, so the
// list is built once rather than on every request.
const std::vector<NamedDoc>& predefined_variable_docs() {
    static const std::vector<NamedDoc> docs = [] {
        std::vector<NamedDoc> out;
        for (const auto& variable : core::predefined_variables()) {
            const std::string& name =
                required_text(variable, "name", "a predefined variable has no text name");
            const std::string& value =
                required_text(variable, "value", "a predefined variable has no text value");
            out.push_back({name, predefined_variable_doc(name, value)});
        }
        return out;
    }();
    return docs;
}

// The built-in functions (names without ".") in catalog order with their signature's documentation in
// one language, built once per language: rebuilding the signatures of every built-in was most of the cost
// of a completion outside calls.
const std::vector<NamedDoc>& builtin_function_docs(bool english) {
    static const auto build = [](bool in_english) {
        std::vector<NamedDoc> out;
        for (const auto& entry : catalog_api_entries()) {
            const std::string& name =
                required_text(entry, "name", "a built-in catalog entry has no text name");
            if (name.find('.') != std::string::npos)
                continue;
            auto signature = build_api_signature(name, in_english);
            QV_ASSERT(signature.has_value(), "a built-in has no signature");
            out.push_back(
                {name, required_text(*signature, "documentation", "a signature has no documentation")});
        }
        return out;
    };
    static const std::vector<NamedDoc> english_docs = build(true);
    static const std::vector<NamedDoc> chinese_docs = build(false);
    return english ? english_docs : chinese_docs;
}

// The names in scope, the predefined variables and the built-in functions that no name of the document
// hides.
CompletionAnswer name_items(const Request& r, RankedCandidates& ranked) {
    ranked.add_symbols();
    std::string_view prefix = typed_prefix(r);
    for (const NamedDoc& variable : predefined_variable_docs()) {
        if (!starts_with_ignoring_case(variable.name, prefix) || ranked.defines(variable.name) ||
            is_language_keyword(variable.name))
            continue;
        ranked.add_one(make_completion_item(r.from, r.to, variable.name, "variable", variable.doc,
                                            variable.name, "string"));
    }
    for (const NamedDoc& builtin : builtin_function_docs(r.english)) {
        if (!starts_with_ignoring_case(builtin.name, prefix) || ranked.defines(builtin.name))
            continue;
        ranked.add_one(make_completion_item(r.from, r.to, builtin.name, "function", builtin.doc,
                                            builtin.name + "(", ""));
    }
    return ranked.finish();
}

// Call arguments, or else the names.
CompletionAnswer argument_and_name_items(const Request& r, const TextFacts& facts) {
    RankedCandidates ranked(r);
    if (auto result = call_argument_items(r, ranked))
        return std::move(*result);
    if (string_around(facts, r.cursor) != TextFacts::kNone)
        return CompletionAnswer{nlohmann::json::array(), false};
    return name_items(r, ranked);
}

// Whether the cursor stands in the braces of an f-string's placeholder ("f\"{wid|}\""), where code is
// written: "{{" and "}}" outside a placeholder are literal braces.
bool in_placeholder(const TextFacts& facts, std::size_t cursor) {
    const std::size_t around = string_around(facts, cursor);
    if (around == TextFacts::kNone)
        return false;
    const std::string_view text = facts.text;
    const TokenSpan& literal = facts.tokens[around];
    const std::size_t quote = text.find_first_of("\"'", literal.start);
    if (quote == std::string_view::npos || quote >= cursor ||
        text.substr(literal.start, quote - literal.start).find_first_of("fF") == std::string_view::npos)
        return false;
    std::size_t depth = 0;
    for (std::size_t at = quote + 1; at < cursor; ++at) {
        const char c = text[at];
        if (depth == 0 && (c == '{' || c == '}') && at + 1 < cursor && text[at + 1] == c) {
            ++at; // an escaped brace
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && depth > 0) {
            --depth;
        }
    }
    return depth > 0;
}

// Whether the cursor stands inside the still open quotes of a `class` argument: only a string token
// around the cursor can be such quotes, so the pattern reads from the name before it (and the character
// before that name, for the word boundary) to the cursor.
bool in_class_attribute(const Request& r, const TextFacts& facts) {
    std::size_t around = string_around(facts, r.cursor);
    if (around == TextFacts::kNone)
        return false;
    std::size_t from = facts.tokens[around].start;
    for (std::size_t back = 0; back < 2 && around > back; ++back)
        from = facts.tokens[around - back - 1].start;
    while (from > 0 && (static_cast<unsigned char>(r.text[from - 1]) & 0xC0) == 0x80)
        --from;
    if (from > 0) {
        --from;
        while (from > 0 && (static_cast<unsigned char>(r.text[from]) & 0xC0) == 0x80)
            --from;
    }
    return class_attribute_pattern().matches_somewhere(r.text.substr(from, r.cursor - from));
}

// ---- units after a number ----

// The units a number literal takes: lengths, then angles.
const std::array<std::string, 6> kLengthUnitWords = {"mm", "cm", "in", "inch", "pt", "px"};
const std::array<std::string, 2> kAngleUnitWords = {"deg", "rad"};

bool is_unit_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The range of the unit letters written right after a number literal, when the cursor stands among them
// or just after the number ("10|", "10m|", "1.5|mm"): a unit completes the number there, so it replaces
// those letters alone and never the digits. None elsewhere (a digit inside a name, "x10|", is no number).
std::optional<std::pair<std::size_t, std::size_t>> unit_letters_after_number(std::string_view text,
                                                                             std::size_t cursor) {
    std::size_t from = cursor;
    while (from > 0 && is_unit_letter(text[from - 1]))
        --from;
    std::size_t start = from;
    bool digit = false;
    while (start > 0 && (util::is_ascii_digit(text[start - 1]) || text[start - 1] == '.')) {
        digit = digit || util::is_ascii_digit(text[start - 1]);
        --start;
    }
    if (!digit || (start > 0 && (is_unit_letter(text[start - 1]) || text[start - 1] == '_')))
        return std::nullopt;
    std::size_t to = cursor;
    while (to < text.size() && is_unit_letter(text[to]))
        ++to;
    // Inside the digits ("1|0") or before more of a word, no unit ends the number.
    if (to < text.size() && (util::is_ascii_digit(text[to]) || text[to] == '.' || text[to] == '_'))
        return std::nullopt;
    return std::make_pair(from, to);
}

// The units that may follow the number being written: those of the call argument's type when the call and
// its parameter are known (a length, an angle, both; none for a plain number), every unit elsewhere.
CompletionAnswer unit_items_after_number(const Request& r, std::size_t from, std::size_t to) {
    const nlohmann::json* parameter = nullptr;
    if (auto call = find_call_context(r.text, r.cursor))
        if (auto signature = resolve_callee_signature(r.context, r.uri, r.cursor, *call)) {
            std::string current = call->argument_name;
            if (current.empty())
                if (const nlohmann::json* nth =
                        nth_positional_parameter((*signature)["parameters"], call->positional_index))
                    current = text_of(*nth, "name");
            const nlohmann::json* entry = find_api_entry(text_of(*signature, "name"));
            if (entry != nullptr && entry->is_object() && entry->contains("parameters"))
                parameter = find_parameter_by_name((*entry)["parameters"], current);
        }
    std::vector<std::string> words;
    const std::string type = parameter != nullptr ? text_of(*parameter, "type") : std::string();
    const bool length = parameter == nullptr || type.find("length") != std::string::npos;
    const bool angle = parameter == nullptr || type.find("angle") != std::string::npos;
    const bool any = parameter == nullptr || (!length && !angle && type.find("value") != std::string::npos);
    if (length || any)
        words.insert(words.end(), kLengthUnitWords.begin(), kLengthUnitWords.end());
    if (angle || any)
        words.insert(words.end(), kAngleUnitWords.begin(), kAngleUnitWords.end());
    const std::string_view typed = r.text.substr(from, r.cursor - from);
    std::erase_if(words, [&](const std::string& word) { return !starts_with_ignoring_case(word, typed); });
    nlohmann::json items = nlohmann::json::array();
    if (parameter != nullptr)
        unit_items(items, words, *parameter, r.english, from, to);
    else
        keyword_items(items, words, from, to);
    return CompletionAnswer{std::move(items), false};
}

// Whether the word being written follows the keyword `import`: only the "{" of the list may come next, and
// no name or value is offered there.
bool after_import_keyword(const Request& r) {
    const CodePrefix tokens(r.text, r.from);
    if (tokens.empty())
        return false;
    const TokenSpan& last = tokens.back();
    if (last.kind != HighlightKind::Name || last.end > r.from ||
        r.text.substr(last.start, last.end - last.start) != "import")
        return false;
    if (tokens.size() < 2)
        return true;
    const TokenSpan& before = tokens[tokens.size() - 2];
    return r.text.substr(before.start, before.end - before.start) != ".";
}

// ---- after a complete operand ----

// What the token before the name being written lets follow it.
enum class AfterToken {
    Anything, // an operator, a keyword, an open bracket, a separator, or nothing before
    Nothing,  // a complete operand: only an operator, a comma or a closing bracket may come next
    Units,    // a number on the same line: a word written there is read as its unit ("10 mm")
};

// The statements of a document need no separator, but one that starts on the line of a complete operand
// is rarely meant; inside "(" and "[" an operand is followed by an operator, a comma or the closer on any
// line. So after a name, a literal or a closing bracket (on its line, or anywhere inside "(" and "[") no
// name is offered, and after a number on its line only units, since a name written there is read as the
// number's unit. A word followed by "=" starts an assignment or names an argument: anything then.
AfterToken after_token(const Request& r, const TextFacts& facts) {
    if (r.from < r.to) {
        const std::size_t at = facts.token_at(r.from);
        if (at == TextFacts::kNone || facts.tokens[at].start != r.from)
            return AfterToken::Anything; // inside a number ("1.5|"): the unit context's
    }
    const CodePrefix tokens(r.text, r.from);
    if (tokens.empty() || assignment_follows(r))
        return AfterToken::Anything;
    const TokenSpan& last = tokens.back();
    const std::string_view written = r.text.substr(last.start, last.end - last.start);
    AfterToken after = AfterToken::Nothing;
    if (last.kind == HighlightKind::Number) {
        if (util::is_ascii_digit(written.front()))
            after = AfterToken::Units;
    } else if (last.kind == HighlightKind::Name) {
        if (written != "true" && written != "false" && is_language_keyword(written))
            return AfterToken::Anything;
    } else if (last.kind != HighlightKind::String && written != ")" && written != "]" && written != "}") {
        return AfterToken::Anything;
    }
    if (r.text.substr(last.end, r.from - last.end).find('\n') == std::string_view::npos)
        return after;
    // On a later line: a new statement may start there, except inside parentheses and brackets, where
    // a word is no unit either.
    const std::size_t open = tokens.innermost_open();
    if (open == TextFacts::kNone)
        return AfterToken::Anything;
    const std::string_view bracket = r.text.substr(tokens[open].start, tokens[open].end - tokens[open].start);
    return bracket == "(" || bracket == "[" ? AfterToken::Nothing : AfterToken::Anything;
}

// ---- the names of an import ----

// The path of the module when the cursor stands between the braces of `import { ... } from "path"`, read
// from the text after the cursor (the list may still be being typed: a path must follow its brace).
std::optional<std::string> import_list_module(const Request& r) {
    const CodePrefix tokens(r.text, r.cursor);
    std::size_t open = tokens.innermost_open();
    if (open == TextFacts::kNone || open == 0)
        return std::nullopt;
    auto token = [&](std::size_t i) {
        return r.text.substr(tokens[i].start, tokens[i].end - tokens[i].start);
    };
    if (token(open) != "{" || token(open - 1) != "import")
        return std::nullopt;
    std::size_t close = r.text.find_first_of("{}", r.cursor);
    if (close == std::string_view::npos || r.text[close] != '}')
        return std::nullopt;
    std::size_t at = close + 1;
    auto skip_space = [&] {
        while (at < r.text.size() && is_ascii_space(r.text[at]))
            ++at;
    };
    skip_space();
    if (r.text.substr(at, 4) != "from")
        return std::nullopt;
    at += 4;
    skip_space();
    std::shared_ptr<const TextFacts> facts = text_facts(r.text);
    std::size_t path = facts->token_at(at);
    if (path == TextFacts::kNone || facts->tokens[path].kind != HighlightKind::String ||
        facts->tokens[path].start != at)
        return std::nullopt;
    const TokenSpan& literal = facts->tokens[path];
    std::string_view quoted = r.text.substr(literal.start, literal.end - literal.start);
    if (quoted.size() < 2 || quoted.back() != quoted.front())
        return std::nullopt; // a path still being typed
    return std::string(quoted.substr(1, quoted.size() - 2));
}

// What the module exports, as running it exports: its top-level assignments and functions marked
// `export`, in text order, those not named in the list already. Nothing when the module is not stored.
nlohmann::json import_items(const Request& r, const std::string& path) {
    nlohmann::json items = nlohmann::json::array();
    std::string target = resolve_relative_file_uri(r.uri, path);
    if (!r.context.documents.contains(target))
        return items;
    std::shared_ptr<const DocumentIndex> index = stored_document_index(r.context, target);
    std::size_t open = r.text.rfind('{', r.cursor);
    std::string_view written = r.text.substr(open + 1, r.cursor - open - 1);
    std::set<std::string_view> offered;
    for (const SymbolEntry& e : index->symbols) {
        if (!e.exported || e.scope_start != 0 || !offered.insert(e.name).second)
            continue;
        // A name already in the list (as a whole word) is not offered again.
        bool listed = false;
        for (std::size_t at = written.find(e.name); at != std::string_view::npos && !listed;
             at = written.find(e.name, at + 1)) {
            auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
            const std::size_t end = at + e.name.size();
            listed = (at == 0 || !word(written[at - 1])) && (end >= written.size() || !word(written[end])) &&
                     open + 1 + end != r.to;
        }
        if (listed)
            continue;
        const bool function = e.kind == SymbolKind::Function;
        items.push_back(make_completion_item(r.from, r.to, e.name, function ? "function" : "variable",
                                             format_doc_markdown(e.doc(), r.english), e.name, e.value_type));
    }
    return items;
}

// Whether `label` starts with `typed`, ASCII letters in either case and "-" the same as "_" (a stylesheet
// reads font_size as font-size).
bool starts_like(std::string_view label, std::string_view typed) {
    if (typed.size() > label.size())
        return false;
    auto fold = [](char c) { return c == '_' ? '-' : util::ascii_lower(c); };
    for (std::size_t i = 0; i < typed.size(); ++i)
        if (fold(label[i]) != fold(typed[i]))
            return false;
    return true;
}

// A context that may offer thousands of candidates (the classes of a large stylesheet, its variables):
// those whose label starts with what is typed before the cursor in the item's own range, at most
// kMaxCompletionItems, incomplete when some were left out.
CompletionAnswer bounded(nlohmann::json items, std::string_view text, std::size_t cursor) {
    CompletionAnswer answer{nlohmann::json::array(), false};
    for (auto& item : items) {
        std::size_t from = std::min<std::size_t>(item.value("from", cursor), cursor);
        std::string_view typed = text.substr(from, cursor - from);
        if (!typed.empty() && typed[0] >= '0' && typed[0] <= '9')
            typed = {}; // a number, which no name continues, filters nothing
        if (!starts_like(item["label"].get_ref<const std::string&>(), typed))
            continue;
        if (answer.items.size() >= kMaxCompletionItems) {
            answer.incomplete = true;
            break;
        }
        answer.items.push_back(std::move(item));
    }
    return answer;
}

// An item that opens a call ("keys(") written in front of a "(" that is there already ("d.ke|()") would
// give two: the call's own parenthesis is kept and the item writes the name alone.
void drop_doubled_parentheses(nlohmann::json& items, std::string_view text) {
    for (auto& item : items) {
        auto apply = item.find("apply");
        auto to = item.find("to");
        if (apply == item.end() || !apply->is_string() || to == item.end() || !to->is_number_unsigned())
            continue;
        std::string& written = apply->get_ref<std::string&>();
        if (!written.ends_with('('))
            continue;
        std::size_t at = std::min<std::size_t>(to->get<std::size_t>(), text.size());
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        if (at < text.size() && text[at] == '(')
            written.pop_back();
    }
}

CompletionAnswer completion_answer_at(const ServerContext& context, std::string_view uri,
                                      std::size_t cursor) {
    auto stored = context.documents.find(uri);
    std::string_view text = stored == context.documents.end() ? std::string_view() : stored->second;
    cursor = stored == context.documents.end() ? 0 : std::min(cursor, text.size());

    std::size_t line_start = text.substr(0, cursor).rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    std::string_view line = text.substr(line_start, cursor - line_start);
    // In a stylesheet "-" joins the parts of a word (font-size, --accent, my-class); in code it is the
    // operator, and a name there is letters, digits and "_": an item replaces that name alone, never the
    // "-w" after it.
    WordSpan word = word_at_offset(text, cursor);
    std::pair<std::size_t, std::size_t> name = code_name_at(text, cursor);
    // With nothing of the word written before the cursor an item is inserted there: the word that follows
    // is the next operand or property ("|palette(...)"), which choosing an item must not rewrite. Once part
    // of it is written ("fi|ll") the item replaces the whole word.
    const std::size_t doc_word_end = word.end; // a "##" line keeps its own range
    if (word.start == cursor)
        word.end = cursor;
    if (name.first == cursor)
        name.second = cursor;
    Request r{context, uri, text, cursor, name.first, name.second, english_answers(context.locale)};
    auto whole = [](nlohmann::json items) { return CompletionAnswer{std::move(items), false}; };

    if (util::trim_leading_unicode_white_space(line).starts_with("##"))
        return whole(doc_comment_completions(uri, text, cursor, line, word.start, doc_word_end, r.english));

    std::shared_ptr<const TextFacts> facts = text_facts(text);
    if (in_comment(*facts, cursor))
        return whole(nlohmann::json::array());

    // The code inside an f-string's placeholder: the members after a dot, else the names.
    if (!uri.ends_with(".qcss") && in_placeholder(*facts, cursor)) {
        // The string is one token: the dotted names before the dot are read from the text itself.
        if (r.from > 0 && text[r.from - 1] == '.') {
            std::size_t start = r.from - 1;
            auto dotted = [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || util::is_ascii_digit(c) ||
                       c == '_' || c == '.';
            };
            while (start > 0 && dotted(text[start - 1]))
                --start;
            if (start + 1 < r.from)
                return whole(member_items(r, std::string(text.substr(start, r.from - 1 - start))));
            return whole(nlohmann::json::array());
        }
        RankedCandidates ranked(r);
        return name_items(r, ranked);
    }

    if (auto call = find_call_context(text, cursor); call && wants_colormap_name(r, *call))
        return whole(colormap_items(r));

    if (uri.ends_with(".qcss"))
        return bounded(stylesheet_completions(context, uri, text, 0, cursor, word.start, word.end, r.english),
                       text, cursor);
    if (auto base = style_block_start_at(text, cursor))
        return bounded(
            stylesheet_completions(context, uri, text, *base, cursor, word.start, word.end, r.english), text,
            cursor);

    if (auto unit = unit_letters_after_number(text, cursor);
        unit && string_around(*facts, cursor) == TextFacts::kNone)
        return unit_items_after_number(r, unit->first, unit->second);

    if (after_import_keyword(r))
        return whole(nlohmann::json::array());

    if (string_around(*facts, cursor) == TextFacts::kNone)
        switch (after_token(r, *facts)) {
        case AfterToken::Nothing:
            return whole(nlohmann::json::array());
        case AfterToken::Units:
            return unit_items_after_number(r, r.from, r.to);
        case AfterToken::Anything:
            break;
        }

    if (in_class_attribute(r, *facts)) {
        // Class names are stylesheet words: "-" belongs to them.
        nlohmann::json items = nlohmann::json::array();
        class_items(items, collect_stylesheet_classes(context, text.substr(word.start, cursor - word.start)),
                    word.start, word.end);
        return bounded(std::move(items), text, cursor);
    }

    if (auto module = import_list_module(r))
        return bounded(import_items(r, *module), text, cursor);

    if (auto receiver = receiver_text_before_dot(text, r.from))
        return whole(member_items(r, *receiver));

    return argument_and_name_items(r, *facts);
}

} // namespace

CompletionAnswer compute_completion_answer(const ServerContext& context, std::string_view uri,
                                           std::size_t cursor) {
    CompletionAnswer answer = completion_answer_at(context, uri, cursor);
    auto stored = context.documents.find(uri);
    if (stored != context.documents.end())
        drop_doubled_parentheses(answer.items, stored->second);
    return answer;
}

nlohmann::json compute_completions(const ServerContext& context, std::string_view uri, std::size_t cursor) {
    return compute_completion_answer(context, uri, cursor).items;
}

} // namespace quivane::language
