/*
 * Maps a regular file read-only, records which file it was, and lends the mapping out as shared
 * bytes that keep it alive.
 */
#include "core/fonts/mapped_file.hpp"

#include <memory>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quivane::core {

MappedFile::MappedFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    // An empty file stays not ok, as mmap refuses a length of zero; so do directories and devices.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        void* address = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (address != MAP_FAILED) {
            address_ = address;
            size_ = static_cast<std::size_t>(info.st_size);
            auto nanoseconds = [](const struct timespec& t) {
                return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
            };
            state_ = FileState{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), size_,
                               nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
            ok_ = true;
        }
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (address_)
        ::munmap(address_, size_);
}

util::SharedBytes share_mapped_file(std::shared_ptr<const MappedFile> file) {
    if (!file || !file->ok())
        return {};
    // The view is taken before `file` is moved from; moving a shared pointer leaves the mapping's
    // address unchanged, so the view stays good for the new owner.
    const std::string_view bytes = file->bytes();
    return util::SharedBytes(std::move(file), bytes);
}

} // namespace quivane::core
