#include "core/util/file_read.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quivane::util {

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

FileRead failure(FileRead::Status status, int error_number = 0) {
    FileRead r;
    r.status = status;
    r.error_number = error_number;
    return r;
}

} // namespace

std::string os_error_text(int error_number) {
    return fmt::format("{} (os error {})", std::strerror(error_number), error_number);
}

std::string_view file_type_name(unsigned int file_type) {
    switch (file_type) {
    case S_IFIFO:
        return "FIFO";
    case S_IFCHR:
        return "字符设备";
    case S_IFBLK:
        return "块设备";
    case S_IFSOCK:
        return "套接字";
    case S_IFDIR:
        return "目录";
    default:
        return "特殊文件";
    }
}

std::string FileRead::error_text() const {
    switch (status) {
    case Status::Ok:
        return "";
    case Status::SystemError:
        return os_error_text(error_number);
    case Status::NotRegular:
        return fmt::format("不是普通文件（{}）", file_type_name(file_type));
    case Status::TooLarge:
        return "文件大于 256 MiB";
    }
    return "";
}

FileRead read_regular_file(std::string_view path, std::size_t max_bytes) {
    // The C interface ends a path at the first NUL; such a path would name another file than the one asked.
    if (path.find('\0') != std::string_view::npos)
        return failure(FileRead::Status::SystemError, EINVAL);
    Descriptor f;
    // Non-blocking, so that opening a FIFO with no writer returns at once; the type check below refuses it.
    f.fd = ::open(std::string(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (f.fd < 0)
        return failure(FileRead::Status::SystemError, errno);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0)
        return failure(FileRead::Status::SystemError, errno);
    if (S_ISDIR(st.st_mode))
        return failure(FileRead::Status::SystemError, EISDIR);
    if (!S_ISREG(st.st_mode)) {
        FileRead r = failure(FileRead::Status::NotRegular);
        r.file_type = st.st_mode & S_IFMT;
        return r;
    }
    if (static_cast<unsigned long long>(st.st_size) > max_bytes)
        return failure(FileRead::Status::TooLarge);

    FileRead r;
    std::string& bytes = r.bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    // Past the size fstat gave, reads go to a small buffer first: the file may have grown since, but the
    // end is usually there, and growing the text only to find it would copy the whole file.
    char more[16384];
    for (;;) {
        const bool within = filled < bytes.size();
        if (!within && filled > max_bytes)
            break;
        ssize_t n = within ? ::read(f.fd, bytes.data() + filled, bytes.size() - filled)
                           : ::read(f.fd, more, sizeof more);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure(FileRead::Status::SystemError, errno);
        }
        if (n == 0)
            break;
        if (!within)
            bytes.append(more, static_cast<std::size_t>(n));
        filled += static_cast<std::size_t>(n);
    }
    if (filled > max_bytes)
        return failure(FileRead::Status::TooLarge);
    bytes.resize(filled);
    return r;
}

} // namespace quivane::util
