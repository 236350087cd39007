/*
 * Checks how relative paths are resolved against a document's address and how file URIs turn back
 * into paths. Resolving percent-encodes the result for a URI base but not for a plain path base,
 * and the conversion back decodes it. The last test covers the decoder alone, mainly on escapes
 * that are cut short or malformed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "language/analysis/file_uri.hpp"

using namespace quivane::language;

TEST(FileUri, RelativePathsResolveAgainstTheDocumentUri) {
    struct Case {
        const char* base;
        const char* relative;
        const char* expected;
    };
    // The last segment of the base is dropped before joining, so "../x.qui" from /home/u/doc.qui
    // removes "u" and gives /home/x.qui. Extra ".." steps stop at the root, and a drive such as
    // "C:" counts as part of that root.
    const Case cases[] = {
        {"file:///home/u/doc.qui", "lib/my file.qui", "file:///home/u/lib/my%20file.qui"},
        {"file:///home/u/doc.qui", "../x.qui", "file:///home/x.qui"},
        {"file:///home/u/doc.qui", "/abs/x.qui", "file:///abs/x.qui"},
        {"file:///C:/work/doc.qui", "../../x.qui", "file:///C:/x.qui"},
        {"file:///C:/doc.qui", "../../../x.qui", "file:///C:/x.qui"},
        {"file://server/share/doc.qui", "a.qui", "file://server/share/a.qui"},
        {"file://server", "a.qui", "file://server/a.qui"},
        {"file:///doc.qui", "../../x.qui", "file:///x.qui"},
        {"file:///a/doc.qui", "./b//./c.qcss", "file:///a/b/c.qcss"},
        // Every byte outside the unreserved set is encoded, '%' and each byte of a non-ASCII character too.
        {"file:///a/doc.qui", "图%#?.qui", "file:///a/%E5%9B%BE%25%23%3F.qui"},
        {"file:///a/doc.qui", "x-y_z~1:2.qui", "file:///a/x-y_z~1:2.qui"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolve_relative_file_uri(c.base, c.relative), c.expected) << c.base << " + " << c.relative;
}

TEST(FileUri, APlainPathBaseResolvesAsAFilePath) {
    EXPECT_EQ(resolve_relative_file_uri("/home/u/doc.qui", "lib/a.qui"), "/home/u/lib/a.qui");
    // The blank stays a blank here, where a URI base would give "%20".
    EXPECT_EQ(resolve_relative_file_uri("/home/u/doc.qui", "../my file.qui"), "/home/my file.qui");
}

TEST(FileUri, PathsOfFileUris) {
    struct Case {
        const char* uri;
        // Empty means that no usable path exists, which is different from a path that is merely
        // odd, such as "//".
        std::optional<std::string> path;
    };
    // The host localhost is dropped, while another host is kept as a leading "//host".
    const Case cases[] = {
        {"file://localhost/home/a/b.qui", "/home/a/b.qui"},
        {"file:///home/a%20b.qui", "/home/a b.qui"},
        {"file:///home/a%2x.qui", "/home/a%2x.qui"}, // not hexadecimal: kept
        {"file:///home/a%zz%4", "/home/a%zz%4"},     // and a "%" near the end
        {"file:///a%+a", "/a\n"},                    // a sign before one digit reads as a number
        {"file:///a%-a", "/a%-a"},                   // a minus does not
        {"file:///a%E5%9B%BE", "/a\xe5\x9b\xbe"},    // decoded bytes form UTF-8
        {"file:///a%FF.qui", "/a\xef\xbf\xbd.qui"},  // an invalid byte becomes U+FFFD
        {"file://host/share/x.qui", "//host/share/x.qui"},
        {"file://", "//"},
        {"file:rel/x.qui", "file:rel/x.qui"},
        {"file:///a%00b.qui", std::nullopt}, // a NUL would cut the path short
        {"untitled:Untitled-1", std::nullopt},
        {"/plain/path.qui", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(file_uri_to_path(c.uri), c.path) << c.uri;
}

TEST(FileUri, PercentDecodingLeavesUnfinishedEscapes) {
    EXPECT_EQ(percent_decode("%41%4"), "A%4");
    // The first "%" is followed by "%4", which is not a number, so it is kept and reading goes on
    // at the next character, where "%41" gives "A".
    EXPECT_EQ(percent_decode("%%41"), "%A");
    EXPECT_EQ(percent_decode("100%"), "100%");
    // "%+f" reads as 15, a single byte, while "%++" has no digit and stays as written.
    EXPECT_EQ(percent_decode("%+f%++"), "\x0f%++");
}
