#pragma once
// Files that the program trusts because no one but this user could have put them where they are or
// changed them: the program's modules, whose code it runs, and the remembered font list, which names the
// faces that text is set in. Both are opened here, the same way, and used through the descriptor that was
// checked, never by their name again.

#include <string>

struct stat;

namespace quivane::util {

// An open file descriptor, closed with its owner.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

struct PrivateFileRules {
    // Files and folders of root's are trusted too: an installed program's modules lie in root's folders.
    bool root_may_own = false;
};

// Why `status` (of a file or a folder, named `what` in the reason) could have been written by someone else:
// it belongs to another user, or its group or others may write it. The empty text when it is private.
std::string untrusted_owner(const struct stat& status, const std::string& what,
                            const PrivateFileRules& rules);

// Opens `path` for reading when it is a regular file (not a link, a FIFO, a device or a folder; the open
// itself never blocks), belongs to this user (or root, where the rules allow) and is writable by no one
// else, in a folder of which the same holds. Otherwise an empty descriptor, with the reason in `why`:
// "-" when there is nothing at the path, else a text such as "the file is writable by others (mode 0666)",
// "not a regular file" or "its folder /tmp is writable by others (mode 1777)". Links in the folder's path
// are followed; the folder is checked as the one the file is then opened in.
FileDescriptor open_private_file(const std::string& path, const PrivateFileRules& rules, std::string& why);

// Whether `folder` belongs to this user and is writable by no one else (the reason in `why` when not):
// a file written in it cannot be replaced by anyone else.
bool is_private_folder(const std::string& folder, std::string& why);

// The name under which the open file `fd` can be opened again by a library that takes names only
// ("/proc/self/fd/7"): it names the checked file itself, whatever happens to its path meanwhile.
std::string descriptor_path(int fd);

} // namespace quivane::util
