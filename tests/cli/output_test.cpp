#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command_line.hpp"
#include "cli/process.hpp"
#include "core/model/scene_node.hpp"
#include "render/lib/render.hpp"

namespace fs = std::filesystem;
using quivane::cli::keep_on_interrupt;
using quivane::cli::remove_on_interrupt;
using quivane::cli::temp_output_path;
using quivane::cli::write_output_atomically;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("quivane-output-" + std::to_string(::getpid()));
    TempDir() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

} // namespace

TEST(OutputWriting, TemporaryPathNamesTheProcess) {
    EXPECT_EQ(temp_output_path("out/a.svg", 42), "out/a.svg.quivane-42.tmp");
}

TEST(OutputWriting, ReplacesTheOutputThroughARename) {
    TempDir dir;
    auto out = dir.path / "a.svg";
    std::ofstream(out) << "old";
    auto temp = temp_output_path(out.string(), 7);
    EXPECT_TRUE(write_output_atomically("new", temp, out.string()).ok());
    EXPECT_EQ(slurp(out), "new");
    EXPECT_FALSE(fs::exists(temp));
}

TEST(OutputWriting, WritesWhatTheFillerWritesAndKeepsTheOutputWhenItFails) {
    TempDir dir;
    auto out = dir.path / "a.svg";
    std::ofstream(out) << "old";
    auto temp = temp_output_path(out.string(), 7);
    auto pieces = [](int fd) -> quivane::core::Result<void, std::string> {
        for (std::string_view piece : {"a", "", "bc"})
            if (auto written = quivane::cli::write_whole(fd, piece); !written.ok())
                return written;
        return {};
    };
    ASSERT_TRUE(write_output_atomically(pieces, temp, out.string()).ok());
    EXPECT_EQ(slurp(out), "abc");

    auto failing = [](int fd) -> quivane::core::Result<void, std::string> {
        (void)quivane::cli::write_whole(fd, "partial");
        return quivane::core::Err{std::string("no space")};
    };
    auto failed = write_output_atomically(failing, temp, out.string());
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "no space");
    EXPECT_EQ(slurp(out), "abc");
    fs::remove(temp);
}

namespace {

// What the drawing's copy writes, read back through a pipe (the pieces of these tests fit its buffer).
std::string copied(const quivane::cli::SpilledDrawing& drawing) {
    int ends[2];
    if (::pipe(ends) != 0)
        return "no pipe";
    auto copy = drawing.copy_to(ends[1]);
    ::close(ends[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(ends[0]);
    return copy.ok() ? out : "failed: " + copy.error();
}

// The same written into a regular file of `folder` after a head that stands in it already, as the output
// file takes it (where the kernel copies the pieces itself).
std::string copied_after_head(const quivane::cli::SpilledDrawing& drawing, const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 || !quivane::cli::write_whole(fd, "<svg>").ok())
        return "no file";
    auto copy = drawing.copy_to(fd);
    std::string out(4096, '\0');
    const ssize_t n = ::pread(fd, out.data(), out.size(), 0);
    ::close(fd);
    out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return copy.ok() ? out : "failed: " + copy.error();
}

} // namespace

TEST(SpilledDrawing, KeepsEveryPieceInOrderWhereverTheyWait) {
    TempDir dir;
    const std::string folder = dir.path.string();
    struct Case {
        const char* name;
        std::function<int()> open;
        bool in_file;
    };
    const Case cases[] = {
        {"unnamed file", [&] { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); }, true},
        {"no file", [] { return -1; }, false},
        {"a file that takes nothing", [] { return ::open("/dev/full", O_RDWR | O_CLOEXEC); }, false},
    };
    for (const Case& c : cases) {
        quivane::cli::SpilledDrawing drawing(c.open);
        EXPECT_EQ(copied(drawing), "") << c.name;
        for (const char* piece : {"<g>", "", "<path d='M0 0'/>", "</g>"})
            ASSERT_TRUE(drawing.add(piece).ok()) << c.name;
        EXPECT_EQ(drawing.in_file(), c.in_file) << c.name;
        EXPECT_EQ(copied(drawing), "<g><path d='M0 0'/></g>") << c.name;
        EXPECT_EQ(copied_after_head(drawing, folder), "<svg><g><path d='M0 0'/></g>") << c.name;
        EXPECT_TRUE(fs::is_empty(dir.path)) << c.name; // the file has no name
    }
}

TEST(SpilledDrawing, FileThatFillsUpHandsWhatItHeldToMemory) {
    // In a child: the file size limit (with its signal ignored) stops the file after 100 bytes, in the
    // middle of the second piece.
    TempDir dir;
    const std::string folder = dir.path.string();
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        quivane::cli::SpilledDrawing drawing(
            [&] { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
        const std::string a(60, 'a'), b(60, 'b'), c(60, 'c');
        bool added = drawing.add(a).ok() && drawing.in_file() && drawing.add(b).ok() && drawing.add(c).ok();
        ::_exit(added && !drawing.in_file() && copied(drawing) == a + b + c ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// While the bytes are written the file has no name: a process killed meanwhile leaves nothing in the
// output's folder. It gets the temporary name only once it is whole, just before the rename.
TEST(OutputWriting, FileHasNoNameWhileItIsWritten) {
    TempDir dir;
    for (bool replacing : {false, true}) {
        auto out = dir.path / "a.svg";
        fs::remove(out);
        if (replacing)
            std::ofstream(out) << "old";
        std::vector<std::string> names_while_writing;
        auto fill = [&](int fd) -> quivane::core::Result<void, std::string> {
            for (const auto& entry : fs::directory_iterator(dir.path))
                names_while_writing.push_back(entry.path().filename().string());
            return quivane::cli::write_whole(fd, "new");
        };
        ASSERT_TRUE(write_output_atomically(fill, temp_output_path(out.string(), 7), out.string()).ok());
        EXPECT_EQ(names_while_writing,
                  replacing ? std::vector<std::string>{"a.svg"} : std::vector<std::string>{})
            << replacing;
        EXPECT_EQ(slurp(out), "new");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
    }
}

// The drawing of a large SVG file waits in an unnamed file of TMPDIR (of /tmp when it is unset or empty).
TEST(SpilledDrawing, SpillFileLiesInTheTemporaryFolder) {
    TempDir dir;
    const char* saved = std::getenv("TMPDIR");
    const std::string previous = saved ? saved : "";
    struct Case {
        const char* tmpdir; // null: unset
        std::string folder;
    } cases[] = {{dir.path.c_str(), dir.path.string()}, {"", "/tmp"}, {nullptr, "/tmp"}};
    for (const Case& c : cases) {
        if (c.tmpdir)
            ::setenv("TMPDIR", c.tmpdir, 1);
        else
            ::unsetenv("TMPDIR");
        const int fd = quivane::cli::open_spill_file();
        ASSERT_GE(fd, 0) << c.folder;
        char target[4096];
        const ssize_t n =
            ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
        ::close(fd);
        ASSERT_GT(n, 0);
        const std::string where(target, static_cast<std::size_t>(n));
        EXPECT_TRUE(where.starts_with(c.folder + "/")) << where;
        EXPECT_TRUE(where.ends_with(" (deleted)")) << where; // no name in the folder
    }
    if (saved)
        ::setenv("TMPDIR", previous.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(OutputWriting, NeverWritesThroughAPlantedLink) {
    TempDir dir;
    auto victim = dir.path / "victim";
    std::ofstream(victim) << "precious";
    auto out = dir.path / "a.svg";
    auto temp = temp_output_path(out.string(), 7);
    fs::create_symlink(victim, temp);
    EXPECT_TRUE(write_output_atomically("new", temp, out.string()).ok());
    EXPECT_EQ(slurp(victim), "precious");
    EXPECT_EQ(slurp(out), "new");
    EXPECT_FALSE(fs::is_symlink(out));
}

TEST(OutputWriting, MissingDirectoryGivesTheSystemErrorText) {
    TempDir dir;
    auto out = dir.path / "missing" / "a.svg";
    auto written = write_output_atomically("x", temp_output_path(out.string(), 7), out.string());
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
}

// The temporary name must be a name the directory accepts whenever the output's own name is: a long output
// name is cut short before the suffix, at a character boundary.
TEST(OutputWriting, TemporaryNameStaysWithinTheNameLimit) {
    struct Case {
        std::string output;
        std::size_t name_max;
        std::string temp;
    };
    const std::string name235(235, 'n');
    const std::string name245 = std::string(241, 'n') + ".svg";
    const std::string chinese = std::string(238, 'n') + "\u4e2d\u6587.svg"; // 248 bytes
    const Case cases[] = {
        {"out/a.svg", 255, "out/a.svg.quivane-42.tmp"},
        {"d/" + name235, 255, "d/" + name235 + ".quivane-42.tmp"}, // exactly 255 bytes
        {"d/" + name245, 255, "d/" + std::string(240, 'n') + ".quivane-42.tmp"},
        {name245, 255, std::string(240, 'n') + ".quivane-42.tmp"},
        // 240 bytes would end inside the first Chinese character: the cut moves back before it.
        {"/abs/" + chinese, 255, "/abs/" + std::string(238, 'n') + ".quivane-42.tmp"},
        {"d/abcdef.svg", 20, "d/abcde.quivane-42.tmp"},
        // A name the directory refuses anyway keeps the usual temporary name (and fails as it would).
        {"d/" + std::string(300, 'n'), 255, "d/" + std::string(300, 'n') + ".quivane-42.tmp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(temp_output_path(c.output, 42, c.name_max), c.temp) << c.output.size();
    }
}

TEST(OutputWriting, LongOutputNameIsWritten) {
    TempDir dir;
    auto out = dir.path / (std::string(241, 'n') + ".svg");
    auto temp = temp_output_path(out.string(), ::getpid(), quivane::cli::output_name_max(out.string()));
    ASSERT_TRUE(write_output_atomically("new", temp, out.string()).ok());
    EXPECT_EQ(slurp(out), "new");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// A replaced output keeps its permission bits, whatever the file-creation mask; a new one gets 0666 less
// the mask.
TEST(OutputWriting, ReplacedOutputKeepsItsMode) {
    TempDir dir;
    const mode_t saved_mask = ::umask(022);
    struct Case {
        mode_t before; // 0: no output yet
        mode_t after;
    };
    for (Case c : {Case{0600, 0600}, Case{0640, 0640}, Case{0664, 0664}, Case{0755, 0755}, Case{0, 0644}}) {
        auto out = dir.path / "a.svg";
        fs::remove(out);
        if (c.before != 0) {
            std::ofstream(out) << "old";
            ASSERT_EQ(::chmod(out.c_str(), c.before), 0);
        }
        ASSERT_TRUE(write_output_atomically("new", temp_output_path(out.string(), 7), out.string()).ok());
        struct stat st;
        ASSERT_EQ(::stat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
        EXPECT_EQ(slurp(out), "new");
    }
    ::umask(saved_mask);
}

// An interrupt while a temporary file is recorded removes it, and the process still ends by that signal;
// an interrupt the process was started ignoring stays ignored.
TEST(OutputWriting, InterruptRemovesTheTemporaryFile) {
    TempDir dir;
    struct Case {
        int sig;
        bool ignored;
        bool recorded;
    };
    const Case cases[] = {{SIGINT, false, true},
                          {SIGTERM, false, true},
                          {SIGHUP, false, true},
                          {SIGTERM, false, false},
                          {SIGINT, true, true}};
    for (const Case& c : cases) {
        auto temp = dir.path / "a.svg.quivane-1.tmp";
        std::ofstream(temp) << "partial";
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (c.ignored)
                std::signal(c.sig, SIG_IGN);
            remove_on_interrupt(temp.string());
            if (!c.recorded)
                keep_on_interrupt();
            ::raise(c.sig);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (c.ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << c.sig;
            EXPECT_EQ(WTERMSIG(status), c.sig);
        }
        EXPECT_EQ(fs::exists(temp), !c.recorded || c.ignored) << c.sig;
        fs::remove(temp);
    }
}

// From its creation on, the temporary file of a write is recorded for removal: a write that failed at the
// rename (the output is a directory) leaves it for the caller, and an interrupt before the caller removes
// it still takes it away.
TEST(OutputWriting, WriteRecordsItsTemporaryFileForInterrupts) {
    TempDir dir;
    auto out = dir.path / "a.svg";
    fs::create_directory(out);
    auto temp = temp_output_path(out.string(), 7);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool failed = !write_output_atomically("new", temp, out.string()).ok();
        bool left = fs::exists(temp);
        if (!failed || !left)
            ::_exit(3);
        ::raise(SIGTERM);
        ::_exit(4);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(fs::is_directory(out));
}

// An SVG file written as it is made holds the bytes of the whole document: its drawing goes straight after
// the head while no definition comes late, and moves behind the whole head when one does.
TEST(SvgFileOutput, WritesTheWholeDocumentWhereverItsDefinitionsCome) {
    using nlohmann::json;
    const json gradient = {
        {"kind", "rect"}, {"width", 2}, {"height", 1}, {"fill", {{"kind", "linearGradient"}}}};
    const json plain = {{"kind", "rect"}, {"width", 1}, {"height", 1}, {"fill", "#123456"}};
    struct Case {
        const char* name;
        std::vector<json> elements;
        std::size_t threshold;
        bool streaming;
    };
    const Case cases[] = {
        {"definition first", {gradient, plain, plain, plain}, 1, true},
        {"definition late", {plain, plain, gradient, plain, gradient, plain}, 1, false},
        {"no definitions", {plain, plain, plain}, 1, true},
        {"drawing held whole", {plain, gradient, plain}, std::size_t{1} << 20, false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        quivane::core::SceneDocument doc;
        doc.width_mm = 20;
        doc.height_mm = 10;
        for (const json& element : c.elements)
            doc.elements.push_back(std::make_shared<const quivane::core::SceneItem>(element));
        auto whole = quivane::render::render_svg_document(doc, true);
        ASSERT_TRUE(whole.ok()) << c.name;
        const int fd = ::open(dir.path.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << c.name;
        const std::string folder = dir.path.string();
        quivane::cli::SvgFileOutput file(
            fd, [&] { return ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600); });
        auto status = [](quivane::core::Result<void, std::string> done) {
            return done.ok() ? quivane::core::ok_status()
                             : quivane::core::new_diagnostic("E_RENDER", done.error(), "", {});
        };
        auto parts = quivane::render::render_svg_document_parts(
            doc, true, {}, [&](std::string_view piece) { return status(file.piece(piece)); }, c.threshold,
            [&](const quivane::render::SvgDocumentParts& head) { return status(file.head(head)); });
        ASSERT_TRUE(parts.ok()) << c.name;
        ASSERT_TRUE(file.finish(parts.value()).ok()) << c.name;
        EXPECT_EQ(file.streaming(), c.streaming) << c.name;
        std::string written(whole->size() + 64, '\0');
        const ssize_t n = ::pread(fd, written.data(), written.size(), 0);
        ::close(fd);
        written.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        EXPECT_EQ(written, *whole) << c.name;
    }
}
