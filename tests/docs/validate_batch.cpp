// Validates many documents in one process, each exactly as `quivane validate FILE` does (the program's own
// run of a command, with its memory set-up and its last reports, in-process), so that tests with thousands
// of small documents pay for the start and the exit checks of the sanitized program once instead of once a
// document. Unlike the program, it frees each document as its run ends, and the process-wide caches (fonts,
// the catalog) serve every document.
//
// Usage: validate_batch FILE...
// For each file, in order, standard output gets a line "STATUS BYTES" (the exit status and the length of
// what the command wrote to standard error) followed by exactly those bytes of standard error. What the
// command writes to standard output is dropped.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/process.hpp"
#include "core/util/exit_keep.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::exit(3);
}

std::string read_all(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) < 0)
        fail("lseek");
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0)
            fail("read");
        if (got == 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

} // namespace

int main(int argc, char** argv) {
    quivane::cli::prepare_process();
    // Unlike one command per process, the documents are freed as each run ends.
    quivane::util::set_keep_until_exit(false);
    // The results go to a copy of the original standard output; descriptors 1 and 2 are pointed at a
    // scratch file and /dev/null around each run.
    const int results = ::dup(STDOUT_FILENO);
    const int saved_err = ::dup(STDERR_FILENO);
    const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    char scratch_name[] = "/tmp/validate_batch_XXXXXX";
    const int scratch = ::mkstemp(scratch_name);
    if (results < 0 || saved_err < 0 || null_out < 0 || scratch < 0)
        fail("validate_batch");
    ::unlink(scratch_name);
    std::FILE* out = ::fdopen(results, "w");
    if (out == nullptr)
        fail("fdopen");
    for (int i = 1; i < argc; ++i) {
        if (::ftruncate(scratch, 0) != 0 || ::lseek(scratch, 0, SEEK_SET) < 0)
            fail("ftruncate");
        std::fflush(stdout);
        std::fflush(stderr);
        if (::dup2(null_out, STDOUT_FILENO) < 0 || ::dup2(scratch, STDERR_FILENO) < 0)
            fail("dup2");
        const int status = quivane::cli::run_program({"validate", argv[i]});
        std::fflush(stdout);
        std::fflush(stderr);
        if (::dup2(saved_err, STDERR_FILENO) < 0)
            fail("dup2");
        const std::string err = read_all(scratch);
        std::fprintf(out, "%d %zu\n", status, err.size());
        std::fwrite(err.data(), 1, err.size(), out);
        // Each answer leaves at once: a later document that ends the process is then known by its place.
        std::fflush(out);
    }
    return std::fflush(out) == 0 ? 0 : 3;
}
