#include "core/data/data_source.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/model/object.hpp"

#include "core/data/csv_reader.hpp"
#include "core/data/data_number.hpp"
#include "core/data/json_reader.hpp"
#include "core/data/ordered_json.hpp"
#include "core/util/ascii.hpp"
#include "core/util/suggest.hpp"
#include "core/util/utf8.hpp"

namespace quivane::core {

namespace {

Diagnostic data_failure(std::string_view message, std::string_view file, Loc loc) {
    return new_diagnostic("E_DATA", message, file, loc);
}

// Whether the path ends in ".csv" in any letter case. Only ASCII letters lower-case to ASCII "c", "s" and
// "v", so comparing the last four bytes without regard to ASCII case matches full Unicode lower-casing.
bool has_csv_extension(std::string_view path) {
    return path.size() >= 4 && util::equals_ignoring_ascii_case(path.substr(path.size() - 4), ".csv");
}

// The description of a top-level JSON value that is not an object, naming where the value starts.
std::string not_an_object(std::string_view text, const OrderedJson& json) {
    std::size_t at = 0;
    std::size_t line = 1;
    std::size_t column = 1;
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
        if (text[at] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
        ++at;
    }
    const char* kind = json.is_array()     ? "数组"
                       : json.is_string()  ? "字符串"
                       : json.is_boolean() ? "布尔值"
                       : json.is_null()    ? "null"
                                           : "数字";
    return fmt::format("第 {} 行第 {} 列：需要对象，收到{}", line, column, kind);
}

// A cell without its surrounding Unicode white space. Most cells start and end with a visible ASCII
// character and have nothing to lose.
std::string_view trim_cell(std::string_view cell) {
    if (!cell.empty()) {
        const auto first = static_cast<unsigned char>(cell.front());
        const auto last = static_cast<unsigned char>(cell.back());
        if (first > 0x20 && first < 0x7F && last > 0x20 && last < 0x7F)
            return cell;
    }
    return util::trim_unicode_white_space(cell);
}

// The text cells of one column. A text met again shares the payload of its first occurrence (texts are
// copy-on-write, so sharing shows nowhere), which makes a column of repeated labels cost one Value per
// cell. Only the first kMaxDistinct distinct texts are remembered, so that a column of unique texts does
// not pay for a large index.
class TextCells {
public:
    Value get(std::string_view text) {
        if (auto it = seen_.find(text); it != seen_.end())
            return it->second;
        Value cell = Value::text(std::string(text), false);
        if (seen_.size() < kMaxDistinct)
            seen_.emplace(cell.as_text().text, cell); // the key views the shared, unchanging payload
        return cell;
    }

private:
    static constexpr std::size_t kMaxDistinct = 4096;
    std::unordered_map<std::string_view, Value> seen_;
};

// The index of the first header field that repeats an earlier one exactly, or `count`. An open-addressing
// table of field indices costs a few bytes per field where a hash set of views would take some forty, which
// matters for a header of millions of fields.
template <class Slot> std::size_t first_repeated_field(const CsvReader& reader, std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count)
        size *= 2;
    constexpr Slot kEmpty = static_cast<Slot>(-1);
    std::vector<Slot> slots(size, kEmpty);
    const std::hash<std::string_view> hash;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view name = reader.field(i);
        std::size_t at = hash(name) & (size - 1);
        for (; slots[at] != kEmpty; at = (at + 1) & (size - 1)) {
            if (reader.field(slots[at]) == name)
                return i;
        }
        slots[at] = static_cast<Slot>(i);
    }
    return count;
}

// The data file as the document's reader knows it: its path from the document's folder when it lies inside
// it, else the whole path.
std::string_view shown_path(std::string_view path, std::string_view file) {
    const std::size_t slash = file.rfind('/');
    if (slash != std::string_view::npos && path.size() > slash + 1 &&
        path.substr(0, slash + 1) == file.substr(0, slash + 1))
        return path.substr(slash + 1);
    return path;
}

// A format fault of a CSV text, named by the data file, its line and column, and what was met there.
Diagnostic csv_format_error(const CsvError& error, std::string_view path, std::string_view file, Loc loc) {
    const std::string where =
        fmt::format("{} 第 {} 行第 {} 列", shown_path(path, file), error.line, error.column);
    std::string message;
    switch (error.kind) {
    case CsvError::Kind::field_count:
        message = fmt::format("CSV 各行字段数须与表头相同：{}：该行有 {} 个字段，表头有 {} 个", where,
                              error.found, error.expected);
        break;
    case CsvError::Kind::unclosed_quote:
        message = fmt::format("CSV 引号字段须闭合：{}：此处的引号直到文件末尾都没有闭合", where);
        break;
    case CsvError::Kind::invalid_utf8:
        message = fmt::format("CSV 须为 UTF-8 文本：{}：字节 0x{:02X} 不是有效的 UTF-8", where,
                              static_cast<unsigned>(error.byte_value));
        break;
    }
    return new_diagnostic_owned("E_DATA", std::move(message), file, loc);
}

Result<Value> load_csv_table(std::string_view text, std::string_view path, std::string_view file, Loc loc) {
    CsvReader reader(text);
    auto status = reader.next();
    if (status == CsvReader::Status::error)
        return csv_format_error(reader.error(), path, file, loc);
    if (status == CsvReader::Status::end)
        return data_failure("CSV 需要非空数据行", file, loc);

    // The header's fields in order: the first empty one or the first repeated one, whichever comes first.
    const std::size_t count = reader.field_count();
    std::size_t empty = 0;
    while (empty < count && !util::trim_unicode_white_space(reader.field(empty)).empty())
        ++empty;
    const std::size_t repeated = count < 0xFFFFFFFFu ? first_repeated_field<std::uint32_t>(reader, count)
                                                     : first_repeated_field<std::size_t>(reader, count);
    if (repeated < empty)
        return new_diagnostic_owned("E_DATA",
                                    fmt::format("CSV 表头需要非空、无重复的列名：列名 {} 重复",
                                                util::quote_word(reader.field(repeated))),
                                    file, loc);
    if (empty < count)
        return data_failure("CSV 表头需要非空、无重复的列名", file, loc);
    // Nothing is built for a header without rows.
    if (reader.at_end())
        return data_failure("CSV 需要非空数据行", file, loc);
    std::vector<std::string> names;
    names.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        names.emplace_back(reader.field(i));

    // Every record ends at a line break but the last, so the line breaks bound the rows; reserving once
    // avoids moving the columns while they grow. A record of n fields takes at least n bytes (its
    // separators and line break), which bounds the rows again when line breaks sit inside quoted fields
    // or make empty lines: the columns never reserve more than one Value per byte of text between them.
    std::size_t expected_rows = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (expected_rows == 0)
        expected_rows = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\r'));
    expected_rows = std::min(expected_rows, text.size() / std::max<std::size_t>(names.size(), 1)) + 1;
    std::vector<List> columns(names.size());
    for (auto& column : columns)
        column.reserve(expected_rows);
    // Made for a column at its first text cell: most columns of a wide table hold numbers only.
    std::vector<std::unique_ptr<TextCells>> texts(names.size());
    std::size_t rows = 0;
    while ((status = reader.next()) == CsvReader::Status::record) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            std::string_view cell = trim_cell(reader.field(i));
            if (cell.empty()) {
                columns[i].emplace_back();
                continue;
            }
            if (auto number = parse_csv_number(cell)) {
                if (!is_exact_data_number(*number))
                    return new_diagnostic_owned(
                        "E_DATA",
                        fmt::format("CSV 数值必须有限且能精确表示：第 {} 个数据行的列 {} 为 {}", rows + 1,
                                    util::quote_word(names[i]), util::quote_word(cell)),
                        file, loc);
                columns[i].emplace_back(NumberValue{*number, {}});
            } else {
                if (!texts[i])
                    texts[i] = std::make_unique<TextCells>();
                columns[i].push_back(texts[i]->get(cell));
            }
        }
        ++rows;
    }
    if (status == CsvReader::Status::error)
        return csv_format_error(reader.error(), path, file, loc);
    if (rows == 0 || names.empty())
        return data_failure("CSV 需要非空数据行", file, loc);

    Dict table;
    for (std::size_t i = 0; i < names.size(); ++i) {
        table.insert_or_assign(std::move(names[i]), Value::list(std::move(columns[i])));
    }
    return Value::dict(std::move(table));
}

Result<Value> load_json_table(std::string_view text, std::string_view path, std::string_view file, Loc loc) {
    auto read = read_json_text(text, JsonTop::object);
    if (!read.ok())
        return new_diagnostic_owned(
            "E_DATA", fmt::format("table JSON 需要列对象：{} {}", shown_path(path, file), read.error()), file,
            loc);
    OrderedJson json = std::move(read).value();
    if (!json.is_object()) {
        return new_diagnostic_owned(
            "E_DATA",
            fmt::format("table JSON 需要列对象：{} {}", shown_path(path, file), not_an_object(text, json)),
            file, loc);
    }
    if (json.empty())
        return data_failure("table JSON 需要非空的列对象", file, loc);

    Dict table;
    std::size_t length = 0;
    bool first = true;
    for (auto& [key, column] : json.get_ref<OrderedJson::object_t&>()) {
        if (!column.is_array() || column.empty() || key.empty() || (!first && column.size() != length)) {
            std::string detail = key.empty()          ? std::string("有一列的列名为空")
                                 : !column.is_array() ? fmt::format("列 {} 不是数组", util::quote_word(key))
                                 : column.empty()     ? fmt::format("列 {} 为空", util::quote_word(key))
                                                  : fmt::format("列 {} 有 {} 项，前面的列有 {} 项",
                                                                util::quote_word(key), column.size(), length);
            return new_diagnostic_owned(
                "E_DATA", fmt::format("table 各列必须为等长非空数组，列名不能为空：{}", detail), file, loc);
        }
        length = column.size();
        first = false;
        QV_TRY_ASSIGN(Value cells, convert_data_cells(column, true, file, loc));
        table.insert_or_assign(key, std::move(cells));
    }
    return Value::dict(std::move(table));
}

Result<Value> load_json_array(std::string_view text, std::string_view path, std::string_view file, Loc loc) {
    // A long list of numbers is read without a JSON tree, which would take more memory than the list.
    {
        List numbers;
        if (read_json_number_list(text, numbers))
            return Value::list(std::move(numbers));
    }
    auto read = read_json_text(text, JsonTop::array);
    if (!read.ok())
        return new_diagnostic_owned(
            "E_DATA", fmt::format("无效 JSON：{} {}", shown_path(path, file), read.error()), file, loc);
    OrderedJson json = std::move(read).value();
    if (!json.is_array() || json.empty())
        return data_failure("array 需要非空的一维或二维数组", file, loc);
    const auto& first = json.front();
    if (first.is_array()) {
        if (first.empty())
            return data_failure("二维数组须为非空矩形矩阵", file, loc);
        return convert_matrix_rows(json, first.size(), file, loc);
    }
    return convert_data_cells(json, false, file, loc);
}

Result<Value> load_json_dict(std::string_view text, std::string_view path, std::string_view file, Loc loc) {
    auto read = read_json_text(text, JsonTop::object);
    if (!read.ok())
        return new_diagnostic_owned(
            "E_DATA", fmt::format("无效 JSON：{} {}", shown_path(path, file), read.error()), file, loc);
    OrderedJson json = std::move(read).value();
    if (!json.is_object())
        return data_failure("dict JSON 需要对象 / dict JSON requires an object", file, loc);
    return ordered_json_to_value(std::move(json), file, loc);
}

} // namespace

Result<Value> load_data_source(std::string_view kind, std::string_view path, std::string_view bytes,
                               std::string_view file, Loc loc) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    if (kind == "table") {
        if (has_csv_extension(path))
            return load_csv_table(bytes, path, file, loc);
        return load_json_table(bytes, path, file, loc);
    }
    if (kind == "array")
        return load_json_array(bytes, path, file, loc);
    QV_ASSERT(kind == "dict", "load_data_source: unknown data built-in");
    return load_json_dict(bytes, path, file, loc);
}

Diagnostic data_error(std::string_view file, Loc loc, Diagnostic error) {
    return new_diagnostic_owned("E_DATA", std::move(error.message), file, loc);
}

Result<Value> load_data_file(const ResourceStore& store, std::string_view kind, std::string_view src,
                             std::string_view current_file, Loc loc) {
    const std::string path = resolve_relative_path(current_file, src);
    auto bytes = read_resource(store, path, current_file, loc);
    if (!bytes.ok())
        return data_error(current_file, loc, std::move(bytes).error());
    return load_data_source(kind, path, *bytes, current_file, loc);
}

} // namespace quivane::core
