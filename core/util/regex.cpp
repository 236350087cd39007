/*
 * Compiles UTF-8 patterns with PCRE2 and runs them over subjects, as a single search or as a walk
 * over successive matches. Both find and RegexMatches::next go through Regex::find_from, which
 * turns the engine's offsets into a RegexMatch. find_from switches off PCRE2's own UTF-8 check, so
 * its callers validate the subject first and start on a character boundary. Between calls the walk
 * keeps its position and whether the last match was empty. regex_escape stands apart and needs no
 * engine.
 */
#include "core/util/regex.hpp"

// Must come before pcre2.h: it makes the unsuffixed names stand for the 8-bit library, so offsets
// count bytes.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "core/util/utf8.hpp"

namespace quivane::util {

namespace {

// Backtracking budget of one search: a pattern written by a document cannot make the server spin.
constexpr std::uint32_t kMatchLimit = 10'000'000;
constexpr std::uint32_t kDepthLimit = 100'000;

// Sized from the pattern, so the offsets of every group fit and a successful pcre2_match does not
// return 0. `data` is null when the allocation fails; find_from checks for that.
struct MatchData {
    pcre2_match_data* data;
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;
};

struct MatchContext {
    pcre2_match_context* context;
    MatchContext() : context(pcre2_match_context_create(nullptr)) {
        // Without a context pcre2_match still runs, under the library's default limits.
        if (context != nullptr) {
            pcre2_set_match_limit(context, kMatchLimit);
            pcre2_set_depth_limit(context, kDepthLimit);
        }
    }
    ~MatchContext() { pcre2_match_context_free(context); }
    MatchContext(const MatchContext&) = delete;
    MatchContext& operator=(const MatchContext&) = delete;
};

// Built on first use and shared by all searches, which only read it.
const MatchContext& match_context() {
    static const MatchContext context;
    return context;
}

} // namespace

// Copies of a Regex share one of these; the last to go frees the pattern.
struct Regex::Compiled {
    pcre2_code* code = nullptr;
    ~Compiled() { pcre2_code_free(code); }
};

// `subject` must be the text that was searched, since the spans are offsets into it. An index past
// the last group gives the empty text too.
std::string_view RegexMatch::group(std::string_view subject, std::size_t i) const {
    if (i >= groups.size() || !groups[i])
        return {};
    return subject.substr(groups[i]->begin, groups[i]->end - groups[i]->begin);
}

std::optional<Regex> Regex::compile(std::string_view pattern, std::string* error) {
    int code = 0;
    PCRE2_SIZE offset = 0;
    pcre2_code* compiled =
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                      PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &code, &offset, nullptr);
    if (compiled == nullptr) {
        if (error != nullptr) {
            PCRE2_UCHAR buffer[256];
            int n = pcre2_get_error_message(code, buffer, sizeof buffer);
            *error = n < 0 ? std::string("invalid pattern") : std::string(reinterpret_cast<char*>(buffer));
            *error += " at " + std::to_string(offset);
        }
        return std::nullopt;
    }
    auto holder = std::make_shared<Compiled>();
    holder->code = compiled;
    return Regex(std::move(holder));
}

std::size_t Regex::group_count() const {
    std::uint32_t count = 0;
    pcre2_pattern_info(compiled_->code, PCRE2_INFO_CAPTURECOUNT, &count);
    return count;
}

std::optional<RegexMatch> Regex::find_from(std::string_view subject, std::size_t start,
                                           bool not_empty_at_start, bool& failed) const {
    failed = false;
    MatchData md(compiled_->code);
    if (md.data == nullptr) {
        failed = true;
        return std::nullopt;
    }
    // The subject was validated by the caller; checking it again here would cost a full pass for
    // each match of a walk.
    std::uint32_t options = PCRE2_NO_UTF_CHECK;
    // Retries at the place of an empty match: only a non-empty match beginning exactly at `start`
    // counts.
    if (not_empty_at_start)
        options |= PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED;
    int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                         options, md.data, match_context().context);
    if (rc == PCRE2_ERROR_NOMATCH)
        return std::nullopt;
    // Any other error, such as a limit reached, is kept apart from "no match" so that a walk can
    // stop on it.
    if (rc < 0) {
        failed = true;
        return std::nullopt;
    }
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
    std::uint32_t pairs = pcre2_get_ovector_count(md.data);
    std::size_t groups = group_count() + 1;
    RegexMatch m;
    // Sized by the pattern, not by the match: "(a)|(b)" gives three entries on "a" (rc is 2, group
    // 2 stays unset) and on "b" (rc is 3, group 1 is PCRE2_UNSET).
    m.groups.resize(groups);
    for (std::size_t i = 0; i < groups && i < pairs; ++i) {
        // Groups after the last one that matched are not touched by the engine: rc tells how many are valid.
        if (static_cast<int>(i) >= rc || ov[2 * i] == PCRE2_UNSET)
            continue;
        m.groups[i] = RegexSpan{ov[2 * i], ov[2 * i + 1]};
    }
    return m;
}

std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t start) const {
    // A start equal to the size is allowed, as an empty match can lie at the very end.
    if (start > subject.size() || !is_valid_utf8(subject))
        return std::nullopt;
    // A start inside a character would make the engine refuse the subject; move to the next boundary.
    while (start < subject.size() && (static_cast<unsigned char>(subject[start]) & 0xC0) == 0x80)
        ++start;
    // Dropped here: a failed search looks like no match to the caller.
    bool failed = false;
    return find_from(subject, start, false, failed);
}

RegexMatches::RegexMatches(const Regex& regex, std::string_view subject)
    : regex_(regex), subject_(subject), done_(!is_valid_utf8(subject)) {}

// "x*" on "ax" gives 0-0, then finds nothing non-empty at 0 and steps to 1, gives 1-2, then 2-2 at
// the end, and stops. Once `done_` is set, further calls give none.
std::optional<RegexMatch> RegexMatches::next() {
    while (!done_ && start_ <= subject_.size()) {
        bool failed = false;
        auto m = regex_.find_from(subject_, start_, after_empty_, failed);
        if (failed)
            break;
        if (!m) {
            if (!after_empty_ || start_ >= subject_.size())
                break;
            // No non-empty match where the empty one was: step over one character and search on.
            std::size_t next = start_;
            decode_utf8(subject_, next);
            start_ = next;
            after_empty_ = false;
            continue;
        }
        after_empty_ = m->begin() == m->end();
        start_ = m->end();
        return m;
    }
    done_ = true;
    return std::nullopt;
}

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
    std::vector<RegexMatch> out;
    RegexMatches walk(*this, subject);
    while (auto m = walk.next())
        out.push_back(std::move(*m));
    return out;
}

std::string regex_escape(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() * 2);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        // Letters and digits must stay bare, since a backslash can give them a meaning (\d, \1).
        // Bytes from 0x80 up belong to multi-byte characters and are copied unchanged.
        bool plain = c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                     (c >= 'a' && c <= 'z') || c == '_';
        if (plain) {
            out += ch;
        } else if (c < 0x20 || c == 0x7F) {
            // A newline (0x0A) becomes \x{0a}: high half of the byte first, then the low.
            out += "\\x{";
            out += hex[c >> 4];
            out += hex[c & 15];
            out += '}';
        } else {
            out += '\\';
            out += ch;
        }
    }
    return out;
}

} // namespace quivane::util
