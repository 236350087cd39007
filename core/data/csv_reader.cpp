#include "core/data/csv_reader.hpp"

#include <algorithm>

#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

// Byte index of the first byte that does not start a valid UTF-8 sequence, or npos.
std::size_t first_invalid_utf8(std::string_view s) {
    std::size_t pos = 0;
    while (pos < s.size()) {
        const auto b = static_cast<unsigned char>(s[pos]);
        if (b < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        const char32_t cp = util::decode_utf8(s, pos);
        // A genuine U+FFFD takes three bytes; a one-byte step marks an invalid sequence.
        if (cp == 0xFFFD && pos - start == 1)
            return start;
    }
    return std::string_view::npos;
}

// Line and column of byte `at`, lines counted as records count them ("\r\n" is one line break) and
// columns in characters. Only a failure asks, so the text is scanned from its start.
void locate(std::string_view text, std::size_t at, std::size_t& line, std::size_t& column) {
    at = std::min(at, text.size());
    line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at; ++i) {
        const char c = text[i];
        if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
            ++line;
            line_start = i + 1;
        }
    }
    column = 1;
    for (std::size_t i = line_start; i < at; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++column;
    }
}

} // namespace

CsvReader::CsvReader(std::string_view text) : text_(text), text_is_utf8_(util::is_valid_utf8(text)) {}

std::string_view CsvReader::read_field(std::size_t index) {
    const char* data = text_.data();
    const std::size_t n = text_.size();
    if (pos_ >= n || data[pos_] != '"') {
        // Unquoted: the field is the text itself up to the separator or line break.
        std::size_t run = pos_;
        while (run < n && data[run] != ',' && data[run] != '\n' && data[run] != '\r')
            ++run;
        std::string_view field(data + pos_, run - pos_);
        pos_ = run;
        return field;
    }
    // Quoted: the text between the quotes with doubled quotes made single, then what follows the closing
    // quote up to the separator.
    quote_at_ = pos_;
    while (quoted_.size() <= index)
        quoted_.emplace_back();
    std::string& out = quoted_[index];
    out.clear();
    ++pos_;
    // The text may end inside the quotes: then where the field ends is unknown.
    unclosed_quote_ = true;
    while (pos_ < n) {
        // Copy the run up to the next byte that needs a decision.
        std::size_t run = pos_;
        while (run < n && data[run] != '"' && data[run] != '\n' && data[run] != '\r')
            ++run;
        out.append(data + pos_, run - pos_);
        pos_ = run;
        if (pos_ >= n)
            break;
        const char c = data[pos_];
        if (c == '"') {
            if (pos_ + 1 < n && data[pos_ + 1] == '"') {
                out += '"';
                pos_ += 2;
                continue;
            }
            ++pos_;
            unclosed_quote_ = false;
            break;
        }
        // A literal line break inside the quotes: kept as written, counted as one line.
        if (c == '\r' && pos_ + 1 < n && data[pos_ + 1] == '\n') {
            out.append("\r\n");
            pos_ += 2;
        } else {
            out += c;
            ++pos_;
        }
        ++line_;
    }
    std::size_t run = pos_;
    while (run < n && data[run] != ',' && data[run] != '\n' && data[run] != '\r')
        ++run;
    out.append(data + pos_, run - pos_);
    pos_ = run;
    return out;
}

CsvReader::Status CsvReader::fail(CsvError::Kind kind, std::size_t at) {
    error_.kind = kind;
    error_.record = position_.record;
    error_.found = count_;
    error_.expected = expected_fields_;
    error_.byte_value = at < text_.size() ? static_cast<unsigned char>(text_[at]) : 0;
    locate(text_, at, error_.line, error_.column);
    return state_ = Status::error;
}

bool CsvReader::check_utf8() {
    if (text_is_utf8_)
        return true;
    for (std::size_t i = 0; i < count_; ++i) {
        if (first_invalid_utf8(fields_[i]) == std::string_view::npos)
            continue;
        // A field is the record's text without its quotes, which only ever split a sequence: the first bad
        // byte of the record's text is the one to show.
        const std::string_view record = text_.substr(position_.byte, pos_ - position_.byte);
        const std::size_t bad = first_invalid_utf8(record);
        fail(CsvError::Kind::invalid_utf8, position_.byte + (bad == std::string_view::npos ? 0 : bad));
        return false;
    }
    return true;
}

bool CsvReader::at_end() const {
    if (state_ != Status::record)
        return true;
    std::size_t at = pos_;
    while (at < text_.size() && (text_[at] == '\n' || text_[at] == '\r'))
        ++at;
    return at >= text_.size();
}

CsvReader::Status CsvReader::next() {
    if (state_ != Status::record)
        return state_;
    const char* data = text_.data();
    const std::size_t n = text_.size();
    // Empty lines do not make records.
    while (pos_ < n && (data[pos_] == '\n' || data[pos_] == '\r')) {
        if (data[pos_] == '\r' && pos_ + 1 < n && data[pos_ + 1] == '\n')
            ++pos_;
        ++pos_;
        ++line_;
    }
    if (pos_ >= n)
        return state_ = Status::end;

    position_ = CsvPosition{records_, line_, pos_};
    count_ = 0;
    for (;;) {
        if (count_ == expected_fields_)
            extra_at_ = pos_;
        const std::string_view field = read_field(count_);
        if (count_ == fields_.size())
            fields_.push_back(field);
        else
            fields_[count_] = field;
        ++count_;
        if (pos_ < n && data[pos_] == ',') {
            ++pos_;
            continue;
        }
        record_end_ = pos_;
        if (pos_ < n) { // a line break ends the record
            if (data[pos_] == '\r' && pos_ + 1 < n && data[pos_ + 1] == '\n')
                ++pos_;
            ++pos_;
            ++line_;
        }
        break;
    }
    ++records_;

    if (unclosed_quote_)
        return fail(CsvError::Kind::unclosed_quote, quote_at_);
    if (position_.record == 0) {
        expected_fields_ = count_;
    } else if (count_ != expected_fields_) {
        return fail(CsvError::Kind::field_count, count_ > expected_fields_ ? extra_at_ : record_end_);
    }
    if (!check_utf8())
        return state_ = Status::error;
    return Status::record;
}

} // namespace quivane::core
