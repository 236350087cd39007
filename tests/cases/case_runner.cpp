// Runs the command-line cases under tests/cases (format in tests/cases/README.md).

#include <gtest/gtest.h>

#include <expat.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Discovers `.case` files, splits each into one or more raw case texts, and runs the real binary
// once per text as a parameterized test. The raw text travels as the gtest parameter and is parsed
// inside the test body. There a fresh working directory is filled before the child process starts,
// and its exit status, both output streams and the files it leaves are compared afterwards.
// Placeholders in the arguments and expected texts are replaced only at that point, because they
// depend on the directory and on the binary's own help text.
struct Case {
    fs::path file;
    std::string name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status = 0;
    std::vector<std::string> absent;
    std::vector<std::pair<std::string, std::string>> writes; // file name, text appended to it
    std::vector<std::string> fixtures;                       // paths under tests/fixtures to copy in
    struct Contains {
        std::string file;
        std::size_t count = 0;
        std::string text;
    };
    std::vector<Contains> contains;              // a written file holds a text exactly so many times
    std::map<std::string, std::string> sections; // "stdout", "stderr", "file NAME"
};

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> split_words(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

// "\\n", "\\t" and "\\\\" in a write directive's text.
std::string unescape(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A lone backslash at the very end has nothing to escape and is kept. Elsewhere an unknown
        // escape just drops its backslash, so `\q` becomes `q`.
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        char e = s[++i];
        out += e == 'n' ? '\n' : e == 't' ? '\t' : e;
    }
    return out;
}

// Removes one newline at most: "a\n\n" becomes "a\n" and still differs from "a". Expected and
// actual text both pass through here, so a single missing final newline does not fail a case.
std::string strip_final_newline(std::string s) {
    if (!s.empty() && s.back() == '\n')
        s.pop_back();
    return s;
}

void replace_all(std::string& s, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement that contains `from` is not
    // expanded again. `from` must not be empty.
    for (std::size_t pos = 0; (pos = s.find(from, pos)) != std::string::npos; pos += to.size())
        s.replace(pos, from.size(), to);
}

// Directives come first; after the first "--- " line everything belongs to a section, including
// blank lines and lines starting with '#'. A repeated `args`, `status` or `absent` replaces the
// earlier one, while `env`, `fixture`, `contains` and `write` accumulate. Unknown keys are
// ignored.
Case parse_case(const fs::path& file, const std::string& text) {
    Case c;
    c.file = file;
    c.name = file.stem().string();
    std::istringstream in(text);
    std::string line, section;
    std::string body;
    bool in_section = false;
    // Stores the section that has just ended. It runs at each new header and once after the loop,
    // without which the last section would be lost. A repeated section name overwrites the earlier
    // text.
    auto flush = [&] {
        if (in_section)
            c.sections[section] = strip_final_newline(body);
        body.clear();
    };
    while (std::getline(in, line)) {
        if (line.rfind("--- ", 0) == 0) {
            flush();
            section = line.substr(4);
            in_section = true;
            continue;
        }
        if (in_section) {
            body += line + "\n";
            continue;
        }
        if (line.empty() || line[0] == '#')
            continue;
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        std::string value = line.substr(colon + 1);
        // For a value of spaces only, the search gives npos and the whole value is erased.
        value.erase(0, value.find_first_not_of(' '));
        if (key == "args")
            c.args = split_words(value);
        else if (key == "env")
            c.env.push_back(value);
        else if (key == "status")
            c.status = std::atoi(value.c_str());
        else if (key == "absent")
            c.absent = split_words(value);
        else if (key == "fixture")
            c.fixtures.push_back(value);
        else if (key == "contains") {
            // contains: FILE COUNT TEXT: FILE holds TEXT (escapes as in write) exactly COUNT times.
            std::istringstream words(value);
            Case::Contains check;
            words >> check.file >> check.count;
            std::string rest;
            std::getline(words, rest);
            // Leading spaces separate the count from the text and are dropped. A text that must
            // begin with a space can start with a backslash and a space, which `unescape` turns
            // into the space.
            rest.erase(0, rest.find_first_not_of(' '));
            check.text = unescape(rest);
            c.contains.push_back(std::move(check));
        } else if (key == "write") {
            // write: FILE COUNT TEXT appends TEXT, COUNT times, to FILE in the working directory.
            std::istringstream words(value);
            std::string name;
            std::size_t count = 0;
            words >> name >> count;
            std::string rest;
            std::getline(words, rest);
            rest.erase(0, rest.find_first_not_of(' '));
            std::string piece = unescape(rest);
            std::string text;
            // For `write: big.txt 3 ab\n` the piece is 3 bytes long and the text 9. A count of 0
            // gives an empty text, and the file is still created.
            text.reserve(piece.size() * count);
            for (std::size_t i = 0; i < count; ++i)
                text += piece;
            c.writes.emplace_back(name, std::move(text));
        }
    }
    flush();
    return c;
}

struct RunResult {
    // Stays -1 when the pipes cannot be created and no process was started.
    int status = -1;
    std::string out, err;
};
// Declared ahead of its definition because `usage_text` calls it.
RunResult run(const fs::path& dir, const std::vector<std::string>& args, const std::vector<std::string>& env);

// A .case file holds one case, or several each opened by a line "=== NAME".
struct CaseRef {
    fs::path file;
    std::string label; // empty for a one-case file
    std::string text;
};

// Found by gtest through argument-dependent lookup when it prints a parameter; the case text is
// left out to keep messages short.
void PrintTo(const CaseRef& c, std::ostream* os) {
    *os << c.file.string() << " " << c.label;
}

std::vector<CaseRef> all_cases() {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(QUIVANE_CASES_DIR))
        if (e.is_regular_file() && e.path().extension() == ".case")
            files.push_back(e.path());
    // Directory iteration has no specified order; sorting keeps the test order stable.
    std::sort(files.begin(), files.end());
    std::vector<CaseRef> out;
    for (const auto& f : files) {
        std::istringstream in(read_file(f));
        std::string line;
        CaseRef current{f, "", ""};
        bool any_label = false;
        while (std::getline(in, line)) {
            if (line.rfind("=== ", 0) == 0) {
                // At the first "=== " line nothing is pushed, so text above it is discarded. Later
                // labels push the case before them, and the push after the loop adds the last one,
                // or the only one in a file without labels.
                if (any_label)
                    out.push_back(current);
                current = CaseRef{f, line.substr(4), ""};
                any_label = true;
                continue;
            }
            current.text += line + "\n";
        }
        out.push_back(current);
    }
    return out;
}

std::string usage_text() {
    // The static local makes the binary run with `-h` once per test process, at the first
    // comparison that needs an expected text.
    static const std::string text = [] {
        RunResult r = run(fs::temp_directory_path(), {"-h"}, {});
        return strip_final_newline(r.out);
    }();
    return text;
}

RunResult run(const fs::path& dir, const std::vector<std::string>& args,
              const std::vector<std::string>& env) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        // Exit code 127 marks a child that could not enter the directory or start the binary.
        // `_exit` skips the exit handlers and stdio buffers inherited from the test process.
        if (chdir(dir.c_str()) != 0)
            _exit(127);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        // A read from standard input then meets end of file at once instead of waiting on a
        // terminal.
        int devnull = ::open("/dev/null", 0);
        if (devnull >= 0)
            dup2(devnull, 0);
        // These two settings keep results independent of the caller's environment. The case's own
        // `env` entries are applied afterwards and can override them.
        unsetenv("QUIVANE_WARNINGS");
        setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
        for (const auto& kv : env) {
            // An entry without '=' sets that variable to an empty value.
            auto eq = kv.find('=');
            setenv(kv.substr(0, eq).c_str(), eq == std::string::npos ? "" : kv.substr(eq + 1).c_str(), 1);
        }
        std::vector<char*> argv;
        std::string binary = QUIVANE_BINARY;
        argv.push_back(binary.data());
        // `execv` takes pointers to mutable characters, so the copies supply them and must outlive
        // the call.
        std::vector<std::string> copies = args;
        for (auto& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // The parent must drop its write ends, or the reads below would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);
    RunResult r;
    // Both pipes are drained together: reading one to its end first could block forever while the
    // child waits on the other, full pipe.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_fds = 2;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (open_fds > 0) {
        // `poll` waits at most one second, so the deadline is noticed even when the child prints
        // nothing. A killed child is reported as 128 + 9 = 137.
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, 1000) < 0)
            break;
        for (int i = 0; i < 2; ++i) {
            // A hang-up without data must still be read, since the resulting 0 is what closes the
            // descriptor. `poll` skips descriptors set to -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            } else {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    return r;
}

std::string xml_error(const std::string& text) {
    // The namespace-aware parser also rejects undeclared prefixes. The text is passed as the final
    // chunk, so a truncated document is an error; an empty result means well-formed.
    XML_Parser p = XML_ParserCreateNS(nullptr, ' ');
    std::string error;
    if (XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR)
        error = std::string(XML_ErrorString(XML_GetErrorCode(p))) + " at line " +
                std::to_string(XML_GetCurrentLineNumber(p));
    XML_ParserFree(p);
    return error;
}

class CommandLineCase : public testing::TestWithParam<CaseRef> {};

TEST_P(CommandLineCase, Runs) {
    Case c = parse_case(GetParam().file, GetParam().text);
    // The process id keeps test processes running at once apart, and the label separates cases
    // from one file.
    fs::path work = fs::temp_directory_path() /
                    ("quivane-case-" + std::to_string(getpid()) + "-" + c.name + "-" + GetParam().label);
    fs::remove_all(work);
    fs::create_directories(work);
    for (const auto& e : fs::directory_iterator(GetParam().file.parent_path()))
        if (e.is_regular_file() && e.path().extension() != ".case")
            fs::copy_file(e.path(), work / e.path().filename());
    // `copy_file` fails if the target exists, so a fixture cannot share its file name with a file
    // copied from beside the case.
    for (const auto& fixture : c.fixtures)
        fs::copy_file(fs::path(QUIVANE_FIXTURES) / fixture, work / fs::path(fixture).filename());
    for (const auto& [name, text] : c.writes) {
        // Append mode lets a `write` directive extend a file copied in above, or one begun by an
        // earlier directive.
        std::ofstream out(work / name, std::ios::binary | std::ios::app);
        out << text;
    }

    std::string qui = c.name + ".qui";
    for (auto& a : c.args)
        replace_all(a, "{qui}", qui);
    // Resolves symbolic links in the temporary path. `canonical` throws for a missing file, hence
    // the plain path when the case has no such document.
    std::string canonical =
        fs::exists(work / qui) ? fs::canonical(work / qui).string() : (work / qui).string();
    auto expect_text = [&](const std::string& key) {
        auto it = c.sections.find(key);
        // A missing section means empty output is expected, so unexpected text on standard error
        // fails the case.
        std::string text = it == c.sections.end() ? "" : it->second;
        replace_all(text, "{path}", canonical);
        replace_all(text, "{dir}", fs::canonical(work).string());
        replace_all(text, "{usage}", usage_text());
        return text;
    };

    RunResult r = run(work, c.args, c.env);
    EXPECT_EQ(r.status, c.status) << "stderr: " << r.err;
    EXPECT_EQ(strip_final_newline(r.out), expect_text("stdout")) << "standard output";
    EXPECT_EQ(strip_final_newline(r.err), expect_text("stderr")) << "standard error";
    for (const auto& [key, _] : c.sections) {
        if (key.rfind("file ", 0) != 0)
            continue;
        fs::path written = work / key.substr(5);
        ASSERT_TRUE(fs::exists(written)) << written;
        EXPECT_EQ(strip_final_newline(read_file(written)), expect_text(key)) << key;
    }
    for (const auto& check : c.contains) {
        std::string text = read_file(work / check.file);
        std::size_t found = 0;
        // Counts without overlap: "aa" occurs twice in "aaaa".
        for (std::size_t pos = 0;
             !check.text.empty() && (pos = text.find(check.text, pos)) != std::string::npos;
             pos += check.text.size())
            ++found;
        EXPECT_EQ(found, check.count) << check.file << " holding " << check.text;
    }
    for (const auto& name : c.absent)
        EXPECT_FALSE(fs::exists(work / name)) << name << " should not exist";
    // Covers the top level of the working directory, including SVG files copied in as inputs.
    for (const auto& e : fs::directory_iterator(work)) {
        if (e.path().extension() != ".svg")
            continue;
        std::string error = xml_error(read_file(e.path()));
        EXPECT_EQ(error, "") << e.path().filename() << " is not well-formed XML";
    }
    fs::remove_all(work);
}

// gtest accepts only letters, digits and underscores here, and names must be unique.
// `svg/basic.case` with the label `no title` becomes `svg_basic_no_title`, so labels must differ
// in more than punctuation.
std::string case_name(const testing::TestParamInfo<CaseRef>& info) {
    std::string rel = fs::relative(info.param.file, QUIVANE_CASES_DIR).replace_extension().string();
    if (!info.param.label.empty())
        rel += "_" + info.param.label;
    for (auto& ch : rel)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return rel;
}

INSTANTIATE_TEST_SUITE_P(Cases, CommandLineCase, testing::ValuesIn(all_cases()), case_name);

} // namespace
