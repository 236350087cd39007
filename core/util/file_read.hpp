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
    int error_number = 0;       // for SystemError
    unsigned int file_type = 0; // for NotRegular: the type bits of the file's mode (S_IFIFO, S_IFCHR, ...)
    std::string bytes;          // for Ok

    bool ok() const { return status == Status::Ok; }
    // "No such file or directory (os error 2)", "不是普通文件（FIFO）", "文件大于 256 MiB".
    std::string error_text() const;
};

// What a file of the type bits `file_type` (st_mode & S_IFMT) is, for a message: "FIFO", "字符设备",
// "块设备", "套接字", "目录", or "特殊文件".
std::string_view file_type_name(unsigned int file_type);

// The whole content of the regular file at `path` (a path containing NUL fails with EINVAL).
FileRead read_regular_file(std::string_view path, std::size_t max_bytes = kMaxFileBytes);

// The operating system's description of `error_number` followed by " (os error N)".
std::string os_error_text(int error_number);

} // namespace quivane::util
