#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/parser/parser.hpp"
#include "language/lsp/referenced_files.hpp"

using namespace quivane::language;
namespace fs = std::filesystem;

namespace {

class ReferencedFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "quivane-refs-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = fs::canonical(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& name, const std::string& text) {
        fs::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }
    void write_sized(const std::string& name, std::size_t size) {
        std::string text = "\"x.qui\"";
        text.resize(size, ' ');
        write(name, text);
    }
    std::string uri(const std::string& name) const { return "file://" + (dir_ / name).string(); }

    // Scans `name` with a fresh visited set.
    void scan(const std::string& name) {
        VisitedUris visited;
        scan_referenced_files(context_, uri(name), open_, visited);
    }
    bool stored(const std::string& name) const { return context_.documents.contains(uri(name)); }

    fs::path dir_;
    ServerContext context_;
    OpenDocuments open_;
};

} // namespace

TEST_F(ReferencedFiles, QuotedPathsAreFollowedFromFileToFile) {
    write("main.qui", "import { a } from \"a.qui\"\n# see 'b.qcss'\nx = \"my file.qui\"\n");
    write("a.qui", "import { m } from \"main.qui\"\ny = \"sub/c.qui\"\n"); // a cycle back to main
    write("b.qcss", "@import \"d.qcss\";\n");
    write("d.qcss", "rect { fill: red; }\n");
    write("my file.qui", "z = 1\n");
    write("sub/c.qui", "w = \"../e.qui\"\n");
    write("e.qui", "v = 1\n");
    write("unquoted.qui", "\n");
    scan("main.qui");
    // The blank travels percent-encoded in the uri and decoded on the way to the disk.
    for (const char* name : {"main.qui", "a.qui", "b.qcss", "d.qcss", "my%20file.qui", "sub/c.qui", "e.qui"})
        EXPECT_TRUE(stored(name)) << name;
    EXPECT_FALSE(stored("unquoted.qui"));
    EXPECT_EQ(context_.documents.at(uri("d.qcss")), "rect { fill: red; }\n");
    EXPECT_EQ(context_.documents.size(), 7u);
}

TEST_F(ReferencedFiles, FilesThatCannotBeReadStayOutOfTheStore) {
    fs::create_directory(dir_ / "folder.qui");
    ASSERT_EQ(::mkfifo((dir_ / "pipe.qui").c_str(), 0600), 0);
    write_sized("big.qui", std::size_t{17} * 1024 * 1024);
    write_sized("largest.qui", kMaxReferencedFileBytes);
    write("latin1.qui", "s = \"\xe9\"\n");
    write("x.qui", "y = 1\n");
    write("main.qui",
          "\"folder.qui\" \"pipe.qui\" \"big.qui\" \"largest.qui\" \"latin1.qui\" \"missing.qui\"");
    // Stale copies of files that can no longer be read are removed by the scan.
    for (const char* name : {"folder.qui", "pipe.qui", "big.qui", "latin1.qui", "missing.qui"})
        context_.documents[uri(name)] = "stale";
    scan("main.qui");
    for (const char* name : {"folder.qui", "pipe.qui", "big.qui", "latin1.qui", "missing.qui"})
        EXPECT_FALSE(stored(name)) << name;
    EXPECT_TRUE(stored("largest.qui")); // a file of exactly the bound is read
    EXPECT_TRUE(stored("x.qui"));       // and the files it references
}

TEST_F(ReferencedFiles, AUriDecodingToANulIsRefused) {
    write("a", "text");
    // "a%00.qui" would reach the file "a" through the C interface, which ends the path at the NUL.
    std::string nul_uri = uri("a%00.qui");
    context_.documents[nul_uri] = "stale";
    EXPECT_FALSE(refresh_from_disk(context_, nul_uri));
    EXPECT_FALSE(context_.documents.contains(nul_uri));
    VisitedUris visited;
    context_.documents[nul_uri] = "stale";
    scan_referenced_files(context_, nul_uri, open_, visited);
    EXPECT_FALSE(context_.documents.contains(nul_uri));
}

TEST_F(ReferencedFiles, OpenDocumentsAreNeverReadFromDisk) {
    write("main.qui", "on disk \"disk.qui\"");
    write("disk.qui", "");
    write("client.qui", "");
    open_[uri("main.qui")] = 1;
    context_.documents[uri("main.qui")] = "from the client \"client.qui\"";
    scan("main.qui");
    EXPECT_EQ(context_.documents.at(uri("main.qui")), "from the client \"client.qui\"");
    EXPECT_TRUE(stored("client.qui"));
    EXPECT_FALSE(stored("disk.qui"));
}

TEST_F(ReferencedFiles, ARescanFollowsTheDisk) {
    write("main.qui", "\"a.qui\"");
    write("a.qui", "one");
    scan("main.qui");
    EXPECT_EQ(context_.documents.at(uri("a.qui")), "one");
    write("a.qui", "two");
    scan("main.qui");
    EXPECT_EQ(context_.documents.at(uri("a.qui")), "two");
    fs::remove(dir_ / "a.qui");
    scan("main.qui");
    EXPECT_FALSE(stored("a.qui"));
}

TEST_F(ReferencedFiles, EachUriOnceAndNoRecursionOverLongChains) {
    // A chain of files, each naming the next: the walk keeps its own stack.
    const int length = 3000;
    for (int i = 0; i < length; ++i)
        write("c" + std::to_string(i) + ".qui", "\"c" + std::to_string(i + 1) + ".qui\" \"c0.qui\"");
    scan("c0.qui");
    EXPECT_EQ(context_.documents.size(), static_cast<std::size_t>(length));
    // Uris outside "file:" are never read; a uri visited already is not scanned again.
    VisitedUris visited{uri("c0.qui")};
    context_.documents.clear();
    scan_referenced_files(context_, uri("c0.qui"), open_, visited);
    EXPECT_TRUE(context_.documents.empty());
    context_.documents["untitled:1"] = "\"c0.qui\"";
    VisitedUris fresh;
    scan_referenced_files(context_, "untitled:1", open_, fresh);
    EXPECT_EQ(context_.documents.size(), 1u); // "c0.qui" resolves as a plain path, not a file uri
}

TEST_F(ReferencedFiles, TheGraphHoldsWhatTheParsersRead) {
    // Every form of @import, in a stylesheet and in a style block; the module of an import statement and
    // the stylesheets of a `stylesheet` argument (one text or a list); a quoted path that nothing reads
    // (a comment, a plain text) is read into the store for requests but is no edge.
    write("main.qui", "import { a } from \"m.qui\"\n"
                      "style { @import url(b1.qcss); @import b2.qcss; }\n"
                      "# \"note.qui\"\n"
                      "c = canvas(size = (4mm, 3mm), stylesheet = [\"s.qcss\", \"u.qcss\"])\n"
                      "f = canvas(stylesheet = \"v.qcss\")\n");
    write("m.qui", "export a = 1\n");
    write("s.qcss",
          "@import url(t1.qcss);\n@import t2.qcss;\n@import url(\"t3.qcss\");\n@import 't4.qcss';\n");
    for (const char* name :
         {"note.qui", "u.qcss", "v.qcss", "b1.qcss", "b2.qcss", "t1.qcss", "t2.qcss", "t3.qcss", "t4.qcss"})
        write(name, "\n");
    VisitedUris visited;
    ReferenceGraph graph;
    scan_referenced_files(context_, uri("main.qui"), open_, visited, &graph);
    const std::vector<std::string> main_edges = {uri("m.qui"),  uri("b1.qcss"), uri("b2.qcss"),
                                                 uri("s.qcss"), uri("u.qcss"),  uri("v.qcss")};
    EXPECT_EQ(graph[uri("main.qui")], main_edges);
    const std::vector<std::string> sheet_edges = {uri("t1.qcss"), uri("t2.qcss"), uri("t3.qcss"),
                                                  uri("t4.qcss")};
    EXPECT_EQ(graph[uri("s.qcss")], sheet_edges);
    for (const char* name : {"note.qui", "t1.qcss", "t2.qcss", "b1.qcss", "b2.qcss"})
        EXPECT_TRUE(stored(name)) << name;
    const std::vector<std::string> closure = referenced_closure(graph, uri("main.qui"));
    EXPECT_EQ(std::count(closure.begin(), closure.end(), uri("note.qui")), 0);
    EXPECT_EQ(closure.size(), 1u + main_edges.size() + sheet_edges.size());
}

TEST_F(ReferencedFiles, ATextThatDoesNotParseKeepsItsLastReferences) {
    write("main.qui", "c = canvas(stylesheet = \"s.qcss\")\nstyle { @import u.qcss; }\n");
    write("s.qcss", "@import t.qcss;\n");
    for (const char* name : {"t.qcss", "u.qcss"})
        write(name, "\n");
    auto graph_of = [&] {
        VisitedUris visited;
        ReferenceGraph graph;
        scan_referenced_files(context_, uri("main.qui"), open_, visited, &graph);
        return referenced_closure(graph, uri("main.qui"));
    };
    const std::vector<std::string> whole = {uri("main.qui"), uri("s.qcss"), uri("u.qcss"), uri("t.qcss")};
    EXPECT_EQ(graph_of(), whole);
    // Typing: the document and the stylesheet break for a moment.
    write("main.qui", "c = canvas(stylesheet = \"s.qcss\")\nstyle { @import u.qcss; }\nx = (\n");
    write("s.qcss", "@import t.qcss;\nrect {\n");
    EXPECT_EQ(graph_of(), whole);
}

TEST_F(ReferencedFiles, AnOpenDocumentReadsWhatItsChecksParsed) {
    // An open document is parsed by its checks, not by the scan: what that parse reads replaces its edges,
    // and the files newly named are read.
    open_[uri("main.qui")] = 1;
    const std::string text = "style { @import u.qcss; }\n";
    context_.documents[uri("main.qui")] = text;
    write("u.qcss", "@import url(v.qcss);\n");
    write("v.qcss", "\n");
    VisitedUris visited;
    ReferenceGraph graph;
    scan_referenced_files(context_, uri("main.qui"), open_, visited, &graph);
    auto parsed = quivane::core::parse_module_text(text, uri("main.qui"));
    ASSERT_TRUE(parsed.ok());
    note_document_references(context_, uri("main.qui"), text, parsed.value(), open_, visited, &graph);
    const std::vector<std::string> whole = {uri("main.qui"), uri("u.qcss"), uri("v.qcss")};
    EXPECT_EQ(referenced_closure(graph, uri("main.qui")), whole);
    EXPECT_TRUE(stored("v.qcss"));
    // The next scan follows them before any parse of that text.
    VisitedUris again;
    ReferenceGraph next;
    scan_referenced_files(context_, uri("main.qui"), open_, again, &next);
    EXPECT_EQ(referenced_closure(next, uri("main.qui")), whole);
}
