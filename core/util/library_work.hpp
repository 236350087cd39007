#pragma once
// Whether the process is inside a C library's drawing work (cairo, librsvg, Pango through the drawing
// modules), whose memory the ceiling does not count. Some of those libraries end the process with abort()
// when an allocation fails (Rust's and GLib's allocators do); while this is set, the command line reports
// such an end as the memory ceiling's (an abort right after an allocation failed, errno ENOMEM), which a
// capped data segment makes the usual cause.

#include <atomic>
#include <cerrno>

namespace quivane::util {

inline std::atomic<int> g_library_work{0};

// Marks the library work of its lifetime.
class LibraryWork {
public:
    // errno is cleared, so that a failure before the work is not taken for one during it.
    LibraryWork() {
        g_library_work.fetch_add(1, std::memory_order_relaxed);
        errno = 0;
    }
    ~LibraryWork() { g_library_work.fetch_sub(1, std::memory_order_relaxed); }
    LibraryWork(const LibraryWork&) = delete;
    LibraryWork& operator=(const LibraryWork&) = delete;
};

inline bool in_library_work() {
    return g_library_work.load(std::memory_order_relaxed) > 0;
}

} // namespace quivane::util
