#include "language/analysis/document_index.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "core/parser/parser.hpp"
#include "core/util/utf8.hpp"
#include "language/analysis/catalog_lookups.hpp"
#include "language/analysis/highlight_tokens.hpp"

namespace quivane::language {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// Bounds of the parses that look for loop bodies: per header, and per text beyond 8 bytes per byte of text.
constexpr std::size_t kLoopHeaderBudget = 64 * 1024;
constexpr std::size_t kTextParseAllowance = 1024 * 1024;

std::string_view quotes_trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == '"' || text.front() == '\''))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == '"' || text.back() == '\''))
        text.remove_suffix(1);
    return text;
}

// A token of the walk: its span and a view of its text.
struct TokenRef {
    HighlightKind kind;
    std::size_t start;
    std::size_t end;
    std::string_view text;

    bool is(std::string_view t) const { return text == t; }
};

struct Scope {
    std::size_t start;
    std::size_t end;
};

// The walk over the tokens of one text without its comments.
class IndexBuilder {
public:
    // The tokens come from the facts that the requests on this text version read too.
    IndexBuilder(std::string_view uri, std::string_view text, bool english)
        : uri_(uri), shared_uri_(std::make_shared<const std::string>(uri)), text_(text), english_(english),
          facts_(text_facts(text)), all_(facts_->tokens), code_(facts_->code) {
        pair_brackets();
        // The next "in" after each token, for the loop headers.
        next_in_.assign(code_.size() + 1, kNone);
        for (std::size_t i = code_.size(); i-- > 0;)
            next_in_[i] = i + 1 < code_.size() && tok(i + 1).is("in") ? i + 1 : next_in_[i + 1];
    }

    DocumentIndex build() {
        // Most entries are assignments, one per name followed by "=": room for them at once, so that an
        // index of hundreds of thousands of entries is not moved again at every growth of the list.
        std::size_t assignments = 0;
        for (std::size_t i = 0; i + 1 < count(); ++i)
            if (all_[code_[i]].kind == HighlightKind::Name && tok(i + 1).is("="))
                ++assignments;
        index_.symbols.reserve(assignments);
        scopes_.push_back({0, text_.size()});
        std::size_t u = 0;
        while (u < count()) {
            while (scopes_.size() > 1 && scopes_.back().end < tok(u).start)
                scopes_.pop_back();
            u = step(u);
        }
        return std::move(index_);
    }

private:
    std::size_t count() const { return code_.size(); }
    TokenRef tok(std::size_t i) const {
        const TokenSpan& t = all_[code_[i]];
        return TokenRef{t.kind, t.start, t.end, text_.substr(t.start, t.end - t.start)};
    }
    bool tok_is(std::size_t i, std::string_view text) const { return i < count() && tok(i).is(text); }

    void pair_brackets() {
        close_of_.assign(count(), kNone);
        std::vector<std::size_t> open;
        for (std::size_t i = 0; i < count(); ++i) {
            std::string_view t = tok(i).text;
            if (t.size() != 1 || tok(i).kind != HighlightKind::Punctuation)
                continue;
            char c = t[0];
            if (c == '(' || c == '[' || c == '{') {
                open.push_back(i);
            } else if (c == ')' || c == ']' || c == '}') {
                char opener = c == ')' ? '(' : c == ']' ? '[' : '{';
                for (std::size_t k = open.size(); k-- > 0;) {
                    if (tok(open[k]).text[0] == opener) {
                        close_of_[open[k]] = i;
                        open.resize(k);
                        break;
                    }
                }
            }
        }
    }

    // The end offset of the group opened at token `i`: the end of its closer, or the end of the text.
    std::size_t group_end(std::size_t i) const {
        return close_of_[i] == kNone ? text_.size() : tok(close_of_[i]).end;
    }

    bool exported_at(std::size_t u) const { return u > 0 && tok(u - 1).is("export"); }

    std::shared_ptr<const DocComment> documentation(std::size_t first,
                                                    std::span<const DeclaredParameter> params) {
        if (!documented_)
            return nullptr;
        std::size_t before = code_[first];
        std::span<const TokenSpan> tokens(all_.data(), before);
        std::vector<HighlightToken> lines = collect_doc_comment_lines(text_, tokens, tok(first).start);
        if (lines.empty())
            return nullptr;
        return std::make_shared<const DocComment>(
            parse_doc_comment(lines, params, english_, index_.diagnostics));
    }

    SymbolEntry entry(std::size_t name_token, SymbolKind kind, Scope scope, bool exported) const {
        SymbolEntry e;
        e.name = tok(name_token).text;
        e.kind = kind;
        e.uri = shared_uri_;
        e.from = tok(name_token).start;
        e.to = tok(name_token).end;
        e.scope_start = scope.start;
        e.scope_end = scope.end;
        e.exported = exported;
        return e;
    }

    std::size_t step(std::size_t u) {
        // Every statement this walk looks at starts with a name: most tokens are not one.
        if (all_[code_[u]].kind != HighlightKind::Name)
            return u + 1;
        const TokenRef t = tok(u);
        if (t.is("import") && tok_is(u + 1, "{"))
            return import_statement(u);
        if (t.is("function") && tok_is(u + 2, "("))
            return function_definition(u);
        if (t.is("for")) {
            for_loop(u);
            return u + 1;
        }
        if (t.kind == HighlightKind::Name && tok_is(u + 1, "=") && statement_start(u))
            assignment(u);
        return u + 1;
    }

    std::size_t import_statement(std::size_t u) {
        std::size_t open = u + 1;
        // Without a closer the brace stands in for it, and no name is recorded.
        std::size_t close = close_of_[open] == kNone ? open : close_of_[open];
        std::size_t path_token = close + 2;
        if (path_token >= count() || tok(path_token).kind != HighlightKind::String)
            return u + 1;
        std::string path(quotes_trimmed(tok(path_token).text));
        for (std::size_t i = open + 1; i < close;) {
            ImportRecord record;
            record.name = tok(i).text;
            if (tok_is(i + 1, "as") && i + 2 < count()) {
                record.local = tok(i + 2).text;
                i += 3;
            } else {
                record.local = record.name;
                i += 1;
            }
            record.path = path;
            record.scope_start = scopes_.back().start;
            record.scope_end = scopes_.back().end;
            index_.imports.push_back(std::move(record));
            if (i < close && tok(i).is(","))
                ++i;
        }
        return path_token + 1;
    }

    std::size_t function_definition(std::size_t u) {
        bool exported = exported_at(u);
        std::size_t name_token = u + 1;
        std::size_t open = u + 2;
        std::size_t close = close_of_[open] == kNone ? count() : close_of_[open];
        std::vector<DeclaredParameter> params;
        for (std::size_t j = open + 1; j < close;) {
            std::size_t k = j;
            while (k < close && tok(k).kind != HighlightKind::Name)
                ++k;
            if (k >= close)
                break;
            DeclaredParameter p{std::string(tok(k).text), tok(k).start, tok(k).end, std::nullopt};
            std::size_t next = k + 1;
            if (next < close && tok(next).is("=")) {
                std::size_t first = next + 1;
                std::size_t m = first;
                while (m < close && !tok(m).is(",")) {
                    // A bracketed group is stepped over whole, so commas inside a call do not end it.
                    m = close_of_[m] != kNone ? std::min(close_of_[m] + 1, close) : m + 1;
                }
                std::string_view value;
                if (m > first) {
                    std::size_t from = tok(first).start;
                    value = text_.substr(from, tok(m - 1).end - from);
                }
                p.default_text = std::string(util::trim_unicode_white_space(value));
                next = m;
            }
            params.push_back(std::move(p));
            j = next;
            if (j < close && tok(j).is(","))
                ++j;
        }
        SymbolEntry function = entry(name_token, SymbolKind::Function, scopes_.back(), exported);
        function.documentation = documentation(exported ? u - 1 : u, params);
        function.params = params;
        // Held apart: the entries appended below may move the function's entry.
        std::shared_ptr<const DocComment> function_doc = function.documentation;
        index_.symbols.push_back(std::move(function));
        if (close < count() && tok_is(close + 1, "{")) {
            std::size_t body = close + 1;
            Scope scope{tok(body).start, group_end(body)};
            scopes_.push_back(scope);
            for (const DeclaredParameter& p : params) {
                SymbolEntry e;
                e.name = p.name;
                e.kind = SymbolKind::Parameter;
                e.uri = shared_uri_;
                e.from = p.from;
                e.to = p.to;
                e.scope_start = scope.start;
                e.scope_end = scope.end;
                if (function_doc)
                    e.documentation =
                        std::make_shared<const DocComment>(parameter_doc(*function_doc, p.name));
                index_.symbols.push_back(std::move(e));
            }
            return body + 1;
        }
        return close < count() ? close + 1 : count();
    }

    static DocComment parameter_doc(const DocComment& function_doc, const std::string& name) {
        DocComment doc;
        if (auto it = function_doc.params.find(name); it != function_doc.params.end()) {
            doc.description = it->second.description;
            doc.type = it->second.type.value_or("");
        }
        for (const auto& [tag, block] : function_doc.languages) {
            DocBlock b;
            if (auto it = block.params.find(name); it != block.params.end()) {
                b.description = it->second.description;
                b.type = it->second.type.value_or("");
            }
            doc.languages.emplace(tag, std::move(b));
        }
        return doc;
    }

    void for_loop(std::size_t u) {
        std::size_t in = next_in_[u];
        if (in == kNone)
            return;
        // The body is the first "{" after "in" whose header text parses as one expression: braces of the
        // iterated expression (a dictionary literal) leave it unfinished. Only a brace outside every bracket
        // of the header can be the body (an expression has its brackets balanced), and none after a closer
        // that nothing opened; the parses of one header, and of all headers of a text, are bounded, so that
        // an unfinished header above a long text costs linear time, not a parse per later brace.
        std::size_t body = kNone;
        const std::size_t from = tok(in).end;
        std::size_t header_bytes = 0;
        long depth = 0;
        for (std::size_t k = in + 1; k < count(); ++k) {
            const TokenRef t = tok(k);
            if (t.is("{") && depth == 0) {
                std::size_t length = t.start - from;
                header_bytes += length;
                parsed_bytes_ += length;
                if (header_bytes > kLoopHeaderBudget || parsed_bytes_ > parse_budget_)
                    break;
                if (core::parse_expression_text(text_.substr(from, length), uri_).ok()) {
                    body = k;
                    break;
                }
            }
            if (t.is("(") || t.is("[") || t.is("{"))
                ++depth;
            else if ((t.is(")") || t.is("]") || t.is("}")) && --depth < 0)
                break;
        }
        if (body == kNone)
            return;
        Scope scope{tok(body).start, group_end(body)};
        for (std::size_t k = u + 1; k < in; ++k) {
            if (tok(k).kind == HighlightKind::Name && !tok(k).is("_"))
                index_.symbols.push_back(entry(k, SymbolKind::Variable, scope, false));
        }
    }

    bool statement_start(std::size_t u) const {
        if (u == 0)
            return true;
        // Inside closed parentheses or brackets a name starts no statement, even at the start of a line:
        // there it names an argument of a call continued on that line ("target = c.top_left" below
        // "c.add(x,"). One still unclosed is most often a call being typed above the lines that follow, which
        // stay statements.
        if (std::size_t open = facts_->open_after[u - 1];
            open != TextFacts::kNone && close_of_[open] != kNone) {
            char opener = text_[tok(open).start];
            if (opener == '(' || opener == '[')
                return false;
        }
        const TokenRef before = tok(u - 1);
        if (before.is("{") || before.is("}") || before.is("export"))
            return true;
        // After a comma the line goes on with the arguments of a call, even when its bracket is still open
        // (a line broken further down leaves every bracket before it open). A call being typed above the
        // lines that follow ends in its parenthesis, not in a comma.
        if (before.is(","))
            return false;
        return text_.substr(before.end, tok(u).start - before.end).find('\n') != std::string_view::npos;
    }

    void assignment(std::size_t u) {
        bool exported = exported_at(u);
        SymbolEntry e = entry(u, SymbolKind::Variable, scopes_.back(), exported);
        if (tok_is(u + 3, ".") && tok_is(u + 4, "add")) {
            // Material made in the call itself is known: a plot, a line or other material.
            const bool made = tok_is(u + 5, "(") && u + 7 < count() &&
                              tok(u + 6).kind == HighlightKind::Name && tok_is(u + 7, "(");
            e.value_type = !made                                  ? std::string("instance")
                           : is_plot_constructor(tok(u + 6).text) ? std::string(kPlotInstanceType)
                           : tok(u + 6).text == "line"            ? std::string(kLineInstanceType)
                                                                  : std::string(kMaterialInstanceType);
        } else if (tok_is(u + 2, "{"))
            e.value_type = "dict";
        else if (tok_is(u + 3, "("))
            e.value_type = tok(u + 2).text;
        if (e.value_type.empty() && u + 2 < count() && tok(u + 2).kind == HighlightKind::Name &&
            !tok_is(u + 3, ".") && !tok_is(u + 3, "["))
            e.alias = tok(u + 2).text;
        e.documentation = documentation(exported ? u - 1 : u, {});
        index_.symbols.push_back(std::move(e));
    }

    std::string_view uri_;
    std::shared_ptr<const std::string> shared_uri_;
    std::string_view text_;
    bool english_;
    std::shared_ptr<const TextFacts> facts_;
    const std::vector<TokenSpan>& all_;    // comments included
    const std::vector<std::size_t>& code_; // the indices of the tokens that are not comments
    std::vector<std::size_t> close_of_;
    std::vector<std::size_t> next_in_;
    std::vector<Scope> scopes_;
    DocumentIndex index_;
    // Bytes handed to the expression parser for loop headers, and the most a text may hand it.
    std::size_t parsed_bytes_ = 0;
    std::size_t parse_budget_ = 8 * text_.size() + kTextParseAllowance;
    // Whether the text holds a "##" at all: documentation comments start with it, and most definitions of
    // a large text have none to look for.
    bool documented_ = text_.find("##") != std::string_view::npos;
};

bool visible_at(const SymbolEntry& e, std::size_t offset) {
    return e.scope_start <= offset && offset <= e.scope_end;
}

} // namespace

const std::string& SymbolEntry::file() const {
    static const std::string none;
    return uri ? *uri : none;
}

const DocComment& SymbolEntry::doc() const {
    static const DocComment none;
    return documentation ? *documentation : none;
}

std::string_view symbol_kind_name(SymbolKind kind) {
    switch (kind) {
    case SymbolKind::Function:
        return "function";
    case SymbolKind::Parameter:
        return "parameter";
    case SymbolKind::Variable:
        break;
    }
    return "variable";
}

DocumentIndex build_document_index(std::string_view uri, std::string_view text, bool english) {
    return IndexBuilder(uri, text, english).build();
}

std::vector<const SymbolEntry*> visible_symbols_in(const DocumentIndex& index, std::size_t offset) {
    std::vector<const SymbolEntry*> visible;
    for (const SymbolEntry& e : index.symbols) {
        if (visible_at(e, offset))
            visible.push_back(&e);
    }
    // Outer scopes first, then by position, so that the innermost and then the latest definition of each
    // name comes last and wins.
    std::stable_sort(visible.begin(), visible.end(), [](const SymbolEntry* a, const SymbolEntry* b) {
        std::size_t size_a = a->scope_end - a->scope_start;
        std::size_t size_b = b->scope_end - b->scope_start;
        if (size_a != size_b)
            return size_a > size_b;
        return a->from < b->from;
    });
    std::map<std::string_view, const SymbolEntry*> by_name;
    for (const SymbolEntry* e : visible)
        by_name[e->name] = e;
    std::vector<const SymbolEntry*> out;
    out.reserve(by_name.size());
    for (const auto& [name, e] : by_name)
        out.push_back(e);
    return out;
}

const SymbolEntry* find_visible_symbol(const DocumentIndex& index, std::string_view name,
                                       std::size_t offset) {
    const SymbolEntry* best = nullptr;
    for (const SymbolEntry& e : index.symbols) {
        if (e.name != name || !visible_at(e, offset))
            continue;
        std::size_t size = e.scope_end - e.scope_start;
        std::size_t best_size = best ? best->scope_end - best->scope_start : 0;
        if (!best || size < best_size || (size == best_size && e.from >= best->from))
            best = &e;
    }
    return best;
}

std::vector<SymbolEntry> visible_symbols_at(const ServerContext& context, std::string_view uri,
                                            std::size_t offset) {
    DocumentIndex index =
        build_document_index(uri, stored_text(context, uri), english_answers(context.locale));
    std::vector<SymbolEntry> out;
    for (const SymbolEntry* e : visible_symbols_in(index, offset))
        out.push_back(*e);
    return out;
}

} // namespace quivane::language
