#pragma once
// The syntax tree of the document language: statements, expressions, loop patterns, parameters and call
// arguments. The tree is plain data built once by the parsers and read by everyone else; copying a node
// copies its subtree, except that a function definition shares its parameters and body (immutable after
// parsing) so that function values can hold them without copying.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/model/diagnostic.hpp"
#include "core/util/word.hpp"

namespace quivane::core {

// The memory of boxed nodes. A parse makes nodes by the thousand and a tree dies as a whole, so nodes are cut
// one after the other from blocks of 64 KiB (no search for a fitting free piece, no per-node bookkeeping:
// a node is found in its block by its address) and a block goes back when its last node is released, on
// whichever thread that happens. A thread cuts from its own current block.
namespace node_store {
void* allocate(std::size_t bytes);
// `bytes` as given to allocate.
void release(void* node, std::size_t bytes) noexcept;
} // namespace node_store

template <class T> struct NodeDelete {
    void operator()(T* node) const noexcept {
        node->~T();
        node_store::release(node, sizeof(T));
    }
};
// The owner of one boxed node.
template <class T> using NodeOwner = std::unique_ptr<T, NodeDelete<T>>;

template <class T, class... Args> NodeOwner<T> make_node(Args&&... args) {
    void* memory = node_store::allocate(sizeof(T));
    try {
        return NodeOwner<T>(::new (memory) T(std::forward<Args>(args)...));
    } catch (...) {
        node_store::release(memory, sizeof(T));
        throw;
    }
}

// An owning pointer that is never null after construction and deep-copies its pointee. Only the code that
// takes a tree apart or copies it link by link (ast.cpp) makes or sees an empty box.
template <class T> class Box {
public:
    Box(T&& value) : p_(make_node<T>(std::move(value))) {}
    Box(const T& value) : p_(make_node<T>(value)) {}
    explicit Box(NodeOwner<T> owned) : p_(std::move(owned)) {}
    Box(const Box& other) : p_(other.p_ ? make_node<T>(*other.p_) : nullptr) {}
    Box(Box&&) noexcept = default;
    Box& operator=(const Box& other) {
        if (this != &other)
            p_ = other.p_ ? make_node<T>(*other.p_) : nullptr;
        return *this;
    }
    Box& operator=(Box&&) noexcept = default;
    ~Box() = default;

    T& operator*() { return *p_; }
    const T& operator*() const { return *p_; }
    T* operator->() { return p_.get(); }
    const T* operator->() const { return p_.get(); }
    T* get() { return p_.get(); }
    const T* get() const { return p_.get(); }
    // Takes the pointee out, leaving the box empty.
    NodeOwner<T> release() { return std::move(p_); }

private:
    NodeOwner<T> p_;
};

// A word of the tree that repeats across nodes (a bound name, a unit word, an operator), kept once per
// process so that the nodes holding it stay small.
using Name = util::Word;
// A dotted chain of names (`c.add`, `plot.axes.x`, `rect`), each a shared word. Most chains of a document
// have one or two links (a call of a built-in, a method of a bound name): those are held in the node itself,
// longer ones in a block of their own, so that a call costs no allocation for its callee. Reads as a vector
// of names.
class NamePath {
public:
    using value_type = Name;
    using size_type = std::size_t;
    using iterator = Name*;
    using const_iterator = const Name*;

    NamePath() noexcept {}
    NamePath(std::initializer_list<Name> names);
    NamePath(const NamePath& other);
    NamePath(NamePath&& other) noexcept;
    NamePath& operator=(const NamePath& other);
    NamePath& operator=(NamePath&& other) noexcept;
    ~NamePath();

    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    Name* data() noexcept { return capacity_ > kInline ? heap_ : inline_; }
    const Name* data() const noexcept { return capacity_ > kInline ? heap_ : inline_; }
    Name* begin() noexcept { return data(); }
    Name* end() noexcept { return data() + size_; }
    const Name* begin() const noexcept { return data(); }
    const Name* end() const noexcept { return data() + size_; }
    Name& operator[](std::size_t i) noexcept { return data()[i]; }
    const Name& operator[](std::size_t i) const noexcept { return data()[i]; }
    Name& front() noexcept { return data()[0]; }
    const Name& front() const noexcept { return data()[0]; }
    Name& back() noexcept { return data()[size_ - 1]; }
    const Name& back() const noexcept { return data()[size_ - 1]; }
    operator std::span<const Name>() const noexcept { return {data(), size_}; }

    void reserve(std::size_t count);
    template <class... Args> Name& emplace_back(Args&&... args) {
        Name name(std::forward<Args>(args)...);
        if (size_ == capacity_)
            reserve(2 * capacity_);
        return data()[size_++] = name;
    }
    void push_back(const Name& name) { emplace_back(name); }

    friend bool operator==(const NamePath& a, const NamePath& b) noexcept {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    // Makes this the chain `other` held and leaves `other` empty; this holds no block.
    void take(NamePath& other) noexcept;

    static constexpr std::uint32_t kInline = 2;
    union {
        Name inline_[kInline] = {};
        Name* heap_;
    };
    std::uint32_t size_ = 0;
    std::uint32_t capacity_ = kInline;
};

// Kinds of expressions and statements that are rare or large are held out of line (in a Box), so that the
// common small ones (a number, a name, an operator, a binding) stay compact: a document may hold millions.
// `is` and `as` hide the box.
template <class K> struct HeldOutOfLine : std::false_type {};
template <class K> using StoredKind = std::conditional_t<HeldOutOfLine<K>::value, Box<K>, K>;

struct Expr;
struct Stmt;
struct Pattern;
struct CallArg;
struct Param;
struct DictEntry;
struct IfBranch;

// Expression kinds, in declaration order (ExprKind::index() follows it).
namespace expr {

struct Number {
    double value = 0.0;
    Name unit; // empty when no unit word follows the number
};
struct String {
    std::string text; // after escape decoding
    bool raw = false;
    bool interpolated = false;
};
struct Bool {
    bool value = false;
};
// A name or a dotted chain of names a.b.c (at least one name).
struct Ref {
    NamePath path;
};
struct List {
    std::vector<Expr> items;
};
// Keys are arbitrary expressions, in written order, duplicates included.
struct Dict {
    std::vector<DictEntry> entries;
};
// f(x) or plot.add_axis(x): a call of a name or a dotted name chain.
struct Call {
    NamePath path;
    std::vector<CallArg> args;
};
struct Index {
    Box<Expr> base;
    Box<Expr> index;
};
// base.name where base is not a plain name chain (a call, an index, a literal, a parenthesised expression).
struct Member {
    Box<Expr> base;
    Name name;
};
struct Method {
    Box<Expr> base;
    Name name;
    std::vector<CallArg> args;
};
// "-" or "not".
struct Unary {
    Name op;
    Box<Expr> operand;
};
// "or", "and", "==", "!=", "<", ">", "<=", ">=", "in", "not in", "+", "-", "*", "/".
struct Binary {
    Name op;
    Box<Expr> left;
    Box<Expr> right;
};

// A list or tuple whose items are all number literals on the line of its opening bracket, such as
// `offset = (12mm, 3mm)`: a generated document holds two in nearly every statement. An item takes 24 bytes
// here where an expression node takes 48, and the items share one piece of the node store instead of an
// allocation of their own. It stands for the List of the same numbers (it is never made from a List
// with other items), which item() rebuilds one by one, positions included.
class NumberList {
public:
    // At most this many items; a longer list of numbers stays a List.
    static constexpr std::size_t kMaxItems = 256;

    // Null unless every item is a number literal whose column lies as many UTF-16 units after the list's
    // as its offset lies bytes after it, on the same line, and there are from 1 to kMaxItems items.
    static std::optional<NumberList> from_items(const std::vector<Expr>& items, Loc loc);

    NumberList(const NumberList& other);
    NumberList(NumberList&& other) noexcept : items_(other.items_), size_(other.size_) {
        other.items_ = nullptr;
        other.size_ = 0;
    }
    NumberList& operator=(const NumberList& other);
    NumberList& operator=(NumberList&& other) noexcept;
    ~NumberList();

    std::size_t size() const noexcept { return size_; }
    double value(std::size_t i) const noexcept { return items_[i].value; }
    const Name& unit(std::size_t i) const noexcept { return items_[i].unit; }
    // The position of item i, given `loc`, the position of the list.
    Loc item_loc(std::size_t i, Loc loc) const noexcept {
        return Loc{loc.line, loc.column + items_[i].delta, loc.offset + items_[i].delta};
    }
    // Item i as the number node the parser made, at its position.
    Expr item(std::size_t i, Loc loc) const;

private:
    struct Item {
        double value;
        Name unit;
        std::uint32_t delta; // bytes (and UTF-16 units) after the list's opening bracket
    };
    NumberList() noexcept = default;

    Item* items_ = nullptr;
    std::uint32_t size_ = 0;
};

} // namespace expr

template <> struct HeldOutOfLine<expr::String> : std::true_type {};
template <> struct HeldOutOfLine<expr::Call> : std::true_type {};
template <> struct HeldOutOfLine<expr::Member> : std::true_type {};
template <> struct HeldOutOfLine<expr::Method> : std::true_type {};

using ExprKind = std::variant<expr::Number, StoredKind<expr::String>, expr::Bool, expr::Ref, expr::List,
                              expr::Dict, StoredKind<expr::Call>, expr::Index, StoredKind<expr::Member>,
                              StoredKind<expr::Method>, expr::Unary, expr::Binary, expr::NumberList>;

// The kind K of a node whose variant holds K or Box<K>, or null.
template <class K, class Variant> const K* held_kind(const Variant& kind) {
    if constexpr (HeldOutOfLine<K>::value) {
        const Box<K>* boxed = std::get_if<Box<K>>(&kind);
        return boxed ? boxed->get() : nullptr;
    } else {
        return std::get_if<K>(&kind);
    }
}

// A left-associative chain (`a + b + c`, `a[i].f(x)[j]`) nests in its first operand without adding parser
// depth, so a tree may be a million links deep along that operand. Every walk of the tree follows such a
// chain with a loop rather than recursion; only the other children (right operands, indexes, arguments,
// items) recurse, and their depth is bounded by kMaxExpressionNesting. Copying and destroying an Expr do
// the same.
struct Expr {
    ExprKind kind;
    Loc loc;

    // Defined where every kind is complete: some kinds hold lists of types declared after Expr.
    Expr();
    Expr(ExprKind k, Loc l);
    Expr(const Expr& other);
    Expr(Expr&&) noexcept;
    Expr& operator=(const Expr& other);
    Expr& operator=(Expr&&) noexcept;
    ~Expr();

    template <class K> bool is() const { return std::holds_alternative<StoredKind<K>>(kind); }
    template <class K> const K* as() const { return held_kind<K>(kind); }
    template <class K> K* as() { return const_cast<K*>(held_kind<K>(kind)); }
};

// The operand through which a left-associative chain continues: the left operand of a Binary, the base of
// an Index, Member or Method; null for every other kind (and for a moved-from node).
const Expr* chain_base(const Expr& e);

struct DictEntry {
    Expr key;
    Expr value;
};

// An argument of a call: `name = value` when named, a plain value when positional.
// The name of a call argument, or none for a positional one: a Name (8 bytes where an optional string took
// 40; a generated document holds several arguments per statement). Reads like the optional string it
// replaces; named arguments always have a name, so the empty text stands for none.
class ArgName {
public:
    ArgName() noexcept = default;
    ArgName(std::nullopt_t) noexcept {}
    ArgName(std::string_view text) : name_(text) {}
    ArgName(const std::string& text) : name_(text) {}
    ArgName(const char* text) : name_(text) {}

    bool has_value() const noexcept { return !name_.empty(); }
    explicit operator bool() const noexcept { return has_value(); }
    const std::string& operator*() const noexcept { return name_.str(); }
    const std::string* operator->() const noexcept { return &name_.str(); }
    void emplace(std::string_view text) { name_ = Name(text); }

private:
    Name name_;
};

struct CallArg {
    ArgName name;
    Expr value;
};

// A parameter of a function head: a name with an optional default expression.
struct Param {
    std::string name;
    std::optional<Expr> default_value;
};

// Loop binding target: a name, or a tuple of patterns (at least one element).
namespace pattern {
struct Name {
    std::string name;
};
struct Tuple {
    std::vector<Pattern> items;
};
} // namespace pattern

struct Pattern {
    std::variant<pattern::Name, pattern::Tuple> kind;

    template <class K> bool is() const { return std::holds_alternative<K>(kind); }
    template <class K> const K* as() const { return std::get_if<K>(&kind); }
};

// Names bound by a pattern, in written order, depth first.
std::vector<std::string> collect_pattern_names(const Pattern& pattern);

// Statement kinds, in declaration order (StmtKind::index() follows it).
namespace stmt {

struct Bind {
    Name name;
    ::quivane::core::Expr value;
    bool exported = false;
};
// target = value, where target is always an expr::Index expression.
struct SetIndex {
    ::quivane::core::Expr target;
    ::quivane::core::Expr value;
};
// An expression used as a statement.
struct Expr {
    ::quivane::core::Expr expression;
};
// The inner text of a style block, without its braces.
struct Style {
    std::string text;
};
struct ImportName {
    std::string name;
    std::string alias; // equals `name` when no alias is written
};
struct Import {
    std::vector<ImportName> names;
    std::string path; // the decoded string literal
};
// Parameters and body are shared (immutable) so that function values can hold them cheaply.
struct Function {
    std::string name;
    std::shared_ptr<const std::vector<Param>> params;
    std::shared_ptr<const std::vector<Stmt>> body;
    bool exported = false;
};
// The first branch is the `if`, each further one an `else if`; `else_body` is empty without `else`.
struct If {
    std::vector<IfBranch> branches;
    std::vector<Stmt> else_body;
};
struct For {
    Pattern pattern;
    ::quivane::core::Expr iterable;
    std::vector<Stmt> body;
};
struct While {
    ::quivane::core::Expr condition;
    std::vector<Stmt> body;
};
struct Return {
    ::quivane::core::Expr value;
};
struct Break {};
struct Continue {};

} // namespace stmt

template <> struct HeldOutOfLine<stmt::SetIndex> : std::true_type {};
template <> struct HeldOutOfLine<stmt::Function> : std::true_type {};
template <> struct HeldOutOfLine<stmt::For> : std::true_type {};
template <> struct HeldOutOfLine<stmt::While> : std::true_type {};

using StmtKind = std::variant<stmt::Bind, StoredKind<stmt::SetIndex>, stmt::Expr, stmt::Style, stmt::Import,
                              StoredKind<stmt::Function>, stmt::If, StoredKind<stmt::For>,
                              StoredKind<stmt::While>, stmt::Return, stmt::Break, stmt::Continue>;

struct Stmt {
    StmtKind kind;
    Loc loc;

    template <class K> bool is() const { return std::holds_alternative<StoredKind<K>>(kind); }
    template <class K> const K* as() const { return held_kind<K>(kind); }
    template <class K> K* as() { return const_cast<K*>(held_kind<K>(kind)); }
};

struct IfBranch {
    Expr condition;
    std::vector<Stmt> body;
};

// A compact, stable one-line text of a subtree, e.g. Binary("+", Ref(a), Number(1, "mm")). Used in tests and
// wherever a tree needs an identity text; positions are not shown.
std::string expr_debug_text(const Expr& e);
std::string stmt_debug_text(const Stmt& s);
std::string pattern_debug_text(const Pattern& p);

} // namespace quivane::core
