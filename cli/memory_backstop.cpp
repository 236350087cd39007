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

namespace quivane::cli {

namespace {

// The line written when a library aborts during drawing because an allocation failed: made when the cap
// is set, since the handler may not allocate.
char g_abort_line[256] = "";

// A library's abort is the ceiling's only when it follows an allocation that failed: malloc leaves errno
// at ENOMEM, and the allocators that abort then (Rust's, GLib's) only write their message before they
// abort (GLib with a breakpoint trap, SIGTRAP, rather than abort()). Any other abort (a panic, an assertion)
// is the library's own fault and stays an abort, with a line that says where it happened.
void on_abort(int sig) {
    const int error = errno;
    if (util::in_library_work()) {
        if (error == ENOMEM && g_abort_line[0] != '\0') {
            [[maybe_unused]] ssize_t written =
                ::write(util::g_program_stderr.load(), g_abort_line, std::strlen(g_abort_line));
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

// Makes the line for the ceiling in force.
void make_abort_line() {
    util::MemoryCeilingLifted lifted;
    const std::string line = "quivane: E_LIMIT: " + util::memory_limit_message() + "\n";
    std::snprintf(g_abort_line, sizeof g_abort_line, "%s", line.c_str());
}

void report_library_aborts() {
    make_abort_line();
    struct sigaction sa {};
    sa.sa_handler = on_abort;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGABRT, &sa, nullptr);
    sigaction(SIGTRAP, &sa, nullptr);
}

// What the program and its libraries take of a process limit beside the bytes that the ceiling counts,
// measured with this program's libraries (glibc 2.36, ICU 72, cairo 1.16, Pango 1.50, librsvg 2.48) on the
// examples, the most of any run, with threads of 2 MiB stacks and one allocator arena (below):
// - text (ICU and its data, HarfBuzz, FreeType, fontconfig with its caches, PCRE2, the image codecs): 40 MiB
//   of address space, 3 MiB of data;
// - drawing (the drawing module with cairo, Pango, GLib, librsvg, libxml2, the PDF libraries, the threads of
//   the PNG compression, and the libraries' allocations that the export's estimates leave out): 37 MiB of
//   address space, 8 MiB of data.
// Each allowance below has room on top, and the ceiling leaves an eighth of itself for the allocator's own
// waste (blocks freed in the middle of the heap stay part of it).
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kTextAddressSpace = 48 * kMiB;
constexpr std::size_t kDrawingAddressSpace = 48 * kMiB;
constexpr std::size_t kTextData = 8 * kMiB;
constexpr std::size_t kDrawingData = 24 * kMiB;
constexpr std::size_t kThreadStack = 2 * kMiB;

// The process's size now (/proc/self/statm): the whole address space and the data segment as the limits
// count them (private writable memory and the stack), in bytes; nothing when it cannot be read.
struct ProcessSize {
    std::size_t address_space = 0;
    std::size_t data = 0;
};

[[maybe_unused]] std::optional<ProcessSize> process_size() {
    int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[256];
    ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    text[n] = '\0';
    // size resident shared text lib data dt, in pages
    unsigned long long fields[6] = {};
    char* at = text;
    for (unsigned long long& field : fields) {
        char* end = nullptr;
        field = std::strtoull(at, &end, 10);
        if (end == at)
            return std::nullopt;
        at = end;
    }
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return std::nullopt;
    return ProcessSize{static_cast<std::size_t>(fields[0]) * static_cast<std::size_t>(page),
                       static_cast<std::size_t>(fields[5]) * static_cast<std::size_t>(page)};
}

// The soft limit of `resource`; nothing when it is unlimited.
[[maybe_unused]] std::optional<std::size_t> soft_limit(int resource) {
    struct rlimit limit {};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return static_cast<std::size_t>(limit.rlim_cur);
}

// What `limit` bytes of `resource` leave for the ceiling when the process outside the ceiling takes `now`
// and the libraries it may load `allowance` more (the eighth for the allocator's waste taken off, the ceiling
// kept to whole MiB). An allowance that does not fit leaves 0: a run without it would end in a library that
// cannot be mapped rather than at the ceiling.
util::ProcessMemoryLimit process_limit(const char* resource, std::size_t limit, std::size_t now,
                                       std::size_t allowance) {
    const std::size_t taken = now + allowance;
    const std::size_t ceiling = limit > taken ? (limit - taken) / 8 * 7 / kMiB * kMiB : 0;
    return util::ProcessMemoryLimit{resource, limit, (taken + kMiB - 1) / kMiB * kMiB, ceiling};
}

} // namespace

std::optional<util::ProcessMemoryLimit> process_memory_limit_for(const ProcessLimitState& state) {
    auto outside = [&state](std::size_t size) { return size > state.counted ? size - state.counted : 0; };
    std::optional<util::ProcessMemoryLimit> tightest;
    if (state.address_space_limit)
        tightest = process_limit("RLIMIT_AS", *state.address_space_limit, outside(state.address_space),
                                 kTextAddressSpace + (state.drawing ? kDrawingAddressSpace : 0));
    if (state.data_limit) {
        util::ProcessMemoryLimit limit = process_limit("RLIMIT_DATA", *state.data_limit, outside(state.data),
                                                       kTextData + (state.drawing ? kDrawingData : 0));
        if (!tightest || limit.ceiling < tightest->ceiling)
            tightest = limit;
    }
    return tightest;
}

bool follow_process_limits(bool drawing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)drawing;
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
    const std::optional<ProcessSize> now = process_size();
    if (!now)
        return true;
    const std::optional<util::ProcessMemoryLimit> tightest = process_memory_limit_for(ProcessLimitState{
        address_space, data, now->address_space, now->data, util::memory_in_use(), drawing});
    if (tightest->ceiling < util::memory_limit()) {
        util::follow_process_memory_limit(*tightest);
        if (g_abort_line[0] != '\0')
            make_abort_line();
    }
    return util::memory_limit() > 0;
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
