#include "cli/memory_backstop.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/util/library_work.hpp"
#include "core/util/memory_budget.hpp"
#include "core/util/process_limits.hpp"

namespace quivane::cli {

namespace {

// A library's abort is the ceiling's only when it follows an allocation that failed: malloc leaves errno
// at ENOMEM, and the allocators that abort then (Rust's, GLib's) only write their message before they
// abort (GLib with a breakpoint trap, SIGTRAP, rather than abort()). Any other abort (a panic, an assertion)
// is the library's own fault and stays an abort, with a line that says where it happened.
void on_abort(int sig) {
    const int error = errno;
    if (util::in_library_work()) {
        const char* line = util::memory_exhausted_line();
        if (error == ENOMEM && line[0] != '\0') {
            [[maybe_unused]] ssize_t written =
                ::write(util::g_program_stderr.load(), line, std::strlen(line));
            ::_exit(1);
        }
        static constexpr char kLibraryAborted[] = "quivane: 绘图库异常中止（并非内存用量超限）\n";
        [[maybe_unused]] ssize_t written =
            ::write(util::g_program_stderr.load(), kLibraryAborted, sizeof kLibraryAborted - 1);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Whether the data segment limit in force is the cap that cap_data_segment set, rather than one that the
// process was started with. (A sanitized build, whose allocator reserves its own address space, follows no
// process limit: the helpers below go unused there.)
[[maybe_unused]] bool g_data_limit_is_own_cap = false;

void report_library_aborts() {
    util::make_memory_exhausted_line();
    struct sigaction sa {};
    sa.sa_handler = on_abort;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGABRT, &sa, nullptr);
    sigaction(SIGTRAP, &sa, nullptr);
}

[[maybe_unused]] constexpr std::size_t kThreadStack = std::size_t{2} << 20;

// The soft limit of `resource`; nothing when it is unlimited.
[[maybe_unused]] std::optional<std::size_t> soft_limit(int resource) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace

bool follow_process_limits() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    const std::optional<std::size_t> address_space = soft_limit(RLIMIT_AS);
    // The data segment cap that this program sets itself is made from the ceiling, with room to spare: only
    // a limit from outside counts here.
    const std::optional<std::size_t> data = g_data_limit_is_own_cap ? std::nullopt : soft_limit(RLIMIT_DATA);
    if (!address_space && !data)
        return true;
    // Threads take their stacks (8 MiB each by default under the usual stack limit) and, on first
    // allocating, an arena of their own (a 64 MiB reservation of address space) outside the ceiling: the
    // drawing's threads need neither that much stack nor arenas of their own.
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0) {
        if (pthread_attr_setstacksize(&attr, kThreadStack) == 0)
            pthread_setattr_default_np(&attr);
        pthread_attr_destroy(&attr);
    }
    if (address_space)
        ::mallopt(M_ARENA_MAX, 1);
    util::follow_process_limits(address_space, data);
    return util::memory_limit() > 0;
#endif
}

void prepare_heap_growth() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Under a limit on the address space a step may be refused where the block asked for would fit: steps
    // stay within a sixteenth of the limit, well inside the eighth that the memory ceiling leaves for the
    // allocator's waste.
    const std::optional<std::size_t> address_space = soft_limit(RLIMIT_AS);
    util::prepare_heap_growth(address_space ? *address_space / 16 : std::numeric_limits<std::size_t>::max());
#endif
}

void keep_freed_memory() {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 128 << 20);
#endif
}

std::size_t data_segment_cap_for(std::size_t ceiling) {
    constexpr std::size_t kBase = std::size_t{512} << 20;
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    if (ceiling > (kMax - kBase) / 2)
        return kMax;
    return 2 * ceiling + kBase;
}

void cap_data_segment(std::size_t ceiling) {
    report_library_aborts();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)ceiling;
#else
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0)
        return;
    const std::size_t cap = data_segment_cap_for(ceiling);
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur <= cap)
        return;
    limit.rlim_cur = static_cast<rlim_t>(cap);
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max)
        limit.rlim_cur = limit.rlim_max;
    if (::setrlimit(RLIMIT_DATA, &limit) == 0)
        g_data_limit_is_own_cap = true;
#endif
}

} // namespace quivane::cli
