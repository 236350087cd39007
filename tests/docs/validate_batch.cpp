// Validates many documents, each exactly as `quivane validate FILE` does: for each document a child process
// forked from this one runs the program's own main (cli::program_main) and exits with its status, so that
// every document meets a fresh process (its own caches, counters and memory set-up, its document kept until
// the end) while the start of the sanitized program is paid once. The leak check at the exit of each
// document's process is left to the command-line cases, which run the program itself.
// This process does nothing of the program's own before it forks: it only reads the answers.
//
// Usage: validate_batch [--render] FILE...
// With --render, each document is rendered instead, as `quivane render FILE -o FILE.svg` does.
// For each file, in order, standard output gets a line "STATUS BYTES" (the exit status and the length of
// what the command wrote to standard error) followed by exactly those bytes of standard error. A run ended
// by a signal has the status "signal:NAME" (e.g. "signal:SIGSEGV"), and its bytes end with a line that names
// the document. What the command writes to standard output is dropped. The exit status is 0 when every
// document was answered with an exit status of its own, 1 when a run ended by a signal, 3 when this program
// itself failed.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/process.hpp"

namespace {

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::exit(3);
}

// The child: the program's main for `validate FILE`, with standard output on /dev/null and standard error
// on the scratch file; never returns. Its locals are gone before the exit, as they are when main returns.
// The child ends with _exit once its streams are flushed: a full exit ran the leak check (about half of a
// child's time) and then had the sanitizer runtime unregister every global of the program, writing shadow
// pages that a forked child must first copy (40 % of what remained).
[[noreturn]] void run_child(int null_out, int scratch, const char* document, bool render) {
    if (::dup2(null_out, STDOUT_FILENO) < 0 || ::dup2(scratch, STDERR_FILENO) < 0)
        ::_exit(3);
    ::close(null_out);
    ::close(scratch);
    const int status = [document, render] {
        if (render)
            return quivane::cli::program_main({"render", document, "-o", std::string(document) + ".svg"});
        return quivane::cli::program_main({"validate", document});
    }();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(status);
}

const char* signal_name(int sig) {
    switch (sig) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGBUS:
        return "SIGBUS";
    case SIGFPE:
        return "SIGFPE";
    case SIGILL:
        return "SIGILL";
    case SIGKILL:
        return "SIGKILL";
    case SIGTRAP:
        return "SIGTRAP";
    default:
        return nullptr;
    }
}

// Copies the scratch file's `size` bytes to `out`.
void copy_answer(int scratch, std::size_t size, std::FILE* out) {
    if (::lseek(scratch, 0, SEEK_SET) < 0)
        fail("lseek");
    char buffer[4096];
    while (size > 0) {
        const ssize_t got = ::read(scratch, buffer, size < sizeof buffer ? size : sizeof buffer);
        if (got <= 0)
            fail("read");
        std::fwrite(buffer, 1, static_cast<std::size_t>(got), out);
        size -= static_cast<std::size_t>(got);
    }
}

} // namespace

int main(int argc, char** argv) {
    const int null_out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    char scratch_name[] = "/tmp/validate_batch_XXXXXX";
    const int scratch = ::mkstemp(scratch_name);
    if (null_out < 0 || scratch < 0)
        fail("validate_batch");
    ::unlink(scratch_name);
    int result = 0;
    const bool render = argc > 1 && std::strcmp(argv[1], "--render") == 0;
    for (int i = render ? 2 : 1; i < argc; ++i) {
        if (::ftruncate(scratch, 0) != 0 || ::lseek(scratch, 0, SEEK_SET) < 0)
            fail("ftruncate");
        // Nothing buffered may be written twice, by the child's exit too.
        if (std::fflush(stdout) != 0)
            fail("fflush");
        const pid_t child = ::fork();
        if (child < 0)
            fail("fork");
        if (child == 0)
            run_child(null_out, scratch, argv[i], render);
        int wait_status = 0;
        while (::waitpid(child, &wait_status, 0) < 0)
            if (errno != EINTR)
                fail("waitpid");
        const off_t end = ::lseek(scratch, 0, SEEK_END);
        if (end < 0)
            fail("lseek");
        const auto size = static_cast<std::size_t>(end);
        if (WIFEXITED(wait_status)) {
            std::printf("%d %zu\n", WEXITSTATUS(wait_status), size);
            copy_answer(scratch, size, stdout);
            continue;
        }
        const int sig = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
        const char* name = signal_name(sig);
        const std::string named = name != nullptr ? name : std::to_string(sig);
        const std::string note =
            "validate_batch: " + std::string(argv[i]) + " ended by signal " + named + "\n";
        std::printf("signal:%s %zu\n", named.c_str(), size + note.size());
        copy_answer(scratch, size, stdout);
        std::fputs(note.c_str(), stdout);
        result = 1;
    }
    return std::fflush(stdout) == 0 ? result : 3;
}
