#include "core/assets/resource_store.hpp"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace quivane::core {

namespace {

// The directory part of `base`: the text before its last component, without trailing separators. A `.`
// piece is a component only at the very start; empty pieces never are. No component at all gives ".".
std::string_view base_directory(std::string_view base) {
    std::size_t last_start = std::string_view::npos;
    std::size_t pos = 0;
    while (pos <= base.size()) {
        std::size_t end = base.find('/', pos);
        if (end == std::string_view::npos)
            end = base.size();
        std::string_view piece = base.substr(pos, end - pos);
        if (!piece.empty() && (piece != "." || pos == 0))
            last_start = pos;
        pos = end + 1;
    }
    if (last_start == std::string_view::npos)
        return ".";
    std::string_view dir = base.substr(0, last_start);
    while (dir.size() > 1 && dir.back() == '/')
        dir.remove_suffix(1);
    return dir;
}

std::string normalise(std::string_view joined) {
    std::string out;
    const bool absolute = !joined.empty() && joined.front() == '/';
    if (absolute)
        out = "/";
    const std::size_t root_len = out.size();
    std::size_t pos = 0;
    while (pos <= joined.size()) {
        std::size_t end = joined.find('/', pos);
        if (end == std::string_view::npos)
            end = joined.size();
        std::string_view piece = joined.substr(pos, end - pos);
        pos = end + 1;
        if (piece.empty() || piece == ".")
            continue;
        if (piece == "..") {
            if (out.size() > root_len) {
                std::size_t cut = out.rfind('/');
                if (cut == std::string::npos || cut < root_len)
                    cut = root_len;
                out.resize(cut);
            }
            continue;
        }
        if (out.size() > root_len)
            out += '/';
        out.append(piece);
    }
    return out;
}

Diagnostic read_failure(std::string_view path, std::string_view file, Loc loc) {
    return new_diagnostic_owned("E_ASSET", fmt::format("无法读取资源：{}", path), file, loc);
}

// Closes the descriptor on every way out.
struct FileDescriptor {
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

std::string resolve_relative_path(std::string_view base, std::string_view path) {
    if (!path.empty() && path.front() == '/')
        return normalise(path);
    std::string_view dir = base_directory(base);
    std::string joined(dir);
    if (!dir.empty() && dir.back() != '/')
        joined += '/';
    joined.append(path);
    return normalise(joined);
}

Result<std::string> read_resource(const ResourceStore &store, std::string_view path, std::string_view file,
                                  Loc loc) {
    if (auto it = store.files.find(path); it != store.files.end())
        return std::string(it->second);
    if (!store.allow_filesystem)
        return read_failure(path, file, loc);
    // The C interface ends a path at the first NUL; such a path would name another file than the one asked.
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return read_failure(path, file, loc);

    std::string c_path(path);
    FileDescriptor f;
    // Non-blocking, so that opening a FIFO with no writer returns at once; the type check below refuses it.
    f.fd = ::open(c_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (f.fd < 0)
        return read_failure(path, file, loc);
    struct stat st {};
    if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
        return read_failure(path, file, loc);
    if (static_cast<unsigned long long>(st.st_size) > kMaxResourceBytes) {
        return new_diagnostic_owned("E_ASSET", fmt::format("无法读取资源：{}（文件超过 256 MiB）", path),
                                    file, loc);
    }

    std::string bytes;
    bytes.resize(static_cast<std::size_t>(st.st_size));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            // The file may have grown since fstat; keep reading in chunks up to the limit.
            if (bytes.size() >= kMaxResourceBytes + 1)
                break;
            bytes.resize(std::min(kMaxResourceBytes + 1, bytes.size() + 65536));
        }
        ssize_t n = ::read(f.fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return read_failure(path, file, loc);
        }
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    if (filled > kMaxResourceBytes) {
        return new_diagnostic_owned("E_ASSET", fmt::format("无法读取资源：{}（文件超过 256 MiB）", path),
                                    file, loc);
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace quivane::core
