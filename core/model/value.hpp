#pragma once
// The runtime value of the document language and the records it refers to.
//
// Sharing rules. A Value is copied whenever it is read from a variable, bound or passed:
// - `Text`, `List`, `Dict` and `Map` have value semantics. They are stored copy-on-write: copying a Value
//   is O(1) and the payload is cloned (one level, the items themselves are again O(1) copies) on the first
//   change made through `text_mut`, `list_mut`, `dict_mut` or `map_mut` while another Value still shares
//   it. A change through one copy is therefore never seen through another. Do not copy a Value while you
//   hold a reference returned by one of the `_mut` accessors on it and still mean to write through that
//   reference.
// - `Color`, `Geometry` (a Query), the query of `Measured`, `Object` and a function's `scope` are shared by
//   reference: a change to an Object through one copy is seen through every copy.
// - `Object` and `Environment` live in a BorrowCell: every read takes `read()`, every change `write()`, for
//   the duration of the operation only. A conflicting access is a broken invariant and aborts.
//
// A moved-from Value is Null.
//
// Deep values. Copies are O(1) and destruction is iterative (values and scopes park the payloads they
// release and the outermost destructor frees them in a loop), so nesting depth never threatens the stack
// there. Readers that walk a value recursively (JSON conversion, debug text, structural equality) first
// measure it with expanded_value_size, in time proportional to its distinct payloads: a value nested
// deeper than kMaxValueDepth or expanding to more than kMaxValueNodes nodes is refused as a whole; their
// `try_` forms report that as an "E_LIMIT" diagnostic, the plain forms write null or "...".

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/colormap_ref.hpp"
#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"
#include "core/util/word.hpp"

namespace quivane::core {

struct Color;     // core/color/color.hpp
struct Param;     // core/parser/ast.hpp
struct Stmt;      // core/parser/ast.hpp
struct Object;    // core/model/object.hpp (holds JSON scene nodes, so it lives beside this header)
class ObjectCell; // core/model/object.hpp: BorrowCell<Object>
struct Query;
struct Environment;
class Value;
class Dict;

// Nesting levels that recursive readers of a value accept, and nodes that one conversion may visit.
inline constexpr std::size_t kMaxValueDepth = 1500;
inline constexpr std::size_t kMaxValueNodes = 5'000'000;
// The longest text a load may build, as large as the largest file it may read: a text that doubles in a
// loop meets this bound long before the memory ceiling, and quickly.
inline constexpr std::size_t kMaxTextBytes = std::size_t{256} * 1024 * 1024;
inline constexpr std::string_view kTextLimitMessage = "文本超过 256 MiB";

// Argument maps and `Map` payloads: sorted by key bytes. The transparent comparator allows lookups by
// std::string_view.
using ArgMap = std::map<std::string, Value, std::less<>>;
using List = std::vector<Value>;

// ---------------------------------------------------------------------------------------------------------
// Borrow-checked shared cells.

[[noreturn]] void borrow_conflict(const char* what);

template <class T> class BorrowCell;

template <class T> class ReadGuard {
public:
    explicit ReadGuard(const BorrowCell<T>& cell);
    ReadGuard(ReadGuard&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    ReadGuard(const ReadGuard&) = delete;
    ReadGuard& operator=(const ReadGuard&) = delete;
    ReadGuard& operator=(ReadGuard&&) = delete;
    ~ReadGuard();

    const T& operator*() const;
    const T* operator->() const;

private:
    const BorrowCell<T>* cell_;
};

template <class T> class WriteGuard {
public:
    explicit WriteGuard(BorrowCell<T>& cell);
    WriteGuard(WriteGuard&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    WriteGuard(const WriteGuard&) = delete;
    WriteGuard& operator=(const WriteGuard&) = delete;
    WriteGuard& operator=(WriteGuard&&) = delete;
    ~WriteGuard();

    T& operator*() const;
    T* operator->() const;

private:
    BorrowCell<T>* cell_;
};

// A value that many holders share and that is read or changed only under a borrow: any number of readers,
// or exactly one writer. Single-threaded.
template <class T> class BorrowCell {
public:
    template <class... A>
    explicit BorrowCell(std::in_place_t, A&&... args) : value_(std::forward<A>(args)...) {}
    explicit BorrowCell(T value) : value_(std::move(value)) {}
    BorrowCell(const BorrowCell&) = delete;
    BorrowCell& operator=(const BorrowCell&) = delete;

    ReadGuard<T> read() const { return ReadGuard<T>(*this); }
    WriteGuard<T> write() { return WriteGuard<T>(*this); }
    bool is_written() const { return state_ < 0; }
    bool is_borrowed() const { return state_ != 0; }

private:
    friend class ReadGuard<T>;
    friend class WriteGuard<T>;
    T value_;
    mutable std::int32_t state_ = 0; // > 0: readers, -1: one writer
};

template <class T> ReadGuard<T>::ReadGuard(const BorrowCell<T>& cell) : cell_(&cell) {
    if (cell.state_ < 0)
        borrow_conflict("read while being changed");
    ++cell.state_;
}
template <class T> ReadGuard<T>::~ReadGuard() {
    if (cell_)
        --cell_->state_;
}
template <class T> const T& ReadGuard<T>::operator*() const {
    return cell_->value_;
}
template <class T> const T* ReadGuard<T>::operator->() const {
    return &cell_->value_;
}

template <class T> WriteGuard<T>::WriteGuard(BorrowCell<T>& cell) : cell_(&cell) {
    if (cell.state_ != 0)
        borrow_conflict("changed while borrowed");
    cell.state_ = -1;
}
template <class T> WriteGuard<T>::~WriteGuard() {
    if (cell_)
        cell_->state_ = 0;
}
template <class T> T& WriteGuard<T>::operator*() const {
    return cell_->value_;
}
template <class T> T* WriteGuard<T>::operator->() const {
    return &cell_->value_;
}

// Objects sit in ObjectCell (a BorrowCell<Object> defined with Object), so that this header does not need
// the complete Object.
using ObjectRef = std::shared_ptr<ObjectCell>;
using EnvRef = std::shared_ptr<BorrowCell<Environment>>;
using ColorRef = std::shared_ptr<const Color>;
using QueryRef = std::shared_ptr<const Query>;

// ---------------------------------------------------------------------------------------------------------
// Payloads.

// The unit word of a number: empty when unitless, else "mm", "pt", "deg", ... One pointer to a
// process-wide copy of the word, so that a number with its unit takes 16 bytes and copying one never
// allocates.
using Unit = util::Word;

struct NumberValue {
    double value = 0.0;
    Unit unit;
};

struct TextValue {
    std::string text;
    bool raw = false; // written as a raw string literal
    // Where the literal that made this text was written, so that a place inside the text (a formula's
    // dollar sign) is shown there even after the text went through a name: the number the interpreter
    // gave the literal's file (0: not the value of a literal, or too many files) and the byte offset of
    // the literal's first character in that file. Kept within the padding after `raw`.
    std::uint16_t origin_file = 0;
    std::uint32_t origin_offset = 0;
};
static_assert(sizeof(TextValue) == sizeof(std::string) + 8, "a text's origin lives in the padding");

// A value measured from a geometry query: the query (shared) and the measured value (immutable).
struct MeasuredValue {
    QueryRef query;
    std::shared_ptr<const Value> inner; // never null

    const Value& value() const { return *inner; }
};

// A user function: parameters and body shared with the syntax tree, the defining scope shared.
struct FunctionValue {
    std::shared_ptr<const std::vector<Param>> params;
    std::shared_ptr<const std::vector<Stmt>> body;
    EnvRef scope;
    std::string file; // path of the defining document
};

// The named anchor of a placed instance that produced a point.
struct AnchorReference {
    std::size_t instance = 0;
    std::string name; // e.g. "top_left"

    friend bool operator==(const AnchorReference&, const AnchorReference&) = default;
};

// A resolved point in the coordinate space of container `owner` (canvas or group), millimetres.
struct Anchor {
    std::size_t owner = 0;
    double x = 0.0;
    double y = 0.0;
    std::optional<AnchorReference> reference;
};

// Where a call or one of its arguments was written. Calls record such places for every argument, so they
// stay this small until something reads one as a location record (see `location_record`).
struct SiteValue {
    std::shared_ptr<const std::string> file; // never null
    Loc loc;

    friend bool operator==(const SiteValue& a, const SiteValue& b) {
        return a.loc == b.loc && (a.file == b.file || *a.file == *b.file);
    }
};

// Where a call and each of its arguments were written, as the evaluator records them for every built-in
// call: plain data, read as location records only where something asks for one. Stored under
// `__arg_locations`, it reads as a Map from argument keys (names, and "_0", "_1", ... for positional
// arguments) to the Site of each argument (see `expand_arg_sites`); `__call_origin` holds the Site `call`,
// sharing this payload.
struct ArgSites {
    SiteValue call;
    std::vector<std::pair<std::string, Loc>> arguments; // key and position of each argument, in call order
};

// The sixteen variants, in this order.
enum class ValueKind : std::uint8_t {
    Null,
    Number,
    Bool,
    Text,
    Color,
    List,
    Dict,
    Cmap,
    Map,
    Object,
    Geometry,
    Measured,
    Function,
    Anchor,
    Site,
    ArgSites,
};

// "Null", "Number", ... as in the enumeration.
const char* value_kind_name(ValueKind kind);

// ---------------------------------------------------------------------------------------------------------

class Value {
public:
    Value() noexcept = default; // Null
    // A number built in place, e.g. by `List::emplace_back` (the same value as Value::number).
    explicit Value(NumberValue number) noexcept : v_(std::in_place_index<1>, number) {}
    Value(const Value&) = default;
    Value(Value&& other) noexcept : v_(std::move(other.v_)) { other.v_.template emplace<0>(); }
    Value& operator=(const Value&) = default;
    Value& operator=(Value&& other) noexcept {
        if (this != &other) {
            v_ = std::move(other.v_);
            other.v_.template emplace<0>();
        }
        return *this;
    }
    ~Value() {
        // Only payloads that hold further values take the road that keeps destruction iterative.
        if (v_.index() < 32 && ((kNestingKinds >> v_.index()) & 1u))
            release_nested();
    }

    static Value null() { return Value(); }
    static Value number(double value, Unit unit = {});
    static Value boolean(bool flag);
    static Value text(std::string text, bool raw = false);
    // The value of a string literal written at `offset` of the file numbered `file` (see TextValue).
    static Value literal_text(std::string text, bool raw, std::uint16_t file, std::uint32_t offset);
    static Value color(ColorRef color); // must not be null
    static Value list(List items = {});
    static Value dict(Dict entries);
    static Value dict();
    static Value cmap(Colormap colormap);
    static Value map(ArgMap entries = {});
    static Value object(ObjectRef object); // must not be null
    static Value geometry(QueryRef query); // must not be null
    static Value measured(QueryRef query, Value inner);
    static Value function(FunctionValue function);
    static Value anchor(Anchor anchor);
    static Value site(SiteValue site); // the file must not be null
    // A site whose payload another shares (the call's place inside its ArgSites); file and pointer not null.
    static Value site(std::shared_ptr<const SiteValue> site);
    static Value arg_sites(std::shared_ptr<const ArgSites> sites); // not null, nor the call's file

    ValueKind kind() const { return static_cast<ValueKind>(v_.index()); }
    bool is(ValueKind k) const { return kind() == k; }
    bool is_null() const { return is(ValueKind::Null); }
    bool is_number() const { return is(ValueKind::Number); }
    bool is_bool() const { return is(ValueKind::Bool); }
    bool is_text() const { return is(ValueKind::Text); }
    bool is_color() const { return is(ValueKind::Color); }
    bool is_list() const { return is(ValueKind::List); }
    bool is_dict() const { return is(ValueKind::Dict); }
    bool is_cmap() const { return is(ValueKind::Cmap); }
    bool is_map() const { return is(ValueKind::Map); }
    bool is_object() const { return is(ValueKind::Object); }
    bool is_geometry() const { return is(ValueKind::Geometry); }
    bool is_measured() const { return is(ValueKind::Measured); }
    bool is_function() const { return is(ValueKind::Function); }
    bool is_anchor() const { return is(ValueKind::Anchor); }
    bool is_site() const { return is(ValueKind::Site); }
    bool is_arg_sites() const { return is(ValueKind::ArgSites); }

    // Pointers to the payload, null for another kind.
    const NumberValue* if_number() const { return std::get_if<1>(std::addressof(v_)); }
    const bool* if_bool() const { return std::get_if<2>(std::addressof(v_)); }
    const TextValue* if_text() const;
    const List* if_list() const;
    const Dict* if_dict() const;
    const Colormap* if_cmap() const { return std::get_if<7>(std::addressof(v_)); }
    const ArgMap* if_map() const;
    const MeasuredValue* if_measured() const;
    const FunctionValue* if_function() const;
    const Anchor* if_anchor() const;
    const SiteValue* if_site() const;
    const ArgSites* if_arg_sites() const;

    // Checked accessors: asking for the wrong kind is a broken invariant and aborts.
    const NumberValue& as_number() const;
    NumberValue& number_mut();
    bool as_bool() const;
    const TextValue& as_text() const;
    TextValue& text_mut(); // unshares the payload first
    const ColorRef& as_color() const;
    const List& as_list() const;
    List& list_mut(); // unshares the payload first
    const Dict& as_dict() const;
    Dict& dict_mut(); // unshares the payload first
    const Colormap& as_cmap() const;
    const ArgMap& as_map() const;
    ArgMap& map_mut(); // unshares the payload first
    const ObjectRef& as_object() const;
    const QueryRef& as_geometry() const;
    const MeasuredValue& as_measured() const;
    const FunctionValue& as_function() const;
    const Anchor& as_anchor() const;

    // This value, or the innermost value inside nested `Measured` wrappers.
    const Value& follow_measured() const;

    // Identity of a shared payload (list, dict, map, object, query, colour, measured inner value, function
    // scope, site, argument sites), null for plain payloads. Two values with the same identity hold the same
    // payload.
    const void* payload_identity() const;

private:
    // Every alternative takes at most 16 bytes, so that a Value takes 24 (data tables hold one per cell):
    // texts sit behind a pointer shared copy-on-write like lists, measured values in one shared box.
    using Storage =
        std::variant<std::monostate, NumberValue, bool, std::shared_ptr<TextValue>, ColorRef,
                     std::shared_ptr<List>, std::shared_ptr<Dict>, Colormap, std::shared_ptr<ArgMap>,
                     ObjectRef, QueryRef, std::shared_ptr<const MeasuredValue>,
                     std::shared_ptr<const FunctionValue>, std::shared_ptr<const Anchor>,
                     std::shared_ptr<const SiteValue>, std::shared_ptr<const ArgSites>>;
    static constexpr std::uint32_t kNestingKinds =
        (1u << 5) | (1u << 6) | (1u << 8) | (1u << 9) | (1u << 10) | (1u << 11) | (1u << 12);
    void release_nested() noexcept;

    template <std::size_t I, class... A> static Value make(A&&... args) {
        Value v;
        v.v_.template emplace<I>(std::forward<A>(args)...);
        return v;
    }
    Storage v_;
};

static_assert(sizeof(Value) == 24, "a Value is 24 bytes: keep every payload within 16 bytes");

// A location record: Map {"file": Text, "loc": Map {"column", "line", "offset"}} with unitless numbers.
Value location_record(std::string_view file, Loc loc);
// The same with the file given as a Text value, which every record made from it shares.
Value location_record(const Value& file, Loc loc);
// The location record of a Site value; any other value as it is.
Value expand_site(const Value& value);
// The Map of Site values that an ArgSites value stands for (argument key to site); any other value as it is.
Value expand_arg_sites(const Value& value);

// ---------------------------------------------------------------------------------------------------------
// The language's dictionaries: text keys to values in insertion order. Replacing the value of a present
// key keeps its position; removing a key closes the gap.

class Dict {
public:
    using Entry = std::pair<std::string, Value>;

    Dict() = default;
    Dict(std::initializer_list<Entry> entries);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }

    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }
    std::optional<std::size_t> position(std::string_view key) const;
    const Entry& at(std::size_t position) const { return entries_.at(position); }
    Value& value_at(std::size_t position) { return entries_.at(position).second; }

    // Stores the value; returns true when the key was new (appended), false when it replaced a value.
    bool insert_or_assign(std::string key, Value value);
    std::optional<Value> erase(std::string_view key);
    void clear();

private:
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
    };
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
};

// ---------------------------------------------------------------------------------------------------------
// Scopes.

struct Environment {
    ArgMap values;
    std::vector<std::string> readonly; // names that may not be assigned in this scope
    EnvRef parent;

    Environment() = default;
    Environment(const Environment&) = default;
    Environment(Environment&&) noexcept = default;
    Environment& operator=(const Environment&) = default;
    Environment& operator=(Environment&&) noexcept = default;
    ~Environment(); // releases long parent chains without recursion
};

// A new scope without values, read-only names or parent.
EnvRef new_scope();
// A new scope whose parent is `parent`.
EnvRef new_child_scope(EnvRef parent);
// A copy of the value under `name` in the scope or the nearest enclosing scope that has it.
std::optional<Value> lookup_in_scope(const EnvRef& scope, std::string_view name);
// Stores the value where the name lives (the scope or the nearest enclosing one holding it), else defines
// it in `scope`. Returns false, changing nothing, when the holding scope lists the name as read-only.
bool assign_in_scope(const EnvRef& scope, std::string name, Value value);

// Before `name = f(name, ...)` stores its result: when `name`, in the nearest scope that holds it, may be
// assigned and still holds the payload of `held` (a copy taken from it), the scope lets go of it and holds
// Null until the assignment. A payload that `held` then holds alone may be changed in place; one that other
// values share is still copied on change, so no other holder sees it.
void release_for_reassignment(const EnvRef& scope, std::string_view name, const Value& held);

// ---------------------------------------------------------------------------------------------------------
// Geometry queries.

struct QueryMember {
    std::string name;
};
struct QueryIndex {
    Value index;
};
struct QueryCall {
    std::string name;
    List args;
    ArgMap named;
};
using QueryStep = std::variant<QueryMember, QueryIndex, QueryCall>;

// A query on a placed instance (absent `instance`: not yet bound, e.g. written on `self`).
struct Query {
    std::optional<std::size_t> instance;
    std::vector<QueryStep> steps;
};

// Whether a value depends on placed instances (see the definitions in value.cpp).
bool value_is_instance_free(const Value& value);
bool step_is_instance_free(const QueryStep& step);
bool query_is_unbound(const Query& query);

// Diagnostic for a value too deep or too large to walk.
Diagnostic value_limit_diagnostic();

// The number of nodes a recursive reader visits when it walks the value with every shared payload written
// out in full (collections, object arguments, query steps, function scopes). Computed in time proportional
// to the distinct payloads, so a list that holds many copies of itself is measured without being walked.
// Nothing when the value nests deeper than kMaxValueDepth, holds an object inside its own arguments, or
// exceeds kMaxValueNodes.
std::optional<std::size_t> expanded_value_size(const Value& value);

} // namespace quivane::core
