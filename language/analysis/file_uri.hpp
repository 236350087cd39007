#pragma once
// File URIs as editors send them and as documents name their neighbours: the uri of a relative path
// written in a document, and the file-system path that a "file:" uri stands for.

#include <optional>
#include <string>
#include <string_view>

namespace quivane::language {

// The uri (or, for a base that is not a "file://" uri, the plain path) that `relative` denotes when written
// in the document `base`. The relative path is percent-encoded byte by byte (letters, digits and -._~/:
// stay), joined to the base's folder and normalised ("." and empty segments dropped, ".." removes the
// segment before it but never a lone drive such as "C:"). The authority of the base is kept.
std::string resolve_relative_file_uri(std::string_view base, std::string_view relative);

// "%XX" (two hexadecimal digits, or "+" and one digit, as a signed-number reader takes them) becomes the
// byte; any other "%" stays. The result is raw bytes.
std::string percent_decode(std::string_view text);

// The path that a uri beginning with "file:" names: "file://localhost/p" and "file:///p" give "/p",
// "file://host/p" gives "//host/p", and "file:p" stays "file:p"; then percent-decoded, and invalid UTF-8
// replaced by U+FFFD. None for any other uri, and for a path that decodes to a NUL byte, which the C file
// interface would cut there and so read another file than the one named.
std::optional<std::string> file_uri_to_path(std::string_view uri);

} // namespace quivane::language
