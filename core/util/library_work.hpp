#pragma once
// Whether the process is inside a C library's drawing work (cairo, librsvg, Pango through the drawing
// modules), whose memory the ceiling does not count. Some of those libraries end the process with abort()
// when an allocation fails (Rust's and GLib's allocators do); while this is set, the command line reports
// such an end as the memory ceiling's (an abort right after an allocation failed, errno ENOMEM), which a
// capped data segment makes the usual cause.

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace quivane::util {

inline std::atomic<int> g_library_work{0};

// The program's standard error while a library works. The libraries' own lines are not the program's (the
// drawing modules drop GLib's and Pango's warnings, see render/draw/render_tree.cpp), and an allocator that
// aborts writes an English line of its own first ("memory allocation of 352 bytes failed"): during the
// work, descriptor 2 goes nowhere, and the program's report of such an end is written here. Sanitizer
// builds keep it, so that a sanitizer's report inside a library is seen (they set no data cap either).
inline std::atomic<int> g_program_stderr{2};

// Marks the library work of its lifetime.
class LibraryWork {
public:
    // errno is cleared, so that a failure before the work is not taken for one during it.
    LibraryWork() {
        if (g_library_work.fetch_add(1, std::memory_order_relaxed) == 0)
            hold_standard_error();
        errno = 0;
    }
    ~LibraryWork() {
        if (saved_ >= 0) {
            ::dup2(saved_, 2);
            g_program_stderr.store(2, std::memory_order_relaxed);
            ::close(saved_);
        }
        g_library_work.fetch_sub(1, std::memory_order_relaxed);
    }
    LibraryWork(const LibraryWork&) = delete;
    LibraryWork& operator=(const LibraryWork&) = delete;

private:
    void hold_standard_error() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        const int saved = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        const int none = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && none >= 0 && ::dup2(none, 2) == 2) {
            saved_ = saved;
            g_program_stderr.store(saved, std::memory_order_relaxed);
        } else if (saved >= 0) {
            ::close(saved);
        }
        if (none >= 0)
            ::close(none);
#endif
    }

    int saved_ = -1;
};

// Libraries being opened on a thread of their own while the program goes on (their constructors run as
// they are opened, and some abort when an allocation fails): such an abort is library work's too, but
// standard error stays the program's, which the other threads may still write.
inline std::atomic<int> g_library_opening{0};

// Marks the opening of libraries over its lifetime (see g_library_opening).
class LibraryOpening {
public:
    LibraryOpening() {
        g_library_opening.fetch_add(1, std::memory_order_relaxed);
        errno = 0;
    }
    ~LibraryOpening() { g_library_opening.fetch_sub(1, std::memory_order_relaxed); }
    LibraryOpening(const LibraryOpening&) = delete;
    LibraryOpening& operator=(const LibraryOpening&) = delete;
};

inline bool in_library_work() {
    return g_library_work.load(std::memory_order_relaxed) > 0 ||
           g_library_opening.load(std::memory_order_relaxed) > 0;
}

} // namespace quivane::util
