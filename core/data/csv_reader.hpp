#pragma once
// A reader of comma-separated text: records of fields, the first one normally a header.
//
// Dialect: fields separated by ","; a field that starts with a double quote is quoted, and inside it a
// doubled quote stands for one quote while commas and line breaks are literal (text after the closing
// quote up to the next separator is kept as it is); a quote inside an unquoted field is an ordinary
// character; a quote left open at the end of the text is an error, since the field's end cannot be
// known. A record ends at "\n", "\r" or "\r\n"; a line break at the end of the text ends the last
// record without starting another, and empty lines between records are skipped. Nothing is trimmed.
// Fields must be UTF-8, and every record must have as many fields as the first one.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace quivane::core {

// Where a record starts: its number among the records read (the first is 0), its line (from 1) and its
// byte offset in the text.
struct CsvPosition {
    std::size_t record = 0;
    std::size_t line = 1;
    std::size_t byte = 0;
};

// Why reading stopped, and where: the line (from 1) and column (in characters from 1) of the first byte
// that shows the fault, with the counts or the byte that make it one.
struct CsvError {
    enum class Kind {
        field_count,    // a record has `found` fields where the first had `expected`; at the first field too
                        // many, or at the end of the record when fields are missing
        unclosed_quote, // a quoted field runs to the end of the text; at its opening quote
        invalid_utf8,   // at the first byte (`byte_value`) that starts no valid UTF-8 sequence
    };
    Kind kind = Kind::field_count;
    std::size_t line = 1;
    std::size_t column = 1;
    std::size_t record = 0; // the record's number among those read (the first is 0)
    std::size_t found = 0;
    std::size_t expected = 0;
    unsigned char byte_value = 0;
};

class CsvReader {
public:
    explicit CsvReader(std::string_view text);

    enum class Status { record, end, error };

    // Reads the next record. On `record`, field(0 .. field_count()) are its fields, valid until the next
    // call (an unquoted field is a view of the text, a quoted one of the reader's copy without its quotes);
    // on `error`, error() says what is wrong and where. After an error or the end, every further call
    // repeats it.
    Status next();

    std::size_t field_count() const { return count_; }
    std::string_view field(std::size_t i) const { return fields_[i]; }
    const CsvPosition& position() const { return position_; }
    const CsvError& error() const { return error_; }
    // Whether no record follows (only line breaks, or nothing, are left), without reading one.
    bool at_end() const;

private:
    std::string_view read_field(std::size_t index);
    bool check_utf8();
    Status fail(CsvError::Kind kind, std::size_t at);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
    std::size_t records_ = 0;
    std::size_t expected_fields_ = 0;
    bool text_is_utf8_ = true;
    bool unclosed_quote_ = false;
    Status state_ = Status::record;

    std::vector<std::string_view> fields_;
    std::deque<std::string> quoted_; // the text of quoted fields by position; a deque keeps views valid
    std::size_t count_ = 0;
    std::size_t quote_at_ = 0;   // the opening quote of the last quoted field read
    std::size_t extra_at_ = 0;   // where the first field beyond the first record's count starts
    std::size_t record_end_ = 0; // the end of the last record's fields, before its line break
    CsvPosition position_;
    CsvError error_;
};

} // namespace quivane::core
