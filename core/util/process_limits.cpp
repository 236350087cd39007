#include "core/util/process_limits.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace quivane::util {

namespace {

// What the process will still map of its own once the ceiling is set, beside what the ceiling counts: the
// stack of the thread that opens a drawing module, stdio's buffers, the heap's top that the allocator grows
// in steps. And what the libraries allocate on their own once they are mapped, beyond what the export
// estimates and charges to the ceiling itself: the text libraries (fontconfig's configuration, HarfBuzz's
// faces, ICU's break iterators), and the drawing libraries (cairo's and Pango's caches, GLib, librsvg,
// libxml2, the stacks of the PNG compression's threads, 2 MiB each). Measured with glibc 2.36, ICU 72,
// cairo 1.16, Pango 1.50: a small document of text, a plot or an image to each format runs in an address
// space of at most 2 MiB more than was mapped once its last library was opened (65 MiB for text to PNG, of
// which 14 MiB are mapped when the command starts, 31 MiB once the PNG drawing module is, 52 MiB once the
// text libraries are); each allowance below has room on top for larger documents.
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kCommandAddressSpace = 4 * kMiB;
constexpr std::size_t kCommandData = 4 * kMiB;
constexpr std::size_t kTextAddressSpace = 6 * kMiB;
constexpr std::size_t kTextData = 4 * kMiB;
constexpr std::size_t kDrawingAddressSpace = 16 * kMiB;
constexpr std::size_t kDrawingData = 8 * kMiB;

// What `limit` bytes of `resource` leave for the ceiling when the process outside the ceiling takes `now`
// and will take `allowance` more (the eighth for the allocator's waste taken off, the ceiling kept to whole
// MiB).
ProcessMemoryLimit process_limit(const char* resource, std::size_t limit, std::size_t now,
                                 std::size_t allowance) {
    const std::size_t taken = now + allowance;
    const std::size_t ceiling = limit > taken ? (limit - taken) / 8 * 7 / kMiB * kMiB : 0;
    return ProcessMemoryLimit{resource, limit, (taken + kMiB - 1) / kMiB * kMiB, ceiling};
}

// The process's size now (/proc/self/statm): the whole address space and the data segment as the limits
// count them (private writable memory and the stack), in bytes; nothing when it cannot be read.
struct ProcessSize {
    std::size_t address_space = 0;
    std::size_t data = 0;
};

std::optional<ProcessSize> process_size() {
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    char text[256];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return std::nullopt;
    text[n] = '\0';
    // size resident shared text lib data, in pages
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

// The limits followed, and what is mapped of the libraries opened on first use; `g_following` tells the
// openers whether to look at all.
std::atomic<bool> g_following{false};
std::mutex g_mutex;
ProcessLimitState g_state;

// Sets the ceiling from the process as it stands, when that is lower than the ceiling in force. Under
// g_mutex.
void follow_now() {
    const std::optional<ProcessSize> now = process_size();
    if (!now)
        return;
    g_state.address_space = now->address_space;
    g_state.data = now->data;
    g_state.counted = memory_in_use();
    const std::optional<ProcessMemoryLimit> tightest = process_memory_limit_for(g_state);
    if (tightest && tightest->ceiling < memory_limit())
        follow_process_memory_limit(*tightest);
}

} // namespace

std::optional<ProcessMemoryLimit> process_memory_limit_for(const ProcessLimitState& state) {
    auto outside = [&state](std::size_t size) { return size > state.counted ? size - state.counted : 0; };
    const std::size_t address_space_allowance = kCommandAddressSpace +
                                                (state.text_mapped ? kTextAddressSpace : 0) +
                                                (state.drawing_mapped ? kDrawingAddressSpace : 0);
    const std::size_t data_allowance =
        kCommandData + (state.text_mapped ? kTextData : 0) + (state.drawing_mapped ? kDrawingData : 0);
    std::optional<ProcessMemoryLimit> tightest;
    if (state.address_space_limit)
        tightest = process_limit("RLIMIT_AS", *state.address_space_limit, outside(state.address_space),
                                 address_space_allowance);
    if (state.data_limit) {
        const ProcessMemoryLimit limit =
            process_limit("RLIMIT_DATA", *state.data_limit, outside(state.data), data_allowance);
        if (!tightest || limit.ceiling < tightest->ceiling)
            tightest = limit;
    }
    return tightest;
}

void follow_process_limits(std::optional<std::size_t> address_space_limit,
                           std::optional<std::size_t> data_limit) {
    if (!address_space_limit && !data_limit)
        return;
    std::lock_guard lock(g_mutex);
    g_state.address_space_limit = address_space_limit;
    g_state.data_limit = data_limit;
    follow_now();
    g_following.store(true, std::memory_order_release);
}

void follow_mapped_library(MappedLibrary library) {
    if (!g_following.load(std::memory_order_acquire))
        return;
    const MemoryCeilingLifted lifted; // nothing of the document's: the few bytes of a message made again
    std::lock_guard lock(g_mutex);
    if (library == MappedLibrary::text)
        g_state.text_mapped = true;
    else if (library == MappedLibrary::drawing)
        g_state.drawing_mapped = true;
    follow_now();
}

bool mapping_refused_under_limit(std::string_view loader_error) {
    if (!g_following.load(std::memory_order_acquire))
        return false;
    return loader_error.find("failed to map segment") != std::string_view::npos ||
           loader_error.find("annot allocate memory") != std::string_view::npos;
}

} // namespace quivane::util
