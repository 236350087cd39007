#include "language/lsp/json_reading.hpp"

#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

namespace quivane::language {

namespace {

using nlohmann::json;

// Builds the value through the library's own DOM builder and counts the depth on the way, so that the
// reader refuses a deep body while reading it (no recursion is involved: the reader keeps its own stack).
class DepthLimitedBuilder {
public:
    explicit DepthLimitedBuilder(json& root) : dom_(root, false) {}

    bool null() { return dom_.null(); }
    bool boolean(bool value) { return dom_.boolean(value); }
    bool number_integer(json::number_integer_t value) {
        // The reader hands non-negative integers to number_unsigned: a signed zero here was written "-0".
        if (value == 0)
            return dom_.number_float(-0.0, "-0");
        return dom_.number_integer(value);
    }
    bool number_unsigned(json::number_unsigned_t value) { return dom_.number_unsigned(value); }
    bool number_float(json::number_float_t value, const std::string& text) {
        return std::isfinite(value) && dom_.number_float(value, text);
    }
    bool string(std::string& value) { return dom_.string(value); }
    bool binary(json::binary_t& value) { return false; }
    bool start_object(std::size_t size) { return enter() && dom_.start_object(size); }
    bool key(std::string& value) { return dom_.key(value); }
    bool end_object() {
        --depth_;
        return dom_.end_object();
    }
    bool start_array(std::size_t size) { return enter() && dom_.start_array(size); }
    bool end_array() {
        --depth_;
        return dom_.end_array();
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    bool enter() { return ++depth_ <= kMaxJsonDepth; }

    nlohmann::detail::json_sax_dom_parser<json> dom_;
    std::size_t depth_ = 0;
};

} // namespace

std::optional<json> parse_protocol_json(std::string_view body) {
    // The library skips a byte-order mark before the value; a protocol body is JSON text and has none.
    if (body.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    json value;
    DepthLimitedBuilder builder(value);
    // Strict: the value must be followed by nothing but white space.
    bool ok = json::sax_parse(body.begin(), body.end(), &builder, json::input_format_t::json, true, false);
    if (!ok)
        return std::nullopt;
    return value;
}

const nlohmann::json& json_member(const nlohmann::json& object, const char* key) {
    static const nlohmann::json null_value;
    if (!object.is_object())
        return null_value;
    auto it = object.find(key);
    return it == object.end() ? null_value : *it;
}

} // namespace quivane::language
