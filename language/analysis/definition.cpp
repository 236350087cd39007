#include "language/analysis/definition.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "core/util/regex.hpp"
#include "language/analysis/file_uri.hpp"
#include "language/analysis/highlight_tokens.hpp"
#include "language/analysis/stylesheet_classes.hpp"

namespace quivane::language {

namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The order of texts with their ASCII letters taken in one case.
bool folded_before(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        char x = ascii_lower(a[i]);
        char y = ascii_lower(b[i]);
        if (x != y)
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    return a.size() < b.size();
}

// Names in folded_before order, then in the order of their bytes: the names that start with a prefix in
// either case are one run of that order, and so are the entries of one name.
bool name_before(std::string_view a, std::string_view b) {
    if (folded_before(a, b))
        return true;
    return !folded_before(b, a) && a < b;
}

// The entries of an index in name_before order, those of one name in index order: one sorted array rather
// than a table of lists, which cost an allocation per name of a document that defines hundreds of thousands.
struct NameOrder {
    std::vector<const SymbolEntry*> all;
    // The entries of inner scopes alone (functions, loops): few, even in a large document.
    std::vector<const SymbolEntry*> inner;
};

// The first eight bytes of a name with its ASCII letters in one case, the first in the highest byte (zeros
// after a shorter name): integers in folded_before order, or equal.
std::uint64_t folded_key(std::string_view name) {
    std::uint64_t key = 0;
    for (std::size_t i = 0; i < 8; ++i)
        key = key << 8 | static_cast<unsigned char>(i < name.size() ? ascii_lower(name[i]) : '\0');
    return key;
}

struct Indexed {
    DocumentIndex index;
    std::size_t text_size = 0;

    // Whether the entry is visible in the whole text: every other entry has an inner scope.
    bool document_wide(const SymbolEntry* e) const {
        return e->scope_start == 0 && e->scope_end >= text_size;
    }

    // Put in order on first use: a publication reads the index but looks no name up.
    const NameOrder& order() const {
        std::call_once(ordered_, [this] {
            // Sorted by the integer keys in four stable passes of sixteen bits each (a comparison sort of a
            // large document's names cost more than building its index), then the rare runs of equal keys
            // (names that share their first eight bytes) by whole name; equal names stay in index order.
            using Keyed = std::pair<std::uint64_t, const SymbolEntry*>;
            std::vector<Keyed> keyed;
            keyed.reserve(index.symbols.size());
            for (const SymbolEntry& e : index.symbols)
                keyed.emplace_back(folded_key(e.name), &e);
            // A small index is sorted directly: the passes' tables would cost more than its names.
            constexpr std::size_t kRadixFrom = std::size_t{1} << 14;
            std::vector<Keyed> spare(keyed.size() < kRadixFrom ? 0 : keyed.size());
            std::vector<std::size_t> starts(keyed.size() < kRadixFrom ? 0 : std::size_t{1} << 16);
            if (keyed.size() < kRadixFrom)
                std::stable_sort(keyed.begin(), keyed.end(),
                                 [](const Keyed& a, const Keyed& b) { return a.first < b.first; });
            for (int shift = 0; shift < 64 && keyed.size() >= kRadixFrom; shift += 16) {
                std::fill(starts.begin(), starts.end(), 0);
                for (const Keyed& k : keyed)
                    ++starts[(k.first >> shift) & 0xFFFF];
                if (starts[(keyed.front().first >> shift) & 0xFFFF] == keyed.size())
                    continue; // one digit for all (the bytes past short names): nothing moves
                std::size_t total = 0;
                for (std::size_t& start : starts)
                    total += std::exchange(start, total);
                for (const Keyed& k : keyed)
                    spare[starts[(k.first >> shift) & 0xFFFF]++] = k;
                keyed.swap(spare);
            }
            for (auto run = keyed.begin(); run != keyed.end();) {
                auto end =
                    std::find_if(run, keyed.end(), [&](const Keyed& k) { return k.first != run->first; });
                // A run is most often one name defined again and again (already in order): checked
                // before it is sorted, which for a name bound 400,000 times cost more than the rest.
                auto by_name = [](const Keyed& a, const Keyed& b) {
                    return name_before(a.second->name, b.second->name);
                };
                if (end - run > 1 && !std::is_sorted(run, end, by_name))
                    std::stable_sort(run, end, by_name);
                run = end;
            }
            order_.all.reserve(keyed.size());
            for (const auto& [key, e] : keyed) {
                order_.all.push_back(e);
                if (!document_wide(e))
                    order_.inner.push_back(e);
            }
            ordered_now_.store(true, std::memory_order_release);
        });
        return order_;
    }

    // Whether the order is made already, so that a lookup through it costs no sort.
    bool ordered() const { return ordered_now_.load(std::memory_order_acquire); }

    // Whether a name is better looked up by a walk over all entries than through the order: while the order
    // is not made (a server makes it on another thread after a change), the first few lookups each walk
    // the entries, which costs far less than the sort; the ones after them make the order.
    bool walk_instead() const {
        return !ordered() && unordered_lookups_.fetch_add(1, std::memory_order_relaxed) < kWalkedLookups;
    }

    // The entries named `name`.
    std::span<const SymbolEntry* const> named(std::string_view name) const {
        const auto& all = order().all;
        auto first =
            std::lower_bound(all.begin(), all.end(), name, [](const SymbolEntry* e, std::string_view n) {
                return name_before(e->name, n);
            });
        auto last = first;
        while (last != all.end() && (*last)->name == name)
            ++last;
        return {first, last};
    }

private:
    static constexpr std::size_t kWalkedLookups = 16;
    mutable std::once_flag ordered_;
    mutable NameOrder order_;
    mutable std::atomic<bool> ordered_now_{false};
    mutable std::atomic<std::size_t> unordered_lookups_{0};
};

// The indexes of the last few documents, by uri, language and text: hover, signature help, completion and
// type inference resolve many names of the same unchanged document, request after request, and an index
// depends only on the uri, the text and the language. A document has one entry, of its latest text: a new
// text replaces the entry of the old one, whatever its size, so that every version is indexed once. Older
// entries of other documents give way when there are more than kEntries or their texts together pass
// kMaxTextBytes; the newest entry always stays.
class IndexMemo {
public:
    static constexpr std::size_t kEntries = 8;
    static constexpr std::size_t kMaxTextBytes = std::size_t{64} << 20; // all kept texts together

    using Found = std::shared_future<std::shared_ptr<const Indexed>>;

    // The entry of the text, or an invalid future. Its index may still be built on another thread.
    Found find(std::string_view uri, std::string_view text, bool english) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->english == english && it->uri == uri && it->text == text) {
                Found found = it->indexed;
                if (it != entries_.begin())
                    std::rotate(entries_.begin(), it, std::next(it));
                return found;
            }
        }
        return {};
    }

    void keep(std::string_view uri, std::string_view text, bool english, Found indexed) {
        std::erase_if(entries_, [&](const Entry& e) {
            bool replaced = e.english == english && e.uri == uri;
            if (replaced)
                bytes_ -= e.text.size();
            return replaced;
        });
        while (!entries_.empty() && (entries_.size() == kEntries || bytes_ + text.size() > kMaxTextBytes)) {
            bytes_ -= entries_.back().text.size();
            entries_.pop_back();
        }
        bytes_ += text.size();
        entries_.insert(entries_.begin(),
                        Entry{std::string(uri), std::string(text), english, std::move(indexed)});
    }

private:
    struct Entry {
        std::string uri;
        std::string text;
        bool english = true;
        Found indexed;
    };
    std::vector<Entry> entries_;
    std::size_t bytes_ = 0; // of the kept texts
};

std::shared_ptr<const Indexed> build_indexed(std::string_view uri, std::string_view text, bool english) {
    auto built = std::make_shared<Indexed>();
    built->index = build_document_index(uri, text, english);
    built->text_size = text.size();
    return built;
}

IndexMemo& index_memo() {
    static IndexMemo memo;
    return memo;
}

// The index of the text stored under `uri`, from the memo or built and kept.
std::shared_ptr<const Indexed> memo_indexed(const ServerContext& context, std::string_view uri,
                                            bool english) {
    std::string_view text = stored_text(context, uri);
    if (IndexMemo::Found kept = index_memo().find(uri, text, english); kept.valid())
        return kept.get();
    std::shared_ptr<const Indexed> indexed = build_indexed(uri, text, english);
    std::promise<std::shared_ptr<const Indexed>> made;
    made.set_value(indexed);
    index_memo().keep(uri, text, english, made.get_future().share());
    return indexed;
}

// The index of every document one request looks into, built once (the texts do not change meanwhile), with
// its entries grouped by name so that each link of a long alias chain costs only the entries of its name.
class IndexCache {
public:
    explicit IndexCache(const ServerContext& context)
        : context_(context), english_(english_answers(context.locale)) {}

    const Indexed& of(const std::string& uri) {
        auto it = indexes_.find(uri);
        if (it == indexes_.end())
            it = indexes_.emplace(uri, memo_indexed(context_, uri, english_)).first;
        return *it->second;
    }

private:
    const ServerContext& context_;
    bool english_;
    std::map<std::string, std::shared_ptr<const Indexed>, std::less<>> indexes_;
};

// What find_visible_symbol gives, among the entries of one name.
const SymbolEntry* visible_entry(std::span<const SymbolEntry* const> entries, std::size_t offset) {
    const SymbolEntry* best = nullptr;
    for (const SymbolEntry* e : entries) {
        if (offset < e->scope_start || offset > e->scope_end)
            continue;
        std::size_t size = e->scope_end - e->scope_start;
        std::size_t best_size = best ? best->scope_end - best->scope_start : 0;
        if (!best || size < best_size || (size == best_size && e->from >= best->from))
            best = e;
    }
    return best;
}

const SymbolEntry* visible_entry(const Indexed& indexed, std::string_view name, std::size_t offset) {
    if (indexed.walk_instead()) {
        // The entries of the name in index order, as the order holds them.
        std::vector<const SymbolEntry*> entries;
        for (const SymbolEntry& e : indexed.index.symbols)
            if (e.name == name)
                entries.push_back(&e);
        return visible_entry(entries, offset);
    }
    return visible_entry(indexed.named(name), offset);
}

std::string_view without_quotes(std::string_view text) {
    while (!text.empty() && (text.front() == '"' || text.front() == '\''))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '"' || text.back() == '\''))
        text.remove_suffix(1);
    return text;
}

std::string visit_key(std::string_view uri, std::string_view name, std::size_t offset) {
    std::string key(uri);
    key += ':';
    key += name;
    key += ':';
    key += std::to_string(offset);
    return key;
}

std::optional<SymbolEntry> resolve_with(IndexCache& indexes, std::string uri, std::string name,
                                        std::size_t offset, std::set<std::string>& visited) {
    // Each turn is one link of an alias or import chain. `reached` is the last entry found on the way: when
    // a later link leads nowhere (or back to a visited step), the chain ends there.
    std::optional<SymbolEntry> reached;
    for (;;) {
        if (!visited.insert(visit_key(uri, name, offset)).second)
            return reached;
        const Indexed& indexed = indexes.of(uri);
        if (const SymbolEntry* entry = visible_entry(indexed, name, offset)) {
            // A documented alias is a definition of its own; an undocumented one stands for its target.
            if (entry->alias.empty() || !entry->doc().description.empty() || !entry->doc().languages.empty())
                return *entry;
            reached = *entry;
            name = entry->alias;
            offset = entry->from;
            continue;
        }
        const ImportRecord* record = nullptr;
        for (const ImportRecord& r : indexed.index.imports) {
            if (r.local == name && r.scope_start <= offset && offset <= r.scope_end) {
                record = &r;
                break;
            }
        }
        if (!record)
            return reached;
        std::string target = resolve_relative_file_uri(uri, record->path);
        const DocumentIndex& target_index = indexes.of(target).index;
        const SymbolEntry* exported = nullptr;
        for (const SymbolEntry& e : target_index.symbols) {
            if (e.exported && e.scope_start == 0 && e.name == record->name) {
                exported = &e;
                break;
            }
        }
        if (!exported)
            return reached;
        // An imported alias is followed even when it is documented.
        if (exported->alias.empty())
            return *exported;
        reached = *exported;
        uri = std::move(target);
        name = exported->alias;
        offset = exported->from;
    }
}

} // namespace

std::optional<SymbolEntry> resolve_definition(const ServerContext& context, std::string_view uri,
                                              std::string_view name, std::size_t offset,
                                              std::set<std::string>& visited) {
    IndexCache indexes(context);
    return resolve_with(indexes, std::string(uri), std::string(name), offset, visited);
}

std::optional<DefinitionLocation> find_symbol_definition(const ServerContext& context, std::string_view uri,
                                                         std::size_t offset) {
    std::string_view text = stored_text(context, uri);
    WordSpan word = word_at_offset(text, offset);

    // The first token whose range holds the offset, both ends included: the one that ends just at it, or
    // else the one around it.
    std::shared_ptr<const TextFacts> facts = text_facts(text);
    std::size_t at = offset > 0 ? facts->token_at(offset - 1) : TextFacts::kNone;
    if (at == TextFacts::kNone || facts->tokens[at].end != offset)
        at = facts->token_at(offset);
    // A word inside a plain string literal is text, never a reference: `class = "card"` names the rules of
    // a class even where a variable `card` exists. Only an interpolated literal holds names.
    bool in_plain_string = false;
    if (at != TextFacts::kNone && facts->tokens[at].kind == HighlightKind::String) {
        const TokenSpan& token = facts->tokens[at];
        std::string_view literal = std::string_view(facts->text).substr(token.start, token.end - token.start);
        std::string_view prefix = literal.substr(0, literal.find_first_of("\"'"));
        in_plain_string = prefix.find_first_of("fF") == std::string_view::npos && token.start < offset &&
                          offset < token.end;
    }
    std::set<std::string> visited;
    if (!in_plain_string)
        if (auto entry = resolve_definition(context, uri, word.word, offset, visited))
            return DefinitionLocation{entry->file(), entry->from, entry->to};

    if (at != TextFacts::kNone) {
        const TokenSpan& token = facts->tokens[at];
        if (token.kind == HighlightKind::String) {
            std::string_view literal =
                std::string_view(facts->text).substr(token.start, token.end - token.start);
            std::string target = resolve_relative_file_uri(uri, without_quotes(literal));
            if (context.documents.contains(target))
                return DefinitionLocation{target, 0, 0};
        }
    }

    if (!word.word.empty()) {
        std::string_view bare = word.word;
        while (bare.starts_with('-'))
            bare.remove_prefix(1);
        // A class: the first selector that names it (never a comment or a declaration that reads alike).
        if (!word.word.starts_with("--")) {
            std::optional<DefinitionLocation> selector;
            scan_stored_selector_classes(
                context, [&](std::string_view stored_uri, const SelectorClass& named) {
                    if (named.name != bare)
                        return true;
                    selector = DefinitionLocation{std::string(stored_uri), named.from, named.to};
                    return false;
                });
            if (selector)
                return selector;
        }
        // A custom property where it is declared. The word is escaped: document text never becomes pattern
        // syntax.
        std::string pattern = "--" + util::regex_escape(bare) + "(?:\\s|\\{|:)";
        if (auto regex = util::Regex::compile(pattern)) {
            for (const auto& [stored_uri, stored] : context.documents) {
                if (auto match = regex->find(stored))
                    return DefinitionLocation{stored_uri, match->begin(), match->end() - 1};
            }
        }
    }
    return std::nullopt;
}

struct VisibleNames::Held {
    std::shared_ptr<const Indexed> indexed;
};

VisibleNames::VisibleNames(const ServerContext& context, std::string_view uri, std::size_t offset)
    : held_(std::make_shared<const Held>(Held{memo_indexed(context, uri, english_answers(context.locale))})),
      offset_(offset) {}

VisibleNames::~VisibleNames() = default;

const SymbolEntry* VisibleNames::find(std::string_view name) const {
    return visible_entry(*held_->indexed, name, offset_);
}

namespace {

// Calls `each` with the entries of every name of `sorted` (in name_before order) that starts with `prefix`,
// name after name, until it returns false.
template <typename Each>
void for_names_starting_with(const std::vector<const SymbolEntry*>& sorted, std::string_view prefix,
                             Each each) {
    auto at =
        std::lower_bound(sorted.begin(), sorted.end(), prefix,
                         [](const SymbolEntry* e, std::string_view p) { return folded_before(e->name, p); });
    while (at != sorted.end() && starts_with_ignoring_case((*at)->name, prefix)) {
        auto end = at + 1;
        while (end != sorted.end() && (*end)->name == (*at)->name)
            ++end;
        if (!each(std::span<const SymbolEntry* const>(at, end)))
            return;
        at = end;
    }
}

} // namespace

std::vector<const SymbolEntry*> VisibleNames::ranked_starting_with(std::string_view prefix, std::size_t limit,
                                                                   bool& more) const {
    const Indexed& indexed = *held_->indexed;
    more = false;
    // The names that an inner scope around the offset defines: an inner entry, when one is visible, is the
    // innermost one of its name and ranks before every document-wide name.
    std::vector<const SymbolEntry*> found;
    for_names_starting_with(indexed.order().inner, prefix, [&](std::span<const SymbolEntry* const> inner) {
        if (const SymbolEntry* entry = visible_entry(inner, offset_))
            found.push_back(entry);
        return true;
    });
    std::sort(found.begin(), found.end(), ranks_before);
    if (found.size() > limit) {
        found.resize(limit);
        more = true;
        return found;
    }
    // Then the document-wide names in name order, as many as there is room for.
    for_names_starting_with(indexed.order().all, prefix, [&](std::span<const SymbolEntry* const> entries) {
        const SymbolEntry* entry = visible_entry(entries, offset_);
        if (entry == nullptr || !indexed.document_wide(entry))
            return true;
        if (found.size() == limit) {
            more = true;
            return false;
        }
        found.push_back(entry);
        return true;
    });
    return found;
}

bool ranks_before(const SymbolEntry* a, const SymbolEntry* b) {
    std::size_t size_a = a->scope_end - a->scope_start;
    std::size_t size_b = b->scope_end - b->scope_start;
    return size_a != size_b ? size_a < size_b : name_before(a->name, b->name);
}

std::vector<const ImportRecord*> VisibleNames::imports() const {
    std::vector<const ImportRecord*> out;
    for (const ImportRecord& record : held_->indexed->index.imports)
        if (record.scope_start <= offset_ && offset_ <= record.scope_end)
            out.push_back(&record);
    return out;
}

bool starts_with_ignoring_case(std::string_view name, std::string_view prefix) {
    if (name.size() < prefix.size())
        return false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(name[i]) != lower(prefix[i]))
            return false;
    return true;
}

void index_document_ahead(const ServerContext& context, std::string_view uri,
                          std::shared_ptr<const std::string> text,
                          const std::function<void(std::function<void()>)>& run) {
    const bool english = english_answers(context.locale);
    if (index_memo().find(uri, *text, english).valid())
        return;
    auto made = std::make_shared<std::promise<std::shared_ptr<const Indexed>>>();
    index_memo().keep(uri, *text, english, made->get_future().share());
    run([made, uri = std::string(uri), text = std::move(text), english] {
        // An index that fails (out of memory) fails the request that waits for it, not the thread.
        try {
            made->set_value(build_indexed(uri, *text, english));
        } catch (...) {
            made->set_exception(std::current_exception());
        }
    });
}

std::function<void()> name_order_work(const ServerContext& context, std::string_view uri) {
    return [indexed = memo_indexed(context, uri, english_answers(context.locale))] { indexed->order(); };
}

std::shared_ptr<const DocumentIndex> stored_document_index(const ServerContext& context,
                                                           std::string_view uri) {
    std::shared_ptr<const Indexed> indexed = memo_indexed(context, uri, english_answers(context.locale));
    return std::shared_ptr<const DocumentIndex>(indexed, &indexed->index);
}

} // namespace quivane::language
