// Statements of a document or module: recognised by their first token, free-form (no separators).

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "core/parser/parser.hpp"

namespace quivane::core {

namespace {

// The statement readers append to the caller's list instead of returning a statement, so that a statement is
// built in place rather than moved through several results.
template <class Kind> Status append(std::vector<Stmt>& out, Kind&& kind, Loc loc) {
    // Braces rather than emplace_back's parentheses: clang before 16 has no parenthesized aggregate
    // initialization, and the fuzz targets build with clang.
    out.push_back(
        Stmt{StmtKind(std::in_place_type<StoredKind<std::decay_t<Kind>>>, std::forward<Kind>(kind)), loc});
    return ok_status();
}

// Appends a statement of an inline kind at `loc` whose parts the caller then reads into place: the
// expression of a binding or an expression statement is built where it stays. On a failure the caller
// returns it at once and the list with the unfinished statement is dropped.
template <class Kind> Kind& start(std::vector<Stmt>& out, Loc loc) {
    Stmt& s = out.emplace_back();
    s.loc = loc;
    return s.kind.template emplace<Kind>();
}

Status parse_if(std::vector<Stmt>& out, Parser& p, Loc loc) {
    p.take_token();
    stmt::If s;
    for (;;) {
        QV_TRY_ASSIGN(Expr condition, parse_expression(p, 0));
        QV_TRY_ASSIGN(std::vector<Stmt> body, parse_block(p));
        s.branches.push_back(IfBranch{std::move(condition), std::move(body)});
        if (!p.current_is(TokenKind::Else))
            break;
        p.take_token();
        if (p.current_is(TokenKind::If)) {
            p.take_token();
            continue;
        }
        QV_TRY_ASSIGN(s.else_body, parse_block(p));
        break;
    }
    return append(out, std::move(s), loc);
}

Status parse_for(std::vector<Stmt>& out, Parser& p, Loc loc) {
    p.take_token();
    std::vector<Pattern> patterns;
    QV_TRY_ASSIGN(Pattern first, parse_pattern(p, 0));
    patterns.push_back(std::move(first));
    while (p.current_is(TokenKind::Comma)) {
        p.take_token();
        QV_TRY_ASSIGN(Pattern next, parse_pattern(p, 0));
        patterns.push_back(std::move(next));
    }
    Pattern pattern =
        patterns.size() == 1 ? std::move(patterns.front()) : Pattern{pattern::Tuple{std::move(patterns)}};
    std::unordered_set<std::string> seen;
    for (std::string& name : collect_pattern_names(pattern)) {
        if (name != "_" && !seen.insert(std::move(name)).second) {
            return p.error_at(p.current(), "Duplicate loop binding");
        }
    }
    QV_TRY(p.expect_token("in"));
    QV_TRY_ASSIGN(Expr iterable, parse_expression(p, 0));
    QV_TRY_ASSIGN(std::vector<Stmt> body, parse_block(p));
    return append(out, stmt::For{std::move(pattern), std::move(iterable), std::move(body)}, loc);
}

Status parse_function(std::vector<Stmt>& out, Parser& p, Loc loc, bool exported) {
    p.take_token();
    QV_TRY_ASSIGN(std::string name, p.expect_identifier());
    QV_TRY(p.expect_token("("));
    auto params = std::make_shared<std::vector<Param>>();
    while (!p.current_is(TokenKind::RightParen)) {
        QV_TRY_ASSIGN(std::string param, p.expect_identifier());
        std::optional<Expr> default_value;
        if (p.current_is(TokenKind::Assign)) {
            p.take_token();
            QV_TRY_ASSIGN(default_value, parse_expression(p, 0));
        }
        params->push_back(Param{std::move(param), std::move(default_value)});
        if (!p.current_is(TokenKind::Comma))
            break;
        p.take_token();
    }
    QV_TRY(p.expect_token(")"));
    QV_TRY_ASSIGN(std::vector<Stmt> body, parse_block(p));
    return append(out,
                  stmt::Function{std::move(name), std::move(params),
                                 std::make_shared<const std::vector<Stmt>>(std::move(body)), exported},
                  loc);
}

Status parse_import(std::vector<Stmt>& out, Parser& p, Loc loc) {
    p.take_token();
    QV_TRY(p.expect_token("{"));
    stmt::Import s;
    for (;;) {
        QV_TRY_ASSIGN(std::string name, p.expect_identifier());
        std::string alias = name;
        if (token_is(p.current(), "as")) {
            p.take_token();
            QV_TRY_ASSIGN(alias, p.expect_identifier());
        }
        s.names.push_back(stmt::ImportName{std::move(name), std::move(alias)});
        if (!p.current_is(TokenKind::Comma))
            break;
        p.take_token();
    }
    QV_TRY(p.expect_token("}"));
    QV_TRY(p.expect_token("from"));
    const Token& path = p.take_token();
    if (!path.is_string)
        return p.error_at(p.current(), "Expected module path");
    QV_TRY_ASSIGN(StringLiteral lit, unescape_string_token(path.text.source(), p.file, path.loc));
    s.path = std::move(lit.text);
    return append(out, std::move(s), loc);
}

Status parse_statement(std::vector<Stmt>& out, Parser& p) {
    const Loc loc = p.current().loc;
    p.statement_column = loc.column;
    bool exported = false;
    if (p.current_is(TokenKind::Export)) {
        p.take_token();
        exported = true;
    }
    const Token& t = p.current();
    switch (t.kind) {
    case TokenKind::If:
        return parse_if(out, p, loc);
    case TokenKind::For:
        return parse_for(out, p, loc);
    case TokenKind::While: {
        p.take_token();
        QV_TRY_ASSIGN(Expr condition, parse_expression(p, 0));
        QV_TRY_ASSIGN(std::vector<Stmt> body, parse_block(p));
        return append(out, stmt::While{std::move(condition), std::move(body)}, loc);
    }
    case TokenKind::Function:
        return parse_function(out, p, loc, exported);
    case TokenKind::Return:
        p.take_token();
        return parse_expression_into(p, start<stmt::Return>(out, loc).value);
    case TokenKind::Break:
        p.take_token();
        return append(out, stmt::Break{}, loc);
    case TokenKind::Continue:
        p.take_token();
        return append(out, stmt::Continue{}, loc);
    case TokenKind::Import:
        return parse_import(out, p, loc);
    case TokenKind::StyleBlock:
        p.take_token();
        return append(out, stmt::Style{std::string(t.text.source())}, loc);
    default:
        break;
    }
    if (p.peek_is(TokenKind::Assign)) {
        if (!is_word(t.kind))
            return p.error_at(t, "Expected identifier");
        stmt::Bind& bind = start<stmt::Bind>(out, loc);
        bind.name = Name(p.take_token().text.source());
        p.take_token();
        bind.exported = exported;
        return parse_expression_into(p, bind.value);
    }
    Expr& written = start<stmt::Expr>(out, loc).expression;
    QV_TRY(parse_expression_into(p, written));
    if (!p.current_is(TokenKind::Assign))
        return ok_status();
    // Not an expression statement after all: an assignment to an index.
    Expr target = std::move(written);
    out.pop_back();
    p.take_token();
    if (!target.is<expr::Index>() || exported) {
        Diagnostic error = p.error_at(p.current(), "Assignment needs a dictionary index");
        // `p.margins = ...`: a newcomer's way of setting an option after the call.
        const auto* ref = target.as<expr::Ref>();
        if (ref != nullptr && ref->path.size() >= 2 && !exported) {
            const std::string owner = ref->path[ref->path.size() - 2].str();
            const std::string& member = ref->path.back().str();
            // The call that made the owner, when a statement before this one of its block binds it to one.
            std::string maker = "...";
            for (auto it = out.rbegin(); it != out.rend(); ++it) {
                const auto* bind = it->as<stmt::Bind>();
                if (bind == nullptr || bind->name.str() != owner)
                    continue;
                if (const auto* call = bind->value.as<expr::Call>()) {
                    maker.clear();
                    for (const Name& part : call->path)
                        maker += (maker.empty() ? "" : ".") + part.str();
                }
                break;
            }
            error.message +=
                fmt::format("; {0}.{1} is a member, and members cannot be assigned: give {1} in the "
                            "call that makes {0}, as in {0} = {2}({1} = ...), or for a "
                            "dictionary write {0}[\"{1}\"] = ...",
                            owner, member, maker);
        }
        return error;
    }
    QV_TRY_ASSIGN(Expr value, parse_expression(p, 0));
    return append(out, stmt::SetIndex{std::move(target), std::move(value)}, loc);
}

} // namespace

Result<std::vector<Stmt>> parse_statements(Parser& parser, bool in_block) {
    std::vector<Stmt> statements;
    if (!in_block) {
        // A document holds about one statement per line. Reserving that many spares copying the list while
        // it grows; for a document with long statements the unused rest is never written.
        statements.reserve(parser.line_count());
    }
    for (;;) {
        if (!in_block)
            parser.release_consumed(); // no token of an earlier statement is referenced any more
        const Token& t = parser.current();
        if (t.is_end() || (in_block && t.kind == TokenKind::RightBrace))
            break;
        if (!in_block && statements.size() >= parser.max_top_level_statements)
            return new_diagnostic("E_LIMIT",
                                  parser.language == util::MessageLanguage::English
                                      ? "More than 1,000,000 execution steps"
                                      : "执行步骤超过 1,000,000",
                                  parser.file, t.loc);
        QV_TRY(parse_statement(statements, parser));
    }
    return statements;
}

Result<std::vector<Stmt>> parse_block(Parser& parser) {
    // Blocks nest through recursion here and in every walk of the tree; bound them like expressions.
    if (parser.current_is(TokenKind::LeftBrace) && parser.block_depth >= kMaxBlockNesting) {
        return parser.error_at(parser.current(), fmt::format("Block nesting exceeds {}", kMaxBlockNesting));
    }
    const std::size_t open_line = parser.current().loc.line;
    QV_TRY(parser.expect_token("{"));
    ++parser.block_depth;
    QV_TRY_ASSIGN(std::vector<Stmt> body, parse_statements(parser, true));
    // Blocks run to the end of the file when one is left open: the brace that was not closed is the news.
    if (parser.current().is_end())
        return parser.error_at(
            parser.current(),
            fmt::format("Expected }} to close the {{ of line {}, found end of file", open_line));
    QV_TRY(parser.expect_token("}"));
    --parser.block_depth;
    return body;
}

Result<Pattern> parse_pattern(Parser& parser, std::size_t depth) {
    if (depth > kMaxPatternNesting) {
        return parser.error_at(parser.current(),
                               fmt::format("Pattern nesting exceeds {}", kMaxPatternNesting));
    }
    if (parser.current_is(TokenKind::LeftParen)) {
        parser.take_token();
        std::vector<Pattern> items;
        QV_TRY_ASSIGN(Pattern first, parse_pattern(parser, depth + 1));
        items.push_back(std::move(first));
        while (parser.current_is(TokenKind::Comma)) {
            parser.take_token();
            if (parser.current_is(TokenKind::RightParen))
                break;
            QV_TRY_ASSIGN(Pattern next, parse_pattern(parser, depth + 1));
            items.push_back(std::move(next));
        }
        QV_TRY(parser.expect_token(")"));
        return Pattern{pattern::Tuple{std::move(items)}};
    }
    QV_TRY_ASSIGN(std::string name, parser.expect_identifier());
    return Pattern{pattern::Name{std::move(name)}};
}

Result<std::vector<Stmt>> parse_module_text(std::string_view text, std::string_view file,
                                            const ParseLimits& limits) {
    Lexer lexer(text, file, limits.max_tokens, limits.language);
    Parser parser(lexer, file);
    parser.max_top_level_statements = limits.max_top_level_statements;
    parser.held_tokens_before_read_ahead = limits.held_tokens_before_read_ahead;
    parser.language = limits.language;
    auto statements = parse_statements(parser, false);
    // The first mistake of the file is the one reported. The parser takes tokens as it goes, and reads some
    // ahead of the one it looks at, so how far the lexer got when the parse stopped says nothing about
    // which failure comes first. A parse error about a token read cleanly lies before any failure of the
    // tokens (every such token does), so it stands; a parse error about the end of the tokens, or a text
    // that parsed, gives way to the failure of the tokens, if there is one.
    if (const Diagnostic* error = lexer.error()) {
        if (statements.ok() || parser.error_at_end)
            return *error;
    }
    return statements;
}

} // namespace quivane::core
