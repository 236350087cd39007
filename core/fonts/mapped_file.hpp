#pragma once
// A whole file mapped read-only into memory for as long as the object lives: how installed font files are
// read, since a fallback scan may have to look at every one of them, and how a chosen installed face that is
// a file of its own is kept (shaped, drawn and embedded from the mapping, never copied).
//
// A font file replaced while it is mapped, as package managers and font installers replace files (a new
// file renamed over the old one), leaves the mapping on the old file's bytes, which stay as they were. A
// file rewritten or cut short in place under a running process is not guarded against, as font libraries
// that map files (FreeType, HarfBuzz's file blobs, fontconfig's caches) do not guard against it either:
// reading past a cut-short end ends the process.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/util/shared_bytes.hpp"

namespace quivane::core {

// What tells whether a file still holds the bytes it held: its device, inode and size, and the times of
// its last change of contents and of state (nanoseconds since the epoch). The second one the system sets
// on every write, and no one can set it back.
struct FileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    bool operator==(const FileState&) const = default;
};

class MappedFile {
public:
    // Maps the regular file at `path`; `ok()` is false when it cannot be opened, sized or mapped.
    explicit MappedFile(const std::string& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    bool ok() const { return ok_; }
    std::string_view bytes() const { return {static_cast<const char*>(address_), size_}; }
    // The state of the file that was mapped, as it was when mapped.
    const FileState& state() const { return state_; }

private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
    FileState state_;
    bool ok_ = false;
};

// An open mapping as bytes that keep it for as long as anyone holds them; null when it is not `ok()`.
util::SharedBytes share_mapped_file(std::shared_ptr<const MappedFile> file);

} // namespace quivane::core
