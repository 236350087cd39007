#include "cli/memory_backstop.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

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
// abort. Any other abort (a panic, an assertion) is the library's own fault and stays an abort, with a
// line that says where it happened.
void on_abort(int sig) {
    const int error = errno;
    if (util::in_library_work()) {
        if (error == ENOMEM && g_abort_line[0] != '\0') {
            [[maybe_unused]] ssize_t written = ::write(2, g_abort_line, std::strlen(g_abort_line));
            ::_exit(1);
        }
        static constexpr char kLibraryAborted[] = "quivane: 绘图库异常中止（并非内存用量超限）\n";
        [[maybe_unused]] ssize_t written = ::write(2, kLibraryAborted, sizeof kLibraryAborted - 1);
    }
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void report_library_aborts() {
    {
        util::MemoryCeilingLifted lifted;
        const std::string line = "quivane: E_LIMIT: " + util::memory_limit_message() + "\n";
        std::snprintf(g_abort_line, sizeof g_abort_line, "%s", line.c_str());
    }
    struct sigaction sa {};
    sa.sa_handler = on_abort;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGABRT, &sa, nullptr);
}

} // namespace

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
    ::setrlimit(RLIMIT_DATA, &limit);
#endif
}

} // namespace quivane::cli
