/*
 * Gives each font face a readable file name by writing its bytes to a memory file, or to a folder
 * on disk once a memory file has failed. The add method tries memory first and hands over to
 * add_to_folder, which clears stale folders before making its own. Descriptors, file names and the
 * folder belong to the object, and its destructor releases them, so a returned name must not be
 * used after that.
 */
#include "render/draw/font_files.hpp"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quivane::render {

namespace {

bool write_all(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write may take only part of the bytes, so the loop resumes at done; a result of zero
        // counts as failure, which keeps the loop from spinning.
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::string temporary_base() {
    const char* base = std::getenv("TMPDIR");
    return base && *base ? base : "/tmp";
}

constexpr std::string_view kFolderPrefix = "quivane-fonts-";

// The process id of a folder name `quivane-fonts-<pid>-...`; 0 for any other name.
pid_t folder_pid(std::string_view name) {
    if (name.substr(0, kFolderPrefix.size()) != kFolderPrefix)
        return 0;
    name.remove_prefix(kFolderPrefix.size());
    long long pid = 0;
    std::size_t i = 0;
    // Ten digits at most keep the sum far inside long long. With "4242-Ab12Cd" the loop stops at
    // the dash with 4242; an eleventh digit would stand where the dash must be, giving 0.
    for (; i < name.size() && name[i] >= '0' && name[i] <= '9' && i < 10; ++i)
        pid = pid * 10 + (name[i] - '0');
    if (i == 0 || i >= name.size() || name[i] != '-' || pid <= 0 || pid > 0x7fffffff)
        return 0;
    return static_cast<pid_t>(pid);
}

// Removes the files of the folder `name` of `base_fd`, then the folder itself.
void remove_folder(int base_fd, const char* name) {
    // O_NOFOLLOW makes the open fail on a symbolic link, so the files of a link's target are not
    // deleted.
    int fd = ::openat(base_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    if (DIR* dir = ::fdopendir(fd)) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string_view file = entry->d_name;
            if (file != "." && file != "..")
                ::unlinkat(fd, entry->d_name, 0);
        }
        ::closedir(dir); // closes fd
    } else {
        ::close(fd);
    }
    ::unlinkat(base_fd, name, AT_REMOVEDIR);
}

} // namespace

int remove_stale_font_folders(const std::string& base) {
    int base_fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (base_fd < 0)
        return 0;
    DIR* dir = ::fdopendir(base_fd);
    if (!dir) {
        ::close(base_fd);
        return 0;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t pid = folder_pid(entry->d_name);
        if (pid == 0 || pid == ::getpid())
            continue;
        struct stat st {};
        if (::fstatat(base_fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode) ||
            st.st_uid != ::getuid())
            continue;
        // A process of another user answers EPERM: it runs.
        if (::kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        stale.emplace_back(entry->d_name);
    }
    // Names are collected first so that the directory does not change while it is read. The
    // removal comes before closedir, which also closes base_fd.
    for (const std::string& name : stale)
        remove_folder(base_fd, name.c_str());
    ::closedir(dir);
    return static_cast<int>(stale.size());
}

FontFiles::~FontFiles() {
    for (int fd : descriptors_)
        ::close(fd);
    // The files go first, since rmdir removes only an empty folder.
    for (const std::string& file : names_)
        ::unlink(file.c_str());
    if (!folder_.empty())
        ::rmdir(folder_.c_str());
}

std::string FontFiles::add(std::string_view bytes) {
    if (!memory_failed_) {
        int fd = ::memfd_create("quivane-font", MFD_CLOEXEC);
        if (fd >= 0) {
            std::string name = "/proc/self/fd/" + std::to_string(fd);
            // The name must open the file again: /proc may not be mounted.
            if (write_all(fd, bytes) && ::access(name.c_str(), R_OK) == 0) {
                // The descriptor stays open because the /proc name resolves only while it does.
                descriptors_.push_back(fd);
                return name;
            }
            ::close(fd);
        }
        // One failure sends this face and all later ones to the folder; earlier memory files stay
        // in use.
        memory_failed_ = true;
    }
    return add_to_folder(bytes);
}

std::string FontFiles::add_to_folder(std::string_view bytes) {
    if (folder_failed_)
        return {};
    if (folder_.empty()) {
        const std::string base = temporary_base();
        remove_stale_font_folders(base);
        std::string pattern =
            base + "/" + std::string(kFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            folder_failed_ = true;
            return {};
        }
        folder_ = pattern;
    }
    std::string file = folder_ + "/face" + std::to_string(names_.size());
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    // Recorded before the write, so the destructor also removes a file left incomplete.
    names_.push_back(file);
    const bool written = write_all(fd, bytes);
    ::close(fd);
    return written ? file : std::string();
}

} // namespace quivane::render
