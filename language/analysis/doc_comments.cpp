/*
 * Finds the run of "##" comments that ends directly above a definition and turns it into
 * descriptions, types, examples and language blocks. The collecting functions reduce their input
 * to token spans and walk backwards from the definition; the parser then reads the lines in text
 * order. It fills one open block, where the last tag decides what an untagged line extends. An
 * @lang line closes that block and opens another. Types also go into a table that outlives the
 * blocks, so a type given in one language can complete the main block at the end.
 */
#include "language/analysis/doc_comments.hpp"

#include <set>

#include "core/model/result.hpp"
#include "core/util/regex.hpp"
#include "core/util/utf8.hpp"

namespace quivane::language {

namespace {

// The patterns are constants of the program: a failure to compile one is a broken invariant.
util::Regex compiled_doc_pattern(const char* pattern) {
    auto regex = util::Regex::compile(pattern);
    QV_ASSERT(regex.has_value(), "a documentation pattern does not compile");
    return std::move(*regex);
}

const util::Regex& param_pattern() {
    // Compiled once, on first use. "{int} count - how many" gives the groups "int", "count" and
    // "how many"; without braces group 1 is unset.
    static const util::Regex regex =
        compiled_doc_pattern(R"(^(?:\{([^}]+)\}\s*)?([A-Za-z_]\w*)\s*(?:-\s*)?(.*)$)");
    return regex;
}

const util::Regex& returns_pattern() {
    // Both parts are optional, so an empty argument matches too. Leading hyphens stay in group 2
    // and are removed by the caller.
    static const util::Regex regex = compiled_doc_pattern(R"(^(?:\{([^}]+)\}\s*)?(.*)$)");
    return regex;
}

const util::Regex& language_tag_pattern() {
    static const util::Regex regex = compiled_doc_pattern(R"(^[a-zA-Z]{2,8}(?:-[a-zA-Z0-9]+)*$)");
    return regex;
}

// Fills the first "{}" and no other; the inserted value is not searched again, so braces in a
// user's tag or name come through unchanged.
std::string format_one(std::string_view pattern, std::string_view value) {
    std::string out;
    std::size_t hole = pattern.find("{}");
    out += pattern.substr(0, hole);
    if (hole != std::string_view::npos) {
        out += value;
        out += pattern.substr(hole + 2);
    }
    return out;
}

// An empty text takes the line without a separator, so leading blank lines vanish while inner ones
// stay: "", "a", "", "b" become "a\n\nb".
void append_line(std::string& text, std::string_view line) {
    if (!text.empty())
        text += '\n';
    text += line;
}

std::string trimmed(std::string_view text) {
    return std::string(util::trim_unicode_white_space(text));
}

std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// What an untagged line is appended to; None drops it, as after @type or an unsupported tag.
enum class Section { Body, See, Example, Param, Returns, None };

// Call line() for the comments in text order, then finish() once, since it moves the result out.
// The declared parameters and the warning list are borrowed and must outlive the parser.
class DocParser {
public:
    DocParser(std::span<const DeclaredParameter> declared, bool english, std::vector<DocWarning>& warnings)
        : declared_(declared), english_(english), warnings_(warnings) {}

    void line(const HighlightToken& token) {
        from_ = token.start;
        to_ = token.end;
        // The token must start with "##": substr throws on a text shorter than two bytes.
        std::string_view content = std::string_view(token.text).substr(2);
        // One blank at most is removed, which keeps the indentation of examples. It also means
        // that "##  @see x", with two spaces, is plain text and not a tag.
        if (!content.empty() && (content.front() == ' ' || content.front() == '\t'))
            content.remove_prefix(1);
        if (!content.starts_with('@')) {
            continuation(content);
            return;
        }
        std::string_view rest = content.substr(1);
        std::size_t tag_end = 0;
        while (tag_end < rest.size()) {
            std::size_t next = tag_end;
            if (util::is_unicode_white_space(util::decode_utf8(rest, next)))
                break;
            // Advances past a whole character once it is known not to be white space, so tag_end
            // stops in front of the separator and never inside a UTF-8 sequence.
            tag_end = next;
        }
        std::string tag(rest.substr(0, tag_end));
        std::string argument = trimmed(rest.substr(tag_end));
        if (tag == "lang") {
            open_language(argument);
        } else if (tag == "type") {
            duplicate_check(tag);
            std::string_view type = argument;
            while (!type.empty() && (type.front() == '{' || type.front() == '}'))
                type.remove_prefix(1);
            while (!type.empty() && (type.back() == '{' || type.back() == '}'))
                type.remove_suffix(1);
            block_.type = std::string(type);
            // A repeated @type overwrites the block's value, but try_emplace keeps the first one,
            // which finish() puts into the main block.
            types_.try_emplace("type", block_.type);
            section_ = Section::None;
        } else if (tag == "returns") {
            duplicate_check(tag);
            auto match = returns_pattern().find(argument);
            DocEntry returns;
            if (match) {
                if (match->groups[1])
                    returns.type = std::string(match->group(argument, 1));
                std::string_view description = match->group(argument, 2);
                // "{int} -- the count" leaves "-- the count" in group 2, stored as "the count".
                while (description.starts_with('-'))
                    description.remove_prefix(1);
                returns.description = trimmed(description);
            }
            // Without braces nothing is recorded, so a type from another language block can still
            // fill the gap in finish().
            if (returns.type)
                types_.try_emplace("returns", *returns.type);
            block_.returns = std::move(returns);
            section_ = Section::Returns;
        } else if (tag == "param") {
            param(argument);
        } else if (tag == "example") {
            block_.examples.push_back(argument);
            section_ = Section::Example;
        } else if (tag == "see") {
            block_.see.push_back(argument);
            section_ = Section::See;
        } else {
            warn(format_one("不支持的文档标签 @{}", tag),
                 format_one("Unsupported documentation tag @{}", tag));
            section_ = Section::None;
        }
    }

    // The last block has no @lang after it to close it, so it is stored here before the types are
    // merged over the main block.
    DocComment finish() {
        close_block();
        for (const auto& [key, type] : types_) {
            if (key == "type") {
                main_.type = type;
            } else if (key == "returns") {
                if (!main_.returns)
                    main_.returns = DocEntry{};
                main_.returns->type = type;
            } else {
                // May create an entry with an empty description when the parameter is documented
                // in another language alone. "param:count" gives "count".
                main_.params[key.substr(6)].type = type; // after "param:"
            }
        }
        return std::move(main_);
    }

private:
    void warn(std::string chinese, std::string english) {
        push_doc_warning(warnings_, english_, from_, to_, std::move(chinese), std::move(english));
    }

    void continuation(std::string_view content) {
        // back(), the returns dereference and current_param_ rely on section_ being set after its
        // entry was stored, and on open_language() resetting it to Body along with the new block.
        switch (section_) {
        case Section::Body:
            append_line(block_.description, content);
            break;
        case Section::Example:
            append_line(block_.examples.back(), content);
            break;
        case Section::See:
            append_line(block_.see.back(), content);
            break;
        case Section::Param:
            append_line(block_.params[current_param_].description, content);
            break;
        case Section::Returns:
            append_line(block_.returns->description, content);
            break;
        case Section::None:
            break;
        }
    }

    void duplicate_check(const std::string& tag) {
        // Reports the repetition but does not stop the caller, which goes on to replace the
        // earlier value. @example and @see skip this check because they may be repeated.
        if (!seen_.insert(tag).second)
            warn(format_one("重复的 @{}", tag), format_one("Duplicate @{}", tag));
    }

    void param(const std::string& argument) {
        auto match = param_pattern().find(argument);
        if (!match) {
            warn("@param 需要参数名", "@param requires a parameter name");
            section_ = Section::None;
            return;
        }
        std::string name(match->group(argument, 2));
        // The prefix keeps a parameter named "type" or "returns" apart from the tags of that name,
        // here and in types_.
        if (!seen_.insert("param:" + name).second)
            warn(format_one("重复的 @param {}", name), format_one("Duplicate @param {}", name));
        bool declared = false;
        for (const DeclaredParameter& p : declared_)
            declared = declared || p.name == name;
        // An undeclared name is reported yet still stored.
        if (!declared) {
            warn(format_one("文档参数 {} 不在函数声明中", name),
                 format_one("Documented parameter {} is not in the declaration", name));
        }
        DocEntry entry;
        if (match->groups[1]) {
            entry.type = std::string(match->group(argument, 1));
            // The table spans languages: "{int} n" in the main block and "{string} n" under @lang
            // zh-CN gives a warning on the second line, and the main block keeps "int". The
            // comparison is of exact text.
            auto [it, inserted] = types_.try_emplace("param:" + name, *entry.type);
            if (!inserted && it->second != *entry.type)
                warn(format_one("{} 的文档类型冲突", name),
                     format_one("Conflicting documented types for {}", name));
        }
        entry.description = std::string(match->group(argument, 3));
        block_.params[name] = std::move(entry);
        current_param_ = name;
        section_ = Section::Param;
    }

    // Stores the open block under the current language and leaves an empty one. Lines of an
    // invalid block were parsed and warned about as usual; its content is dropped here.
    void close_block() {
        if (invalid_) {
            // discarded
        } else if (language_.empty()) {
            // Assigns the base part alone, leaving main_.languages untouched.
            static_cast<DocBlock&>(main_) = std::move(block_);
        } else {
            main_.languages[language_] = std::move(block_);
        }
        block_ = DocBlock{};
    }

    void open_language(const std::string& argument) {
        // Must come before invalid_ and language_ change, because they say where the finished
        // block belongs. It also makes that block visible to the duplicate test below.
        close_block();
        invalid_ = false;
        language_.clear();
        if (!language_tag_pattern().matches_somewhere(argument)) {
            warn("@lang 需要有效语言标签", "@lang requires a valid language tag");
            invalid_ = true;
        } else {
            // Regional variants share one block: "en-US" and "en-GB" both become "en", so the
            // second is reported as a duplicate and discarded.
            std::string tag = lower_ascii(argument);
            if (tag.starts_with("zh"))
                tag = "zh-CN";
            else if (tag.starts_with("en"))
                tag = "en";
            if (main_.languages.contains(tag)) {
                warn(format_one("重复的 @lang {}", argument), format_one("Duplicate @lang {}", argument));
                invalid_ = true;
            }
            language_ = std::move(tag);
        }
        // Repetition is judged within one block, so seen_ starts afresh; types_ is kept for
        // comparison across languages.
        seen_.clear();
        current_param_.clear();
        section_ = Section::Body;
    }

    std::span<const DeclaredParameter> declared_;
    bool english_;
    std::vector<DocWarning>& warnings_;
    DocComment main_;
    DocBlock block_;
    std::string language_; // empty: the main block
    bool invalid_ = false;
    Section section_ = Section::Body;
    std::string current_param_;
    std::set<std::string> seen_;
    std::map<std::string, std::string> types_; // "type", "returns", "param:NAME": the first declared type
    // Byte range of the line being parsed, which warn() attaches to its message.
    std::size_t from_ = 0;
    std::size_t to_ = 0;
};

} // namespace

std::vector<HighlightToken> collect_doc_comment_lines(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    // Scanning stops at the offset, so no token can end beyond it.
    std::vector<HighlightToken> tokens = scan_highlight_tokens(text.substr(0, offset));
    return collect_doc_comment_lines(text, tokens, offset);
}

std::vector<HighlightToken> collect_doc_comment_lines(std::string_view text,
                                                      std::span<const HighlightToken> tokens_before,
                                                      std::size_t offset) {
    std::vector<TokenSpan> spans;
    spans.reserve(tokens_before.size());
    for (const HighlightToken& t : tokens_before)
        spans.push_back(TokenSpan{t.kind, t.start, t.end});
    return collect_doc_comment_lines(text, spans, offset);
}

std::vector<HighlightToken> collect_doc_comment_lines(std::string_view text,
                                                      std::span<const TokenSpan> tokens_before,
                                                      std::size_t offset) {
    // p is the start of whatever stands below the token being examined: first the definition, then
    // the last accepted comment. In "## a\n## b\nfoo" it moves from 10 to 5 to 0, and both
    // comments are taken.
    std::size_t p = std::min(offset, text.size());
    std::size_t first = tokens_before.size();
    while (first > 0) {
        const TokenSpan& token = tokens_before[first - 1];
        // The end test also protects the subtraction p - token.end below from wrapping around.
        if (token.kind != HighlightKind::Comment || token.end > p ||
            !text.substr(token.start, token.end - token.start).starts_with("##"))
            break;
        std::string_view between = text.substr(token.end, p - token.end);
        std::size_t feeds = 0;
        bool blank = true;
        for (std::size_t i = 0; i < between.size();) {
            // Tested before decode_utf8 moves i on. No line feed means the comment shares the line
            // below it; two mean a blank line between.
            if (between[i] == '\n')
                ++feeds;
            if (!util::is_unicode_white_space(util::decode_utf8(between, i)))
                blank = false;
        }
        if (feeds != 1 || !blank)
            break;
        p = token.start;
        --first;
    }
    std::vector<HighlightToken> lines;
    for (std::size_t i = first; i < tokens_before.size(); ++i) {
        const TokenSpan& t = tokens_before[i];
        lines.push_back(
            HighlightToken{std::string(text.substr(t.start, t.end - t.start)), t.kind, t.start, t.end});
    }
    return lines;
}

DocComment parse_doc_comment(std::span<const HighlightToken> lines,
                             std::span<const DeclaredParameter> declared, bool english,
                             std::vector<DocWarning>& warnings) {
    DocParser parser(declared, english, warnings);
    // Order matters, since untagged lines extend the entry before them. With no lines the result
    // is an empty comment and no warnings.
    for (const HighlightToken& line : lines)
        parser.line(line);
    return parser.finish();
}

void push_doc_warning(std::vector<DocWarning>& warnings, bool english, std::size_t from, std::size_t to,
                      std::string chinese, std::string english_text) {
    warnings.push_back(DocWarning{from, to, english ? std::move(english_text) : std::move(chinese)});
}

} // namespace quivane::language
