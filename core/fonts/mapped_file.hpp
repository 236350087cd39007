#pragma once
// A whole file mapped read-only into memory for as long as the object lives: how installed font files are
// read, since a fallback scan may have to look at every one of them.

#include <cstddef>
#include <string>
#include <string_view>

namespace quivane::core {

class MappedFile {
public:
    // Maps the regular file at `path`; `ok()` is false when it cannot be opened, sized or mapped.
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return ok_; }
    std::string_view bytes() const { return {static_cast<const char*>(address_), size_}; }

private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
    bool ok_ = false;
};

} // namespace quivane::core
