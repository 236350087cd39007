#pragma once
// Where resource bytes come from: an in-memory map first, then the file system when allowed, and the
// lexical resolution of the file names that documents and stylesheets write.

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/model/diagnostic.hpp"
#include "core/model/result.hpp"

namespace quivane::core {

// The source of resource bytes of one evaluation. Reads hand out copies; the store caches nothing.
struct ResourceStore {
    std::map<std::string, std::string, std::less<>> files; // keys compared byte for byte
    bool allow_filesystem = true;
    // Told each path about to be read from the file system, before it is read (so that a change made while
    // the read goes on is seen as a change afterwards): what a long-lived caller watches to know when a
    // run's outcome may differ. Unset: nothing is told.
    std::function<void(std::string_view path)> on_file_read;
};

// Largest file `read_resource` takes from the file system. A bigger file is refused rather than read, so a
// stray reference to a huge file cannot exhaust memory.
inline constexpr std::size_t kMaxResourceBytes = std::size_t{256} * 1024 * 1024;

// Resolves `path` as written in the file `base`: absolute paths stay, relative ones are joined to the
// directory of `base` (or "." when it has none), then "." and ".." are removed lexically. No symbolic
// link is followed and nothing is looked up on disk; never fails, may give the empty text.
std::string resolve_relative_path(std::string_view base, std::string_view path);

// The whole content at `path` (already resolved). `file` and `loc` name the place that needed the
// resource and are only used for the "E_ASSET" diagnostic of a failed read. Only regular files are read
// from the file system: directories, FIFOs and devices fail at once instead of blocking or never ending.
Result<std::string> read_resource(const ResourceStore& store, std::string_view path, std::string_view file,
                                  Loc loc);

} // namespace quivane::core
