#include "cli/process.hpp"

#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/auxv.h>
#include <sys/resource.h>
#include <unistd.h>

#include "cli/command_line.hpp"
#include "cli/memory_backstop.hpp"
#include "core/util/exit_keep.hpp"
#include "core/util/memory_budget.hpp"
#include "core/util/shared_library.hpp"

// The stack pointer at the process start (glibc).
extern "C" void* __libc_stack_end;

namespace quivane::cli {

namespace {

// Lowest address of the main thread's stack, read at start-up; a fault just below it is an overflow.
char* g_stack_low = nullptr;
std::size_t g_guard = 0;

void write_stderr(const char* text) {
    std::size_t n = std::strlen(text);
    while (n > 0) {
        ssize_t w = ::write(2, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= static_cast<std::size_t>(w);
    }
}

// The lowest address the main thread's stack may grow to, as pthread_getattr_np finds it: the stack limit
// below the top of the stack mapping, counted from the page above the initial stack pointer. The top is the
// page end after the program's file name, the last string the kernel puts on the stack. This spares the
// start-up pthread_getattr_np's reading of /proc/self/maps; without a finite limit that is still used.
void find_stack_low() {
    struct rlimit limit {};
    const char* execfn = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    const long page_size = ::sysconf(_SC_PAGESIZE);
    if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && execfn != nullptr &&
        page_size > 0) {
        const auto page = static_cast<std::uintptr_t>(page_size);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(__libc_stack_end) & -page) + page;
        const std::uintptr_t top =
            (reinterpret_cast<std::uintptr_t>(execfn) + std::strlen(execfn) + 1 + page - 1) & -page;
        if (top >= end && limit.rlim_cur > top - end) {
            const std::uintptr_t size = (limit.rlim_cur - (top - end)) & -page;
            if (size < end) {
                g_stack_low = reinterpret_cast<char*>(end - size);
                return;
            }
        }
    }
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        std::size_t size = 0;
        if (pthread_attr_getstack(&attr, &addr, &size) == 0)
            g_stack_low = static_cast<char*>(addr);
        pthread_attr_getguardsize(&attr, &g_guard);
        pthread_attr_destroy(&attr);
    }
}

void on_fault(int sig, siginfo_t* info, void*) {
    auto* addr = static_cast<char*>(info->si_addr);
    bool overflow =
        g_stack_low != nullptr && addr < g_stack_low + 65536 && addr + g_guard + (1 << 20) >= g_stack_low;
    write_stderr(overflow ? "quivane: stack overflow in thread main\n"
                          : "quivane: invalid memory access in thread main\n");
    // Re-raise with the default action so the process ends as the signal says.
    signal(sig, SIG_DFL);
    raise(sig);
}

// The temporary file to remove on an interrupt: a fixed buffer, since the handler may not allocate.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};
char g_removal_path[PATH_MAX];
volatile sig_atomic_t g_removal_armed = 0;

void on_interrupt(int sig) {
    if (g_removal_armed != 0)
        ::unlink(g_removal_path);
    // The default action of an interrupt ends the process: it is delivered as soon as the handler returns
    // (the signal is blocked while its handler runs).
    signal(sig, SIG_DFL);
    raise(sig);
}

void install_interrupt_handlers() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    for (int sig : kInterrupts) {
        struct sigaction current {};
        if (sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue; // started with the interrupt ignored (nohup, a background job): keep it so
        struct sigaction sa {};
        sa.sa_handler = on_interrupt;
        sigemptyset(&sa.sa_mask);
        for (int other : kInterrupts)
            sigaddset(&sa.sa_mask, other);
        sigaction(sig, &sa, nullptr);
    }
}

sigset_t interrupt_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kInterrupts)
        sigaddset(&set, sig);
    return set;
}

std::terminate_handler g_default_terminate = nullptr;

// A std::bad_alloc that a noexcept function let escape ends the process like one the command line catches;
// any other reason to terminate keeps the default behaviour (a report and SIGABRT).
[[noreturn]] void on_terminate() {
    bool out_of_memory = false;
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        } catch (...) {
        }
    }
    if (out_of_memory) {
        if (g_removal_armed != 0)
            ::unlink(g_removal_path);
        std::fflush(stdout);
        report_memory_exhausted();
        ::_exit(1);
    }
    if (g_default_terminate != nullptr)
        g_default_terminate();
    std::abort();
}

} // namespace

InterruptsHeld::InterruptsHeld() {
    sigset_t set = interrupt_set();
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
}

InterruptsHeld::~InterruptsHeld() {
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void remove_on_interrupt(std::string_view path) {
    install_interrupt_handlers();
    if (path.empty() || path.size() >= sizeof g_removal_path || path.find('\0') != std::string_view::npos)
        return;
    InterruptsHeld held;
    g_removal_armed = 0;
    std::memcpy(g_removal_path, path.data(), path.size());
    g_removal_path[path.size()] = '\0';
    g_removal_armed = 1;
}

void keep_on_interrupt() {
    g_removal_armed = 0;
}

void report_memory_exhausted() {
    util::MemoryCeilingLifted lifted;
    std::string line = "quivane: E_LIMIT: " + util::memory_limit_message() + "\n";
    write_stderr(line.c_str());
}

int run_program(const std::vector<std::string>& args) {
    const bool server = !args.empty() && args.front() == "lsp";
    if (const char* limit = std::getenv("QUIVANE_MEMORY_LIMIT")) {
        auto parsed = util::parse_memory_limit(limit);
        if (!parsed) {
            std::fputs("QUIVANE_MEMORY_LIMIT 须为字节数，可带 K、M、G 或 T 后缀，至少 1M（如 512M、4G）\n",
                       stderr);
            return 2;
        }
        util::set_memory_limit(*parsed);
    }
    // Library memory that the ceiling does not count meets a cap of the data segment instead of the system's
    // out-of-memory killer; the language server, which runs no drawing library, keeps its own limits.
    if (!server)
        cap_data_segment(util::memory_limit());
    std::optional<std::string> warnings;
    if (const char* env = std::getenv("QUIVANE_WARNINGS"))
        warnings = env;
    int status = 0;
    try {
        status = run_command_line(args, warnings);
    } catch (const std::bad_alloc&) {
        // The last safety net: a load reports the ceiling itself; this is an allocation outside it (the
        // report, the rendering).
        report_memory_exhausted();
        status = 1;
    } catch (const util::ModuleUnavailable& e) {
        // A library that the command opened on first use outside the load and the export, which report
        // it themselves.
        std::fprintf(stderr, "quivane: E_MODULE: %s\n", e.message().c_str());
        status = 1;
    }
    std::fflush(stdout);
    return status;
}

int program_main(const std::vector<std::string>& args) {
    prepare_process();
    // A one-shot command's document goes with the process instead of being freed piece by piece before
    // it; the language server loads many documents and frees each as it goes.
    util::set_keep_until_exit(args.empty() || args.front() != "lsp");
    return run_program(args);
}

void prepare_process() {
    // A closed descriptor is taken by the next file the program opens: each is held on /dev/null instead.
    // Standard output is opened for reading only, so that a result written to it fails (EBADF) as it
    // would on the closed descriptor, rather than vanishing with status 0.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) == -1) {
            int opened = ::open("/dev/null", fd == 2 ? O_WRONLY : O_RDONLY);
            if (opened >= 0 && opened != fd) {
                ::dup2(opened, fd);
                ::close(opened);
            }
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    // A file past the size limit (RLIMIT_FSIZE) would end the process by SIGXFSZ without a word; ignored,
    // the write fails with EFBIG instead and the output is reported like any other that cannot be written.
    std::signal(SIGXFSZ, SIG_IGN);
    g_default_terminate = std::set_terminate(on_terminate);

    // glibc's allocator keeps its own settings. Turning its fast bins off measured no faster on any command
    // (paired runs of SVG, PNG and PDF export and a large validate) and cost 2.5 % more instructions on
    // small blocks; pinning the threshold for large blocks at 128 KB made every large block of a big scatter
    // (data columns, positions) a fresh mapping, a fifth less peak memory bought with a much slower run.

    find_stack_low();
    static char alt_stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = alt_stack;
    ss.ss_size = sizeof alt_stack;
    if (sigaltstack(&ss, nullptr) == 0) {
        struct sigaction sa {};
        sa.sa_sigaction = on_fault;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGSEGV, &sa, nullptr);
        sigaction(SIGBUS, &sa, nullptr);
    }
}

} // namespace quivane::cli
