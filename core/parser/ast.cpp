#include "core/parser/ast.hpp"

#include <fmt/format.h>

#include "core/util/json_writer.hpp"
#include "core/util/number_text.hpp"

namespace quivane::core {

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

void append_path(std::string& out, const std::vector<std::string>& path) {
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
    void operator()(const expr::Index& i) {
        out += "Index(";
        append_expr(out, *i.base);
        out += ", ";
        append_expr(out, *i.index);
        out += ')';
    }
    void operator()(const expr::Member& m) {
        out += "Member(";
        append_expr(out, *m.base);
        out += ", ";
        out += m.name;
        out += ')';
    }
    void operator()(const expr::Method& m) {
        out += "Method(";
        append_expr(out, *m.base);
        out += ", ";
        out += m.name;
        out += ", ";
        append_args(out, m.args);
        out += ')';
    }
    void operator()(const expr::Unary& u) {
        out += "Unary(";
        append_quoted(out, u.op);
        out += ", ";
        append_expr(out, *u.operand);
        out += ')';
    }
    void operator()(const expr::Binary& b) {
        out += "Binary(";
        append_quoted(out, b.op);
        out += ", ";
        append_expr(out, *b.left);
        out += ", ";
        append_expr(out, *b.right);
        out += ')';
    }
};

void append_expr(std::string& out, const Expr& e) {
    std::visit(ExprPrinter{out}, e.kind);
}

struct StmtPrinter {
    std::string& out;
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

} // namespace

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
