#include "core/parser/ast.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string_view>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "core/model/result.hpp"
#include "core/util/json_writer.hpp"
#include "core/util/number_text.hpp"

#if defined(__SANITIZE_ADDRESS__)
#define QUIVANE_NODE_STORE_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUIVANE_NODE_STORE_POISON 1
#endif
#endif
#ifdef QUIVANE_NODE_STORE_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace quivane::core {

namespace {

// Blocks are aligned to their size, so the block of a node is its address with the low bits cleared. An
// aligned request costs malloc its size twice over (it cuts the aligned part out of a larger piece and gives
// the rest back): at 32 KiB that stays on malloc's heap, where 64 KiB went past its mapping threshold and
// each block became a mapping of its own, made, faulted in page by page and unmapped again.
constexpr std::size_t kBlockBytes = std::size_t{1} << 15;
// The count of a block while a thread still cuts nodes from it: more than it can ever hold, so that only the
// last release after the thread has moved on brings the count to zero.
constexpr std::size_t kCutting = std::size_t{1} << 40;
constexpr std::size_t kNodeAlign = alignof(std::max_align_t);

struct alignas(kNodeAlign) Block {
    std::atomic<std::size_t> count{kCutting}; // nodes alive, plus what the cutting thread still holds
};

// Takes `n` from the count of `block`; the one that brings it to zero frees the block.
void drop(Block* block, std::size_t n) noexcept {
    if (block->count.fetch_sub(n, std::memory_order_acq_rel) == n) {
        block->~Block();
#ifdef QUIVANE_NODE_STORE_POISON
        ASAN_UNPOISON_MEMORY_REGION(block, kBlockBytes);
#endif
        ::operator delete(static_cast<void*>(block), kBlockBytes, std::align_val_t(kBlockBytes));
    }
}

// The block a thread cuts nodes from.
class Cutter {
public:
    Cutter() = default;
    Cutter(const Cutter&) = delete;
    Cutter& operator=(const Cutter&) = delete;
    ~Cutter() { retire(); }

    void* take(std::size_t bytes) {
        bytes = (bytes + kNodeAlign - 1) & ~(kNodeAlign - 1);
        if (static_cast<std::size_t>(end_ - next_) < bytes) [[unlikely]]
            refill();
        void* node = next_;
        next_ += bytes;
        ++cut_;
        return node;
    }

private:
    // Hands the block over to its nodes: the count keeps the nodes cut from it.
    void retire() noexcept {
        if (block_ != nullptr)
            drop(block_, kCutting - cut_);
        block_ = nullptr;
        next_ = end_ = nullptr;
    }
    void refill() {
        retire();
        void* memory = ::operator new(kBlockBytes, std::align_val_t(kBlockBytes));
        block_ = ::new (memory) Block();
        cut_ = 0;
        next_ = static_cast<char*>(memory) + sizeof(Block);
        end_ = static_cast<char*>(memory) + kBlockBytes;
    }

    Block* block_ = nullptr;
    char* next_ = nullptr;
    char* end_ = nullptr;
    std::size_t cut_ = 0; // nodes cut from block_
};

thread_local Cutter t_cutter;

} // namespace

void* node_store::allocate(std::size_t bytes) {
    QV_ASSERT(bytes <= kBlockBytes / 4, "a syntax tree node fits a block many times");
    return t_cutter.take(bytes);
}

void node_store::release(void* node, [[maybe_unused]] std::size_t bytes) noexcept {
    auto* block = reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(node) & ~(kBlockBytes - 1));
#ifdef QUIVANE_NODE_STORE_POISON
    // The place of a released node is never cut again: poisoned, a use after release is caught.
    ASAN_POISON_MEMORY_REGION(node, bytes);
#endif
    drop(block, 1);
}

static_assert(std::is_trivially_copyable_v<Name> && std::is_trivially_destructible_v<Name>,
              "a name chain copies its names as bytes");

namespace expr {

std::optional<NumberList> NumberList::from_items(const std::vector<Expr>& items, Loc loc) {
    if (items.empty() || items.size() > kMaxItems)
        return std::nullopt;
    for (const Expr& item : items) {
        // The column is rebuilt from the offset: only where the two advance alike from the bracket.
        if (!item.is<Number>() || item.loc.line != loc.line || item.loc.offset < loc.offset ||
            item.loc.column < loc.column || item.loc.column - loc.column != item.loc.offset - loc.offset)
            return std::nullopt;
    }
    NumberList out;
    out.items_ = static_cast<Item*>(node_store::allocate(items.size() * sizeof(Item)));
    out.size_ = static_cast<std::uint32_t>(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Number& number = *items[i].as<Number>();
        ::new (&out.items_[i]) Item{number.value, number.unit, items[i].loc.offset - loc.offset};
    }
    return out;
}

NumberList::NumberList(const NumberList& other) : size_(other.size_) {
    if (size_ == 0)
        return;
    items_ = static_cast<Item*>(node_store::allocate(size_ * sizeof(Item)));
    std::memcpy(static_cast<void*>(items_), other.items_, size_ * sizeof(Item));
}

NumberList& NumberList::operator=(const NumberList& other) {
    if (this != &other)
        *this = NumberList(other);
    return *this;
}

NumberList& NumberList::operator=(NumberList&& other) noexcept {
    if (this != &other) {
        this->~NumberList();
        items_ = std::exchange(other.items_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

NumberList::~NumberList() {
    if (items_ != nullptr)
        node_store::release(items_, size_ * sizeof(Item));
    items_ = nullptr;
}

Expr NumberList::item(std::size_t i, Loc loc) const {
    return Expr(Number{items_[i].value, items_[i].unit}, item_loc(i, loc));
}

} // namespace expr

NamePath::NamePath(std::initializer_list<Name> names) {
    reserve(names.size());
    for (const Name& name : names)
        emplace_back(name);
}

NamePath::NamePath(const NamePath& other) {
    reserve(other.size_);
    std::copy(other.begin(), other.end(), data());
    size_ = other.size_;
}

NamePath::NamePath(NamePath&& other) noexcept {
    take(other);
}

NamePath& NamePath::operator=(const NamePath& other) {
    if (this != &other) {
        NamePath copy(other);
        *this = std::move(copy);
    }
    return *this;
}

NamePath& NamePath::operator=(NamePath&& other) noexcept {
    if (this != &other) {
        if (capacity_ > kInline)
            delete[] heap_;
        take(other);
    }
    return *this;
}

void NamePath::take(NamePath& other) noexcept {
    // Names are pointers to shared texts: the inline ones, or the block's pointer, move as bytes, and the
    // names left behind in `other` still read.
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(NamePath));
    other.size_ = 0;
    other.capacity_ = kInline;
}

NamePath::~NamePath() {
    if (capacity_ > kInline)
        delete[] heap_;
}

void NamePath::reserve(std::size_t count) {
    if (count <= capacity_)
        return;
    QV_ASSERT(count <= UINT32_MAX, "a name chain of four billion links");
    Name* bigger = new Name[count];
    std::copy(begin(), end(), bigger);
    if (capacity_ > kInline)
        delete[] heap_;
    heap_ = bigger;
    capacity_ = static_cast<std::uint32_t>(count);
}

// A document may hold ten million statements: a binding of a number costs one Stmt and nothing else.
static_assert(sizeof(Stmt) <= 88 && sizeof(Expr) <= 48, "syntax tree nodes grew");

namespace {

void collect_names(const Pattern& p, std::vector<std::string>& out) {
    if (const auto* name = p.as<pattern::Name>()) {
        out.push_back(name->name);
        return;
    }
    for (const Pattern& item : std::get<pattern::Tuple>(p.kind).items)
        collect_names(item, out);
}

void append_quoted(std::string& out, std::string_view text) {
    util::append_json_string(out, text);
}

void append_path(std::string& out, const NamePath& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i)
            out += '.';
        out += path[i];
    }
}

void append_expr(std::string& out, const Expr& e);
void append_stmt(std::string& out, const Stmt& s);

void append_args(std::string& out, const std::vector<CallArg>& args) {
    out += '[';
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i)
            out += ", ";
        if (args[i].name) {
            out += *args[i].name;
            out += '=';
        }
        append_expr(out, args[i].value);
    }
    out += ']';
}

void append_body(std::string& out, const std::vector<Stmt>& body) {
    out += '{';
    for (std::size_t i = 0; i < body.size(); ++i) {
        out += i ? "; " : " ";
        append_stmt(out, body[i]);
    }
    out += body.empty() ? "}" : " }";
}

void append_pattern(std::string& out, const Pattern& p) {
    if (const auto* name = p.as<pattern::Name>()) {
        out += name->name;
        return;
    }
    const auto& items = std::get<pattern::Tuple>(p.kind).items;
    out += "Tuple(";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ", ";
        append_pattern(out, items[i]);
    }
    out += ')';
}

struct ExprPrinter {
    std::string& out;
    template <class K> void operator()(const Box<K>& held) { (*this)(*held); }
    void operator()(const expr::Number& n) {
        out += "Number(";
        util::append_number(out, n.value);
        if (!n.unit.empty()) {
            out += ", ";
            append_quoted(out, n.unit);
        }
        out += ')';
    }
    void operator()(const expr::String& s) {
        out += "String(";
        append_quoted(out, s.text);
        if (s.raw)
            out += ", raw";
        if (s.interpolated)
            out += ", f";
        out += ')';
    }
    void operator()(const expr::Bool& b) { out += b.value ? "Bool(true)" : "Bool(false)"; }
    void operator()(const expr::Ref& r) {
        out += "Ref(";
        append_path(out, r.path);
        out += ')';
    }
    void operator()(const expr::List& l) {
        out += "List[";
        for (std::size_t i = 0; i < l.items.size(); ++i) {
            if (i)
                out += ", ";
            append_expr(out, l.items[i]);
        }
        out += ']';
    }
    void operator()(const expr::NumberList& l) {
        out += "List[";
        for (std::size_t i = 0; i < l.size(); ++i) {
            if (i)
                out += ", ";
            append_expr(out, l.item(i, Loc{}));
        }
        out += ']';
    }
    void operator()(const expr::Dict& d) {
        out += "Dict{";
        for (std::size_t i = 0; i < d.entries.size(); ++i) {
            if (i)
                out += ", ";
            append_expr(out, d.entries[i].key);
            out += ": ";
            append_expr(out, d.entries[i].value);
        }
        out += '}';
    }
    void operator()(const expr::Call& c) {
        out += "Call(";
        append_path(out, c.path);
        out += ", ";
        append_args(out, c.args);
        out += ')';
    }
    // The chain kinds (Index, Member, Method, Binary) are printed by append_expr without recursion.
    void operator()(const expr::Index&) {}
    void operator()(const expr::Member&) {}
    void operator()(const expr::Method&) {}
    void operator()(const expr::Unary& u) {
        out += "Unary(";
        append_quoted(out, u.op);
        out += ", ";
        append_expr(out, *u.operand);
        out += ')';
    }
    void operator()(const expr::Binary&) {}
};

// The links of the chain that starts at `e`, from `e` down, without the node that ends it.
void collect_chain(const Expr& e, std::vector<const Expr*>& links) {
    for (const Expr* link = &e; const Expr* base = chain_base(*link); link = base)
        links.push_back(link);
}

void append_expr(std::string& out, const Expr& e) {
    std::vector<const Expr*> links;
    collect_chain(e, links);
    for (const Expr* link : links) {
        if (const auto* b = link->as<expr::Binary>()) {
            out += "Binary(";
            append_quoted(out, b->op);
            out += ", ";
        } else if (link->is<expr::Index>()) {
            out += "Index(";
        } else if (link->is<expr::Member>()) {
            out += "Member(";
        } else {
            out += "Method(";
        }
    }
    const Expr& end = links.empty() ? e : *chain_base(*links.back());
    std::visit(ExprPrinter{out}, end.kind);
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
        out += ", ";
        if (const auto* b = (*it)->as<expr::Binary>()) {
            append_expr(out, *b->right);
        } else if (const auto* i = (*it)->as<expr::Index>()) {
            append_expr(out, *i->index);
        } else if (const auto* m = (*it)->as<expr::Member>()) {
            out += m->name;
        } else {
            const auto& method = *(*it)->as<expr::Method>();
            out += method.name;
            out += ", ";
            append_args(out, method.args);
        }
        out += ')';
    }
}

struct StmtPrinter {
    std::string& out;
    template <class K> void operator()(const Box<K>& held) { (*this)(*held); }
    void operator()(const stmt::Bind& b) {
        out += b.exported ? "export Bind(" : "Bind(";
        out += b.name;
        out += ", ";
        append_expr(out, b.value);
        out += ')';
    }
    void operator()(const stmt::SetIndex& s) {
        out += "SetIndex(";
        append_expr(out, s.target);
        out += ", ";
        append_expr(out, s.value);
        out += ')';
    }
    void operator()(const stmt::Expr& e) {
        out += "Expr(";
        append_expr(out, e.expression);
        out += ')';
    }
    void operator()(const stmt::Style& s) {
        out += "Style(";
        append_quoted(out, s.text);
        out += ')';
    }
    void operator()(const stmt::Import& im) {
        out += "Import([";
        for (std::size_t i = 0; i < im.names.size(); ++i) {
            if (i)
                out += ", ";
            out += im.names[i].name;
            if (im.names[i].alias != im.names[i].name) {
                out += " as ";
                out += im.names[i].alias;
            }
        }
        out += "], ";
        append_quoted(out, im.path);
        out += ')';
    }
    void operator()(const stmt::Function& f) {
        out += f.exported ? "export Function(" : "Function(";
        out += f.name;
        out += ", [";
        if (f.params) {
            for (std::size_t i = 0; i < f.params->size(); ++i) {
                if (i)
                    out += ", ";
                const Param& p = (*f.params)[i];
                out += p.name;
                if (p.default_value) {
                    out += '=';
                    append_expr(out, *p.default_value);
                }
            }
        }
        out += "], ";
        if (f.body)
            append_body(out, *f.body);
        out += ')';
    }
    void operator()(const stmt::If& s) {
        out += "If(";
        for (const IfBranch& b : s.branches) {
            append_expr(out, b.condition);
            out += ' ';
            append_body(out, b.body);
            out += ", ";
        }
        out += "else ";
        append_body(out, s.else_body);
        out += ')';
    }
    void operator()(const stmt::For& s) {
        out += "For(";
        append_pattern(out, s.pattern);
        out += ", ";
        append_expr(out, s.iterable);
        out += ", ";
        append_body(out, s.body);
        out += ')';
    }
    void operator()(const stmt::While& s) {
        out += "While(";
        append_expr(out, s.condition);
        out += ", ";
        append_body(out, s.body);
        out += ')';
    }
    void operator()(const stmt::Return& r) {
        out += "Return(";
        append_expr(out, r.value);
        out += ')';
    }
    void operator()(const stmt::Break&) { out += "Break"; }
    void operator()(const stmt::Continue&) { out += "Continue"; }
};

void append_stmt(std::string& out, const Stmt& s) {
    std::visit(StmtPrinter{out}, s.kind);
}

// The position of kind K among the alternatives of ExprKind.
template <class K, class Variant> struct KindIndex;
template <class K, class... Kinds> struct KindIndex<K, std::variant<Kinds...>> {
    static constexpr std::size_t value = [] {
        std::size_t i = 0;
        (void)((std::is_same_v<K, Kinds> ? false : (++i, true)) && ...);
        return i;
    }();
};
template <class K> constexpr std::size_t kKind = KindIndex<K, ExprKind>::value;

// The box holding the chain operand of `e` (see chain_base), or null. Every node passes here when it is
// destroyed, hence one switch.
Box<Expr>* chain_slot(Expr& e) {
    switch (e.kind.index()) {
    case kKind<expr::Index>:
        return &std::get<expr::Index>(e.kind).base;
    // A held kind's box is empty after a move.
    case kKind<StoredKind<expr::Member>>: {
        expr::Member* member = e.as<expr::Member>();
        return member ? &member->base : nullptr;
    }
    case kKind<StoredKind<expr::Method>>: {
        expr::Method* method = e.as<expr::Method>();
        return method ? &method->base : nullptr;
    }
    case kKind<expr::Binary>:
        return &std::get<expr::Binary>(e.kind).left;
    default:
        return nullptr;
    }
}

// A copy of one node whose chain operand (if it has one) is left empty for the caller to fill.
ExprKind copy_link(const ExprKind& kind) {
    Box<Expr> empty{NodeOwner<Expr>()};
    switch (kind.index()) {
    case kKind<expr::Index>: {
        const auto& i = std::get<expr::Index>(kind);
        return expr::Index{std::move(empty), *i.index};
    }
    case kKind<StoredKind<expr::Member>>: {
        const auto* m = held_kind<expr::Member>(kind);
        if (!m)
            return kind; // an empty box after a move
        return expr::Member{std::move(empty), m->name};
    }
    case kKind<StoredKind<expr::Method>>: {
        const auto* m = held_kind<expr::Method>(kind);
        if (!m)
            return kind;
        return expr::Method{std::move(empty), m->name, m->args};
    }
    case kKind<expr::Binary>: {
        const auto& b = std::get<expr::Binary>(kind);
        return expr::Binary{b.op, std::move(empty), *b.right};
    }
    default:
        return kind;
    }
}

} // namespace

const Expr* chain_base(const Expr& e) {
    const Box<Expr>* slot = chain_slot(const_cast<Expr&>(e));
    return slot ? slot->get() : nullptr;
}

Expr::Expr() = default;
Expr::Expr(ExprKind k, Loc l) : kind(std::move(k)), loc(l) {}
Expr::Expr(Expr&&) noexcept = default;
Expr& Expr::operator=(Expr&&) noexcept = default;

Expr::Expr(const Expr& other) : kind(copy_link(other.kind)), loc(other.loc) {
    Expr* to = this;
    for (const Expr* from = &other; const Expr* base = chain_base(*from); from = base) {
        auto link = make_node<Expr>(copy_link(base->kind), base->loc);
        Expr* next = link.get();
        *chain_slot(*to) = Box<Expr>(std::move(link));
        to = next;
    }
}

Expr& Expr::operator=(const Expr& other) {
    if (this != &other)
        *this = Expr(other);
    return *this;
}

Expr::~Expr() {
    // Unlink the chain first, so that each link is destroyed with an empty chain operand.
    Box<Expr>* slot = chain_slot(*this);
    NodeOwner<Expr> next = slot ? slot->release() : nullptr;
    while (next) {
        Box<Expr>* next_slot = chain_slot(*next);
        NodeOwner<Expr> after = next_slot ? next_slot->release() : nullptr;
        next = std::move(after);
    }
}

std::vector<std::string> collect_pattern_names(const Pattern& pattern) {
    std::vector<std::string> names;
    collect_names(pattern, names);
    return names;
}

std::string expr_debug_text(const Expr& e) {
    std::string out;
    append_expr(out, e);
    return out;
}

std::string stmt_debug_text(const Stmt& s) {
    std::string out;
    append_stmt(out, s);
    return out;
}

std::string pattern_debug_text(const Pattern& p) {
    std::string out;
    append_pattern(out, p);
    return out;
}

} // namespace quivane::core
