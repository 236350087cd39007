#include "core/util/private_file.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quivane::util {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

std::string untrusted_owner(const struct stat& status, const std::string& what,
                            const PrivateFileRules& rules) {
    if (status.st_uid != ::getuid() && !(rules.root_may_own && status.st_uid == 0))
        return fmt::format("{} belongs to another user (uid {})", what, static_cast<unsigned>(status.st_uid));
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return fmt::format("{} is writable by {} (mode {:04o})", what,
                           (status.st_mode & S_IWOTH) != 0 ? "others" : "its group",
                           static_cast<unsigned>(status.st_mode & 07777));
    return {};
}

FileDescriptor open_private_file(const std::string& path, const PrivateFileRules& rules, std::string& why) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto missing = [](int error) { return error == ENOENT || error == ENOTDIR; };
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        why = missing(errno) ? "-" : fmt::format("its folder {}: {}", folder, std::strerror(errno));
        return {};
    }
    // The file is opened without following a link and without waiting for a writer (a FIFO), then checked
    // as what was opened.
    FileDescriptor file(
        ::openat(dir.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!file) {
        const int error = errno;
        why = missing(error) ? "-" : error == ELOOP ? "a link" : std::strerror(error);
        return {};
    }
    struct stat file_status {};
    struct stat folder_status {};
    if (::fstat(file.get(), &file_status) != 0 || !S_ISREG(file_status.st_mode)) {
        why = "not a regular file";
        return {};
    }
    if (why = untrusted_owner(file_status, "the file", rules); !why.empty())
        return {};
    if (::fstat(dir.get(), &folder_status) != 0) {
        why = fmt::format("its folder {}: {}", folder, std::strerror(errno));
        return {};
    }
    if (why = untrusted_owner(folder_status, "its folder " + folder, rules); !why.empty())
        return {};
    // Reads of a regular file wait for nothing; the flag only kept the open from waiting.
    if (const int flags = ::fcntl(file.get(), F_GETFL); flags >= 0)
        ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK);
    return file;
}

bool is_private_folder(const std::string& folder, std::string& why) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0) {
        why = fmt::format("its folder {}: {}", folder, std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(status.st_mode)) {
        why = fmt::format("{} is not a folder", folder);
        return false;
    }
    why = untrusted_owner(status, "its folder " + folder, PrivateFileRules{});
    return why.empty();
}

std::string descriptor_path(int fd) {
    return fmt::format("/proc/self/fd/{}", fd);
}

} // namespace quivane::util
