/*
 * Converts between file URIs and paths in two independent directions. Resolving splits a base uri
 * into authority and path, percent-encodes the relative path, joins it to the base's folder and
 * rebuilds the uri from normalised segments. Reading a uri back first turns its prefix into a
 * path, then percent-decodes it and repairs its UTF-8. The functions keep no state between calls.
 */
#include "language/analysis/file_uri.hpp"

#include <vector>

#include "core/assets/resource_store.hpp"
#include "core/style/stylesheet_loader.hpp"
#include "core/util/ascii.hpp"

namespace quivane::language {

namespace {

constexpr std::string_view kFileScheme = "file://";

bool keeps_unencoded(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/' || c == ':';
}

std::string percent_encode_path(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (char ch : path) {
        // Unsigned, because a byte above 0x7F in a signed char would shift to a negative index
        // into the digit table. A space (0x20) gives indices 2 and 0, so "%20".
        auto c = static_cast<unsigned char>(ch);
        if (keeps_unencoded(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The segments are views into `path`, so its buffer must outlive the result. A ".." with nothing
// left to remove is dropped, so the path never climbs above its root: "/C:/a/../../x" gives "C:",
// "x".
std::vector<std::string_view> normalised_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos)
            slash = path.size();
        std::string_view segment = path.substr(start, slash - start);
        start = slash + 1;
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            // A drive letter ("C:") standing alone is the root of its path: ".." cannot leave it.
            bool lone_drive = segments.size() == 1 && segments.front().ends_with(':');
            if (!segments.empty() && !lone_drive)
                segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    return segments;
}

} // namespace

std::string resolve_relative_file_uri(std::string_view base, std::string_view relative) {
    if (!base.starts_with(kFileScheme))
        return core::resolve_relative_path(base, relative);
    std::string_view rest = base.substr(kFileScheme.size());
    std::string_view authority;
    std::string_view base_path;
    if (rest.starts_with('/')) {
        base_path = rest;
    } else if (std::size_t slash = rest.find('/'); slash != std::string_view::npos) {
        authority = rest.substr(0, slash);
        base_path = rest.substr(slash + 1);
    } else {
        authority = rest;
    }
    // Only the relative path is encoded; the base is taken as already encoded. A "%" in the
    // relative path is therefore literal and becomes "%25".
    std::string encoded = percent_encode_path(relative);
    std::string joined;
    if (encoded.starts_with('/')) {
        joined = std::move(encoded);
    } else {
        // Cuts the document's own name off the base. A relative path that starts with "/" skips
        // this and replaces the whole base path, keeping the authority.
        std::size_t last = base_path.rfind('/');
        if (last != std::string_view::npos)
            joined = base_path.substr(0, last);
        joined += '/';
        joined += encoded;
    }
    std::string out(kFileScheme);
    out += authority;
    out += '/';
    // The slash after the authority is already written, so only later segments need a separator.
    // With no segments left the result ends in that slash.
    bool first = true;
    for (std::string_view segment : normalised_segments(joined)) {
        if (!first)
            out += '/';
        first = false;
        out += segment;
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            char a = text[i + 1];
            char b = text[i + 2];
            int high = util::hex_digit_value(a);
            int low = util::hex_digit_value(b);
            int value = -1;
            if (high >= 0 && low >= 0)
                value = high * 16 + low;
            else if (a == '+' && low >= 0)
                value = low; // a sign in front of one digit still reads as a number
            if (value >= 0) {
                out += static_cast<char>(value);
                // Together with the loop's own increment this passes all three characters, so a
                // decoded byte is not read again: "%2541" gives "%41".
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<std::string> file_uri_to_path(std::string_view uri) {
    if (!uri.starts_with("file:"))
        return std::nullopt;
    std::string path;
    if (uri.starts_with(kFileScheme)) {
        std::string_view rest = uri.substr(kFileScheme.size());
        if (rest.starts_with("localhost/")) {
            path = "/";
            path += rest.substr(std::string_view("localhost/").size());
        } else if (rest.starts_with('/')) {
            path = rest;
        } else {
            path = "//";
            path += rest;
        }
    } else {
        path = uri;
    }
    // Decoding comes after the prefix is examined, so an encoded slash cannot change which form
    // matched, and before the NUL test, since "%00" becomes a NUL only here.
    std::string decoded = percent_decode(path);
    if (decoded.find('\0') != std::string::npos)
        return std::nullopt;
    return core::decode_utf8_lossy(decoded);
}

} // namespace quivane::language
