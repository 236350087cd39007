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
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
        void* address = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
        if (address != MAP_FAILED) {
            address_ = address;
            size_ = static_cast<std::size_t>(info.st_size);
            ok_ = true;
        }
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (address_)
        ::munmap(address_, size_);
}

util::SharedBytes map_file_bytes(const std::string& path) {
    auto file = std::make_shared<const MappedFile>(path);
    if (!file->ok())
        return {};
    const std::string_view bytes = file->bytes();
    return util::SharedBytes(std::move(file), bytes);
}

} // namespace quivane::core
