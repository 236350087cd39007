/*
 * Makes, reads, changes, measures and releases the dynamically typed Value, a variant whose larger
 * payloads sit behind shared pointers, so that copying a Value shares its payload. Factories fill
 * one alternative by index and readers check the same index. The mutators of texts, lists, dicts
 * and maps first give a shared payload its own copy. Payloads that can nest are released through
 * one pending list. Scope chains built on these values are read and written under short borrows,
 * and two walks at the end decide whether a value depends on an instance and how large it is when
 * written out.
 */
#include "core/model/value.hpp"

#include <algorithm>
#include <array>
#include <ostream>
#include <unordered_set>

#include "core/model/object.hpp"
#include "core/util/memory_budget.hpp"

namespace quivane::core {

// The file and line reported are those of this function, not of the conflicting borrow, so `what`
// is the only thing that tells one conflict from another.
void borrow_conflict(const char* what) {
    invariant_failure(__FILE__, __LINE__, what);
}

// The names stand in the order of the variant's alternatives: index 5 is "List", just as
// Value::list uses make<5>. A kind added without a name here reads as "?" instead of running past
// the table.
const char* value_kind_name(ValueKind kind) {
    static constexpr const char* names[] = {"Null",     "Number", "Bool", "Text",    "Color",    "List",
                                            "Dict",     "Cmap",   "Map",  "Object",  "Geometry", "Measured",
                                            "Function", "Anchor", "Site", "ArgSites"};
    auto i = static_cast<std::size_t>(kind);
    return i < std::size(names) ? names[i] : "?";
}

// ---------------------------------------------------------------------------------------------------------
// Destruction without recursion: when a Value drops the last reference to a shared payload, the payload is
// parked here and released by the outermost destructor in a loop. A payload's own items then park their
// payloads in turn instead of recursing, so the stack depth stays constant however deep the value is.

namespace {

// `pending` erases the payload types, which works because a shared_ptr<const void> keeps the
// deleter of the pointer it came from. `draining` is true while the outermost loop runs.
struct Graveyard {
    std::vector<std::shared_ptr<const void>> pending;
    bool draining = false;
};

// Never destroyed, so values that die during static destruction still find it.
Graveyard& graveyard() {
    static Graveyard* g = new Graveyard;
    return *g;
}

// Takes the payload over only from its last owner. With other owners left, dropping the handle
// merely lowers the count, so it stays where it is. A parked handle is null afterwards, and the
// destructor that follows finds nothing to release.
template <class P> void park(P& handle) {
    if (handle && handle.use_count() == 1) {
        auto& pending = graveyard().pending;
        if (pending.size() == pending.capacity()) {
            // Destructors may not throw: growing the list of parked payloads may pass the memory ceiling.
            util::MemoryCeilingLifted lifted;
            // Capacity goes from 0 to 16, 32, 64 and so on. Growing here, while the ceiling is
            // lifted, leaves room for the emplace_back below, which then has no need to allocate.
            pending.reserve(pending.empty() ? 16 : 2 * pending.size());
        }
        pending.emplace_back(std::move(handle));
    }
}

// Releasing a payload may run Value destructors that park more payloads and call this again. The
// nested call sees `draining` and returns, leaving its payloads to the loop already running. A
// list nested 10000 deep is thus freed in 10000 turns of one loop.
void drain_graveyard() {
    Graveyard& g = graveyard();
    if (g.draining || g.pending.empty())
        return;
    g.draining = true;
    while (!g.pending.empty()) {
        // The handle leaves the list before it is released, because the release may append to
        // `pending` and move its storage.
        std::shared_ptr<const void> last = std::move(g.pending.back());
        g.pending.pop_back();
        last.reset();
    }
    g.draining = false;
}

} // namespace

// The cases are alternative indexes: List, Dict, Map, Object, Geometry, Measured and Function. The
// other kinds return at once and are released by the variant itself. An alternative added later
// whose payload can nest Values needs a case here, or a deep chain of it is destroyed recursively.
// After parking, v_ keeps its kind with a null handle and must not be read as that kind.
void Value::release_nested() noexcept {
    switch (v_.index()) {
    case 5:
        park(std::get<5>(v_));
        break;
    case 6:
        park(std::get<6>(v_));
        break;
    case 8:
        park(std::get<8>(v_));
        break;
    case 9:
        park(std::get<9>(v_));
        break;
    case 10:
        park(std::get<10>(v_));
        break;
    case 11:
        park(std::get<11>(v_));
        break;
    case 12:
        park(std::get<12>(v_));
        break;
    default:
        return;
    }
    drain_graveyard();
}

// A long chain of nested scopes would otherwise recurse from parent to parent. The scope's own
// values are destroyed after this body, as members.
Environment::~Environment() {
    park(parent);
    drain_graveyard();
}

// ---------------------------------------------------------------------------------------------------------

Value Value::number(double value, Unit unit) {
    // The number given to make<> is the position in the variant. The same positions are written
    // out in release_nested, the readers and payload_identity, so reordering the alternatives
    // means changing all of them together.
    return make<1>(NumberValue{value, unit});
}
Value Value::boolean(bool flag) {
    return make<2>(flag);
}
Value Value::text(std::string text, bool raw) {
    return make<3>(std::make_shared<TextValue>(TextValue{std::move(text), raw}));
}
// Unlike text(), also records the file and offset where the literal stands; a text made by text()
// keeps the defaults of those two fields.
Value Value::literal_text(std::string text, bool raw, std::uint16_t file, std::uint32_t offset) {
    return make<3>(std::make_shared<TextValue>(TextValue{std::move(text), raw, file, offset}));
}
Value Value::color(ColorRef color) {
    // Null is refused when the value is made, so that readers of a colour, object or query can
    // dereference the handle without a test of their own.
    QV_ASSERT(color != nullptr, "Value::color without a colour");
    return make<4>(std::move(color));
}
Value Value::list(List items) {
    return make<5>(std::make_shared<List>(std::move(items)));
}
Value Value::dict(Dict entries) {
    return make<6>(std::make_shared<Dict>(std::move(entries)));
}
Value Value::dict() {
    return make<6>(std::make_shared<Dict>());
}
Value Value::cmap(Colormap colormap) {
    return make<7>(colormap);
}
Value Value::map(ArgMap entries) {
    return make<8>(std::make_shared<ArgMap>(std::move(entries)));
}
Value Value::object(ObjectRef object) {
    QV_ASSERT(object != nullptr, "Value::object without an object");
    return make<9>(std::move(object));
}
Value Value::geometry(QueryRef query) {
    QV_ASSERT(query != nullptr, "Value::geometry without a query");
    return make<10>(std::move(query));
}
// The inner value gets its own shared pointer, and the pair is shared as a whole. Both are const,
// so copies of a Measured can share them without ever needing to detach.
Value Value::measured(QueryRef query, Value inner) {
    QV_ASSERT(query != nullptr, "Value::measured without a query");
    return make<11>(std::make_shared<const MeasuredValue>(
        MeasuredValue{std::move(query), std::make_shared<const Value>(std::move(inner))}));
}
Value Value::function(FunctionValue function) {
    return make<12>(std::make_shared<const FunctionValue>(std::move(function)));
}
Value Value::anchor(Anchor anchor) {
    return make<13>(std::make_shared<const Anchor>(std::move(anchor)));
}
Value Value::site(SiteValue site) {
    QV_ASSERT(site.file != nullptr, "a site without a file");
    return make<14>(std::make_shared<const SiteValue>(std::move(site)));
}
// Shares an already boxed site instead of boxing a new one. The file must be set in both forms,
// because expand_site dereferences it.
Value Value::site(std::shared_ptr<const SiteValue> site) {
    QV_ASSERT(site != nullptr && site->file != nullptr, "a site without a file");
    return make<14>(std::move(site));
}
Value Value::arg_sites(std::shared_ptr<const ArgSites> sites) {
    QV_ASSERT(sites != nullptr && sites->call.file != nullptr, "argument sites without a file");
    return make<15>(std::move(sites));
}

// The result has the shape {file, loc: {column, line, offset}}. That is six nodes when the file is
// a plain text: two maps, the file and three numbers. SizeWalk counts a Site by this number, so a
// key added here changes the count there.
Value location_record(const Value& file, Loc loc) {
    // Keys are inserted in their sorted order, each at the end.
    ArgMap position;
    position.emplace_hint(position.end(), "column", Value::number(static_cast<double>(loc.column)));
    position.emplace_hint(position.end(), "line", Value::number(static_cast<double>(loc.line)));
    position.emplace_hint(position.end(), "offset", Value::number(static_cast<double>(loc.offset)));
    ArgMap record;
    record.emplace_hint(record.end(), "file", file);
    record.emplace_hint(record.end(), "loc", Value::map(std::move(position)));
    return Value::map(std::move(record));
}

Value location_record(std::string_view file, Loc loc) {
    return location_record(Value::text(std::string(file)), loc);
}

// Only the value itself is expanded; sites inside a list or map stay compact. Any other kind comes
// back as a copy that shares its payload.
Value expand_site(const Value& value) {
    const SiteValue* site = value.if_site();
    return site != nullptr ? location_record(*site->file, site->loc) : value;
}

// The entries are compact Sites in the file of the call, not full records; expand_site turns one
// into a record when needed. For a key listed twice the later location wins.
Value expand_arg_sites(const Value& value) {
    const ArgSites* sites = value.if_arg_sites();
    if (sites == nullptr)
        return value;
    ArgMap entries;
    for (const auto& [key, loc] : sites->arguments)
        entries.insert_or_assign(key, Value::site({sites->call.file, loc}));
    return Value::map(std::move(entries));
}

namespace {
// Being noreturn, this lets the as_ readers end without a return value after a failed check.
[[noreturn]] void wrong_kind(const char* wanted) {
    invariant_failure(__FILE__, __LINE__, wanted);
}

// The payload behind the shared pointer of alternative I, or null for another kind.
template <std::size_t I, class Storage> auto boxed_payload(const Storage& storage) {
    auto p = std::get_if<I>(std::addressof(storage));
    return p ? p->get() : nullptr;
}
} // namespace

// The if_ readers answer null for another kind. The pointer is borrowed: it is good only while
// this Value, or another that shares the payload, still holds it.
const TextValue* Value::if_text() const {
    return boxed_payload<3>(v_);
}
const MeasuredValue* Value::if_measured() const {
    return boxed_payload<11>(v_);
}
const FunctionValue* Value::if_function() const {
    return boxed_payload<12>(v_);
}
const Anchor* Value::if_anchor() const {
    return boxed_payload<13>(v_);
}
const SiteValue* Value::if_site() const {
    return boxed_payload<14>(v_);
}
const ArgSites* Value::if_arg_sites() const {
    return boxed_payload<15>(v_);
}
const List* Value::if_list() const {
    return boxed_payload<5>(v_);
}
const Dict* Value::if_dict() const {
    return boxed_payload<6>(v_);
}
const ArgMap* Value::if_map() const {
    return boxed_payload<8>(v_);
}

// The as_ readers demand the right kind and stop with an invariant failure otherwise, so a caller
// unsure of the kind tests it first or uses an if_ reader.
const NumberValue& Value::as_number() const {
    if (auto p = std::get_if<1>(std::addressof(v_)))
        return *p;
    wrong_kind("Value is not a Number");
}
// A number lives inside the variant and is copied with the Value, so it can be changed without
// detaching anything.
NumberValue& Value::number_mut() {
    if (auto p = std::get_if<1>(std::addressof(v_)))
        return *p;
    wrong_kind("Value is not a Number");
}
bool Value::as_bool() const {
    if (auto p = std::get_if<2>(std::addressof(v_)))
        return *p;
    wrong_kind("Value is not a Bool");
}
const TextValue& Value::as_text() const {
    if (auto p = std::get_if<3>(std::addressof(v_)))
        return **p;
    wrong_kind("Value is not a Text");
}
TextValue& Value::text_mut() {
    auto p = std::get_if<3>(std::addressof(v_));
    if (!p)
        wrong_kind("Value is not a Text");
    // Copy on write: after b = a both share one text with a count of 2, and b.text_mut() gives b
    // its own copy while a keeps the old one. Do not keep the returned reference across a later
    // copy of the Value, since a write through it would then show in both.
    if (p->use_count() > 1)
        *p = std::make_shared<TextValue>(**p);
    return **p;
}
const ColorRef& Value::as_color() const {
    if (auto p = std::get_if<4>(std::addressof(v_)))
        return *p;
    wrong_kind("Value is not a Color");
}
const List& Value::as_list() const {
    if (auto p = std::get_if<5>(std::addressof(v_)))
        return **p;
    wrong_kind("Value is not a List");
}
List& Value::list_mut() {
    auto p = std::get_if<5>(std::addressof(v_));
    if (!p)
        wrong_kind("Value is not a List");
    // The copy is one level deep: the items are copied as Values, so nested lists stay shared
    // until their own list_mut is called.
    if (p->use_count() > 1)
        *p = std::make_shared<List>(**p);
    return **p;
}
const Dict& Value::as_dict() const {
    if (auto p = std::get_if<6>(std::addressof(v_)))
        return **p;
    wrong_kind("Value is not a Dict");
}
Dict& Value::dict_mut() {
    auto p = std::get_if<6>(std::addressof(v_));
    if (!p)
        wrong_kind("Value is not a Dict");
    if (p->use_count() > 1)
        *p = std::make_shared<Dict>(**p);
    return **p;
}
const Colormap& Value::as_cmap() const {
    if (auto p = std::get_if<7>(std::addressof(v_)))
        return *p;
    wrong_kind("Value is not a Cmap");
}
const ArgMap& Value::as_map() const {
    if (auto p = std::get_if<8>(std::addressof(v_)))
        return **p;
    wrong_kind("Value is not a Map");
}
ArgMap& Value::map_mut() {
    auto p = std::get_if<8>(std::addressof(v_));
    if (!p)
        wrong_kind("Value is not a Map");
    if (p->use_count() > 1)
        *p = std::make_shared<ArgMap>(**p);
    return **p;
}
const ObjectRef& Value::as_object() const {
    if (auto p = std::get_if<9>(std::addressof(v_)))
        return *p;
    wrong_kind("Value is not an Object");
}
const QueryRef& Value::as_geometry() const {
    if (auto p = std::get_if<10>(std::addressof(v_)))
        return *p;
    wrong_kind("Value is not a Geometry");
}
const MeasuredValue& Value::as_measured() const {
    if (auto p = std::get_if<11>(std::addressof(v_)))
        return **p;
    wrong_kind("Value is not a Measured");
}
const FunctionValue& Value::as_function() const {
    if (auto p = std::get_if<12>(std::addressof(v_)))
        return **p;
    wrong_kind("Value is not a Function");
}
const Anchor& Value::as_anchor() const {
    if (auto p = std::get_if<13>(std::addressof(v_)))
        return **p;
    wrong_kind("Value is not an Anchor");
}

// Goes through Measured values nested in one another until another kind is reached, and returns
// this Value itself if it is not Measured. The reference points into the payload and lasts no
// longer than that payload.
const Value& Value::follow_measured() const {
    const Value* v = this;
    while (auto m = v->if_measured())
        v = m->inner.get();
    return *v;
}

// Values that share a payload give the same address, which the walks below use to visit it once.
// Null means no identity is offered: Null, Number, Bool, Text, Cmap and Anchor. An address
// identifies a payload only while it is alive, since memory can be reused.
const void* Value::payload_identity() const {
    switch (v_.index()) {
    case 4:
        return std::get<4>(v_).get();
    case 5:
        return std::get<5>(v_).get();
    case 6:
        return std::get<6>(v_).get();
    case 8:
        return std::get<8>(v_).get();
    case 9:
        return std::get<9>(v_).get();
    case 10:
        return std::get<10>(v_).get();
    case 11:
        // Measured answers with its inner value and Function with its scope, not with their own
        // boxes. Two functions made in the same scope therefore have equal identities.
        return std::get<11>(v_)->inner.get();
    case 12:
        return std::get<12>(v_)->scope.get();
    case 14:
        return std::get<14>(v_).get();
    case 15:
        return std::get<15>(v_).get();
    default:
        return nullptr;
    }
}

// ---------------------------------------------------------------------------------------------------------

Dict::Dict(std::initializer_list<Entry> entries) {
    // A repeated key keeps its first position and takes the last value: {a: 1, b: 2, a: 3} becomes
    // {a: 3, b: 2}.
    for (const auto& e : entries)
        insert_or_assign(e.first, e.second);
}

// index_ maps each key to its position in entries_, and every change must keep the two in step.
// The pointer returned leads into entries_, so inserting or erasing may invalidate it.
const Value* Dict::find(std::string_view key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

Value* Dict::find(std::string_view key) {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

std::optional<std::size_t> Dict::position(std::string_view key) const {
    auto it = index_.find(key);
    if (it == index_.end())
        return std::nullopt;
    return it->second;
}

bool Dict::insert_or_assign(std::string key, Value value) {
    auto it = index_.find(std::string_view(key));
    if (it != index_.end()) {
        entries_[it->second].second = std::move(value);
        return false;
    }
    // The size before the append is the new entry's position. The key is copied here first because
    // the next line moves it away.
    index_.emplace(key, entries_.size());
    entries_.emplace_back(std::move(key), std::move(value));
    return true;
}

// Keeps the order of the remaining entries, at a cost that grows with the number of entries after
// the removed one.
std::optional<Value> Dict::erase(std::string_view key) {
    auto it = index_.find(key);
    if (it == index_.end())
        return std::nullopt;
    std::size_t pos = it->second;
    index_.erase(it);
    Value removed = std::move(entries_[pos].second);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(pos));
    // Entries after the gap moved down by one. Erasing a from a, b, c leaves b at 0 and c at 1,
    // where the index still said 1 and 2.
    for (std::size_t i = pos; i < entries_.size(); ++i)
        index_[entries_[i].first] = i;
    return removed;
}

void Dict::clear() {
    entries_.clear();
    index_.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Scopes. A scope's borrow is held only while that one scope is read or written, never while its parent is
// visited.

EnvRef new_scope() {
    return std::make_shared<BorrowCell<Environment>>(Environment{});
}

EnvRef new_child_scope(EnvRef parent) {
    Environment env;
    env.parent = std::move(parent);
    return std::make_shared<BorrowCell<Environment>>(std::move(env));
}

// The nearest scope that has the name wins. The value is returned as a copy, so it stays usable
// after the borrow ends and after the scope changes. A null scope simply finds nothing.
std::optional<Value> lookup_in_scope(const EnvRef& scope, std::string_view name) {
    // The caller keeps the first scope alive and each scope its parent, and a lookup changes no scope: the
    // chain is walked without taking a share of each link.
    for (const BorrowCell<Environment>* current = scope.get(); current != nullptr;) {
        auto env = current->read();
        auto it = env->values.find(name);
        if (it != env->values.end())
            return it->second;
        current = env->parent.get();
    }
    return std::nullopt;
}

// Writes to the nearest scope that already holds the name; if none does, the name is defined in
// the starting scope, not the outermost. Returns false, with nothing changed, when the holding
// scope lists the name as readonly.
bool assign_in_scope(const EnvRef& scope, std::string name, Value value) {
    QV_ASSERT(scope != nullptr, "assign_in_scope without a scope");
    EnvRef current = scope;
    while (current) {
        EnvRef next;
        bool holds = false;
        bool readonly = false;
        {
            // The findings are copied out so that this read borrow ends before the write borrow
            // below is taken on the same cell.
            auto env = current->read();
            holds = env->values.find(name) != env->values.end();
            if (holds) {
                for (const auto& r : env->readonly)
                    if (r == name)
                        readonly = true;
            }
            next = env->parent;
        }
        if (holds) {
            if (readonly)
                return false;
            Value old;
            {
                auto env = current->write();
                auto it = env->values.find(name);
                old = std::exchange(it->second, std::move(value));
            }
            return true; // `old` is released after the borrow ends
        }
        current = std::move(next);
    }
    auto env = scope->write();
    env->values.emplace(std::move(name), std::move(value));
    return true;
}

// Drops the scope's share of a value about to be changed and assigned back. If the scope and
// `held` were the only owners, the count falls from 2 to 1 and the _mut methods of `held` edit in
// place instead of copying. Until the caller assigns, the name holds a default Value.
void release_for_reassignment(const EnvRef& scope, std::string_view name, const Value& held) {
    const void* identity = held.payload_identity();
    if (identity == nullptr)
        return;
    EnvRef current = scope;
    while (current) {
        EnvRef parent;
        {
            auto env = current->read();
            auto it = env->values.find(name);
            if (it != env->values.end()) {
                const auto& readonly = env->readonly;
                // A different identity means the name no longer holds this payload, and a readonly
                // name would refuse the later assignment. In both cases the scope must keep what
                // it has.
                if (it->second.payload_identity() != identity ||
                    std::find(readonly.begin(), readonly.end(), name) != readonly.end())
                    return;
            } else {
                parent = env->parent;
            }
        }
        // `parent` is still null when the name was found, so the loop stops with `current` at the
        // holding scope. It also stops at the outermost scope when the name is nowhere; the second
        // find below then fails and nothing is released.
        if (!parent)
            break;
        current = std::move(parent);
    }
    if (!current)
        return;
    Value released;
    {
        auto env = current->write();
        auto it = env->values.find(name);
        if (it != env->values.end())
            released = std::exchange(it->second, Value());
    }
    // `released` is let go after the borrow ends; `held` still shares its payload.
}

// ---------------------------------------------------------------------------------------------------------
// Instance dependence. Walked with an explicit stack; shared payloads are visited once.

namespace {

// The stack holds bare pointers into the value under test, which must stay alive and unchanged
// during the walk. Because `seen` is keyed by address, a list that holds the same list twice,
// repeated over 30 levels, costs about 30 visits and not 2^30.
struct InstanceWalk {
    std::vector<const Value*> stack;
    std::unordered_set<const void*> seen;

    bool push_query(const Query& q, bool check_instance) {
        if (check_instance && q.instance)
            return false;
        for (const auto& step : q.steps)
            push_step(step);
        return true;
    }
    // Only index and call steps carry Values; other steps add nothing to the walk.
    void push_step(const QueryStep& step) {
        if (auto i = std::get_if<QueryIndex>(&step)) {
            stack.push_back(&i->index);
        } else if (auto c = std::get_if<QueryCall>(&step)) {
            for (const auto& a : c->args)
                stack.push_back(&a);
            for (const auto& [k, a] : c->named)
                stack.push_back(&a);
        }
    }
    bool run() {
        while (!stack.empty()) {
            const Value* v = stack.back();
            stack.pop_back();
            switch (v->kind()) {
            case ValueKind::Anchor:
                return false;
            case ValueKind::Geometry: {
                const Query& q = *v->as_geometry();
                if (!seen.insert(&q).second)
                    break;
                if (!push_query(q, true))
                    return false;
                break;
            }
            // Only the query decides here; the inner value is not visited. A query shared with a
            // Geometry has the same key in `seen` and is examined once.
            case ValueKind::Measured: {
                const Query& q = *v->as_measured().query;
                if (!seen.insert(&q).second)
                    break;
                if (!push_query(q, true))
                    return false;
                break;
            }
            case ValueKind::List:
                if (!seen.insert(v->payload_identity()).second)
                    break;
                for (const auto& item : v->as_list())
                    stack.push_back(&item);
                break;
            case ValueKind::Dict:
                if (!seen.insert(v->payload_identity()).second)
                    break;
                for (const auto& [k, item] : v->as_dict())
                    stack.push_back(&item);
                break;
            case ValueKind::Map:
                if (!seen.insert(v->payload_identity()).second)
                    break;
                for (const auto& [k, item] : v->as_map())
                    stack.push_back(&item);
                break;
            // The remaining kinds count as free of an instance. Objects and functions are among
            // them and are not looked into.
            default:
                break;
            }
        }
        return true;
    }
};

} // namespace

bool value_is_instance_free(const Value& value) {
    InstanceWalk w;
    w.stack.push_back(&value);
    return w.run();
}

bool step_is_instance_free(const QueryStep& step) {
    InstanceWalk w;
    w.push_step(step);
    return w.run();
}

// The query itself must have no instance, and neither may any query or anchor reachable through
// the arguments of its steps.
bool query_is_unbound(const Query& query) {
    InstanceWalk w;
    if (!w.push_query(query, true))
        return false;
    return w.run();
}

// ---------------------------------------------------------------------------------------------------------

namespace {

// Counts the nodes of the value written out as a tree: a shared payload is computed once but
// counted wherever it appears. If x is [1, 2], of size 3, then [x, x] has size 1 + 3 + 3 = 7.
// `open` holds the payloads being computed now, `done` the finished sizes.
struct SizeWalk {
    std::unordered_map<const void*, std::size_t> done;
    std::unordered_set<const void*> open;
    std::size_t depth = 0;
    bool failed = false;

    // Sums saturate: once an operand is over the limit the result stays at the limit plus one, so
    // repeated doubling through shared payloads cannot overflow. Two operands within the limit are
    // added exactly.
    static std::size_t add(std::size_t a, std::size_t b) {
        return a > kMaxValueNodes || b > kMaxValueNodes ? kMaxValueNodes + 1 : a + b;
    }

    // One node for the query, one per step, plus the arguments: a single call with two numbers
    // gives 1 + 1 + 2 = 4.
    std::size_t query(const Query& q) {
        std::size_t total = 1;
        for (const auto& step : q.steps) {
            total = add(total, 1);
            if (auto i = std::get_if<QueryIndex>(&step)) {
                total = add(total, value(i->index));
            } else if (auto c = std::get_if<QueryCall>(&step)) {
                for (const auto& a : c->args)
                    total = add(total, value(a));
                for (const auto& [k, a] : c->named)
                    total = add(total, value(a));
            }
        }
        return total;
    }

    template <class M> std::size_t entries(const M& m) {
        std::size_t total = 1;
        for (const auto& [k, v] : m)
            total = add(total, value(v));
        return total;
    }

    // Size of a shared payload, computed once. `cyclic_ok`: a payload met again inside itself counts as one
    // node (scopes, whose writers print a reference); otherwise the walk fails.
    template <class F> std::size_t shared(const void* id, bool cyclic_ok, F&& compute) {
        if (auto it = done.find(id); it != done.end())
            return it->second;
        // Meeting an open payload means it contains itself. This test comes before compute(), so a
        // scope is not borrowed or walked a second time inside itself.
        if (open.count(id)) {
            if (!cyclic_ok)
                failed = true;
            return 1;
        }
        open.insert(id);
        std::size_t n = compute();
        open.erase(id);
        done.emplace(id, n);
        return n;
    }

    // A function stored in the scope it captured forms a cycle, which is ordinary and so allowed
    // here.
    std::size_t scope(const EnvRef& env) {
        if (!env)
            return 1;
        return shared(env.get(), true, [&] {
            EnvRef parent;
            std::size_t total = 1;
            {
                auto e = env->read();
                total = entries(e->values);
                parent = e->parent;
            }
            return add(total, scope(parent));
        });
    }

    std::size_t value(const Value& v) {
        if (failed)
            return 0;
        // Both early returns come before the increment, so `depth` is balanced on every path.
        // After a failure the sizes mean nothing, and expanded_value_size discards them.
        if (depth >= kMaxValueDepth) {
            failed = true;
            return 0;
        }
        ++depth;
        std::size_t n = 1;
        switch (v.kind()) {
        case ValueKind::List:
            n = shared(v.payload_identity(), false, [&] {
                std::size_t total = 1;
                for (const auto& item : v.as_list())
                    total = add(total, value(item));
                return total;
            });
            break;
        case ValueKind::Dict:
            n = shared(v.payload_identity(), false, [&] { return entries(v.as_dict()); });
            break;
        case ValueKind::Map:
            n = shared(v.payload_identity(), false, [&] { return entries(v.as_map()); });
            break;
        case ValueKind::Object:
            // The object stays borrowed for reading while its arguments and layers are measured.
            // Each layer counts as one node plus its entries.
            n = shared(v.payload_identity(), false, [&] {
                auto o = v.as_object()->read();
                std::size_t total = entries(o->args);
                for (const auto& layer : o->layers)
                    total = add(total, entries(layer.second));
                return total;
            });
            break;
        case ValueKind::Geometry:
            n = shared(v.payload_identity(), false, [&] { return query(*v.as_geometry()); });
            break;
        case ValueKind::Measured: {
            const auto& m = v.as_measured();
            n = add(shared(m.query.get(), false, [&] { return query(*m.query); }), value(m.value()));
            break;
        }
        case ValueKind::Function:
            n = add(1, scope(v.as_function().scope));
            break;
        case ValueKind::Site:
            // As many nodes as its location record: the record, its file, and "loc" with three numbers.
            n = shared(v.payload_identity(), false, [] { return std::size_t{6}; });
            break;
        case ValueKind::ArgSites: {
            // As many as the Map of sites it stands for: the map, and six nodes per key one level down (a
            // key written twice, "_0" named after the first positional argument, is one entry).
            const auto& arguments = v.if_arg_sites()->arguments;
            // Tested outside shared(), because a size already in `done` would skip the lambda,
            // while the depth differs from one place to another.
            if (!arguments.empty() && depth >= kMaxValueDepth)
                failed = true;
            n = shared(v.payload_identity(), false, [&] {
                std::vector<std::string_view> keys;
                keys.reserve(arguments.size());
                for (const auto& argument : arguments)
                    keys.emplace_back(argument.first);
                std::sort(keys.begin(), keys.end());
                const auto distinct = std::unique(keys.begin(), keys.end()) - keys.begin();
                // Keys "_0", "x" and "_0" leave two distinct ones, so the size is 1 + 6 * 2 = 13.
                return 1 + 6 * static_cast<std::size_t>(distinct);
            });
            break;
        }
        default:
            break;
        }
        --depth;
        return n;
    }
};

} // namespace

// A size equal to the limit is still accepted. Nothing is returned for a larger value, one nested
// too deeply, or one that contains itself other than through a scope.
std::optional<std::size_t> expanded_value_size(const Value& value) {
    SizeWalk w;
    std::size_t n = w.value(value);
    if (w.failed || n > kMaxValueNodes)
        return std::nullopt;
    return n;
}

Diagnostic value_limit_diagnostic() {
    return new_diagnostic("E_LIMIT", "值嵌套过深或过大", "", Loc{});
}

} // namespace quivane::core
