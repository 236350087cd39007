#include "language/analysis/definition.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/util/regex.hpp"
#include "language/analysis/file_uri.hpp"
#include "language/analysis/highlight_tokens.hpp"

namespace quivane::language {

namespace {

struct Indexed {
    DocumentIndex index;
    std::unordered_map<std::string_view, std::vector<const SymbolEntry*>> by_name;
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

    std::shared_ptr<const Indexed> find(std::string_view uri, std::string_view text, bool english) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->english == english && it->uri == uri && it->text == text) {
                std::shared_ptr<const Indexed> found = it->indexed;
                if (it != entries_.begin())
                    std::rotate(entries_.begin(), it, std::next(it));
                return found;
            }
        }
        return nullptr;
    }

    void keep(std::string_view uri, std::string_view text, bool english,
              std::shared_ptr<const Indexed> indexed) {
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
        std::shared_ptr<const Indexed> indexed;
    };
    std::vector<Entry> entries_;
    std::size_t bytes_ = 0; // of the kept texts
};

IndexMemo& index_memo() {
    static IndexMemo memo;
    return memo;
}

// The index of the text stored under `uri`, from the memo or built and kept.
std::shared_ptr<const Indexed> memo_indexed(const ServerContext& context, std::string_view uri,
                                            bool english) {
    std::string_view text = stored_text(context, uri);
    std::shared_ptr<const Indexed> indexed = index_memo().find(uri, text, english);
    if (!indexed) {
        auto built = std::make_shared<Indexed>();
        built->index = build_document_index(uri, text, english);
        for (const SymbolEntry& e : built->index.symbols)
            built->by_name[e.name].push_back(&e);
        indexed = built;
        index_memo().keep(uri, text, english, indexed);
    }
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
const SymbolEntry* visible_entry(const Indexed& indexed, std::string_view name, std::size_t offset) {
    auto it = indexed.by_name.find(name);
    if (it == indexed.by_name.end())
        return nullptr;
    const SymbolEntry* best = nullptr;
    for (const SymbolEntry* e : it->second) {
        if (offset < e->scope_start || offset > e->scope_end)
            continue;
        std::size_t size = e->scope_end - e->scope_start;
        std::size_t best_size = best ? best->scope_end - best->scope_start : 0;
        if (!best || size < best_size || (size == best_size && e->from >= best->from))
            best = e;
    }
    return best;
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
            if (entry->alias.empty() || !entry->doc.description.empty() || !entry->doc.languages.empty())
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
    std::set<std::string> visited;
    if (auto entry = resolve_definition(context, uri, word.word, offset, visited))
        return DefinitionLocation{entry->file, entry->from, entry->to};

    // The first token whose range holds the offset, both ends included: the one that ends just at it, or
    // else the one around it.
    std::shared_ptr<const TextFacts> facts = text_facts(text);
    std::size_t at = offset > 0 ? facts->token_at(offset - 1) : TextFacts::kNone;
    if (at == TextFacts::kNone || facts->tokens[at].end != offset)
        at = facts->token_at(offset);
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
        // The word is escaped: document text never becomes pattern syntax.
        std::string pattern = "(?:\\.|--)" + util::regex_escape(bare) + "(?:\\s|\\{|:)";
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

std::vector<const SymbolEntry*> VisibleNames::starting_with(std::string_view prefix) const {
    std::vector<const SymbolEntry*> found;
    for (const auto& [name, entries] : held_->indexed->by_name) {
        if (!starts_with_ignoring_case(name, prefix))
            continue;
        if (const SymbolEntry* entry = visible_entry(*held_->indexed, name, offset_))
            found.push_back(entry);
    }
    return found;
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

std::shared_ptr<const DocumentIndex> stored_document_index(const ServerContext& context,
                                                           std::string_view uri) {
    std::shared_ptr<const Indexed> indexed = memo_indexed(context, uri, english_answers(context.locale));
    return std::shared_ptr<const DocumentIndex>(indexed, &indexed->index);
}

} // namespace quivane::language
