#include "core/data/csv_reader.hpp"

#include <cstring>

#include <fmt/format.h>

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

bool CsvReader::check_utf8() {
    if (text_is_utf8_)
        return true;
    for (std::size_t i = 0; i < count_; ++i) {
        const std::size_t bad = first_invalid_utf8(fields_[i]);
        if (bad == std::string_view::npos)
            continue;
        error_ = fmt::format(
            "CSV parse error: record {} (line {}, field: {}, byte: {}): invalid UTF-8 in field {} "
            "at byte index {}",
            position_.record, position_.line, i, position_.byte, i, bad);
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
        if (pos_ < n) { // a line break ends the record
            if (data[pos_] == '\r' && pos_ + 1 < n && data[pos_ + 1] == '\n')
                ++pos_;
            ++pos_;
            ++line_;
        }
        break;
    }
    ++records_;

    if (unclosed_quote_) {
        error_ = fmt::format("CSV parse error: record {} (line {}, field: {}, byte: {}): quoted field not "
                             "closed before the end of the text",
                             position_.record, position_.line, count_ - 1, position_.byte);
        return state_ = Status::error;
    }
    if (position_.record == 0) {
        expected_fields_ = count_;
    } else if (count_ != expected_fields_) {
        error_ =
            fmt::format("CSV error: record {} (line: {}, byte: {}): found record with {} fields, but the "
                        "previous record has {} fields",
                        position_.record, position_.line, position_.byte, count_, expected_fields_);
        return state_ = Status::error;
    }
    if (!check_utf8())
        return state_ = Status::error;
    return Status::record;
}

} // namespace quivane::core
