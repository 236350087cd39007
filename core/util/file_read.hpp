#pragma once
// Reading whole files safely: only regular files are read (a directory, FIFO or device fails at once
// instead of blocking or never ending), and a size ceiling keeps a stray reference from exhausting memory.

#include <cstddef>
#include <string>
#include <string_view>

namespace quivane::util {

inline constexpr std::size_t kMaxFileBytes = std::size_t{256} * 1024 * 1024;

struct FileRead {
    enum class Status { Ok, SystemError, NotRegular, TooLarge };
    Status status = Status::Ok;
    int error_number = 0; // for SystemError
    std::string bytes;    // for Ok

    bool ok() const { return status == Status::Ok; }
    // "No such file or directory (os error 2)", "not a regular file", "file larger than 256 MiB".
    std::string error_text() const;
};

// The whole content of the regular file at `path` (a path containing NUL fails with EINVAL).
FileRead read_regular_file(std::string_view path, std::size_t max_bytes = kMaxFileBytes);

// The operating system's description of `error_number` followed by " (os error N)".
std::string os_error_text(int error_number);

} // namespace quivane::util
