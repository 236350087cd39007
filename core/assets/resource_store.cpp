#include "core/assets/resource_store.hpp"

#include "core/util/file_read.hpp"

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
    const bool absolute = !joined.empty() && joined.front() == '/';
    std::string out(absolute ? 1 : 0, '/');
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

Diagnostic read_failure(std::string_view path, std::string_view file, Loc loc, std::string_view reason = {}) {
    return new_diagnostic_owned("E_ASSET", fmt::format("无法读取资源：{}{}", path, reason), file, loc);
}

// Why a file could not be read, in the words of the messages: the usual causes by name, others as the
// operating system says them.
std::string read_failure_reason(const util::FileRead& read) {
    if (read.status == util::FileRead::Status::NotRegular)
        return "（不是普通文件）";
    switch (read.error_number) {
    case ENOENT:
        return "（文件不存在）";
    case EISDIR:
        return "（这是一个文件夹，不是文件）";
    case EACCES:
    case EPERM:
        return "（没有读取权限）";
    case ENOTDIR:
        return "（路径中的某一段不是文件夹）";
    default:
        return fmt::format("（{}）", read.error_text());
    }
}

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

Result<std::string> read_resource(const ResourceStore& store, std::string_view path, std::string_view file,
                                  Loc loc) {
    if (auto it = store.files.find(path); it != store.files.end())
        return std::string(it->second);
    if (!store.allow_filesystem)
        return read_failure(path, file, loc);
    // The C interface ends a path at the first NUL; such a path would name another file than the one asked.
    if (path.empty() || path.find('\0') != std::string_view::npos)
        return read_failure(path, file, loc);

    if (store.on_file_read)
        store.on_file_read(path);
    util::FileRead read = util::read_regular_file(path, kMaxResourceBytes);
    if (read.status == util::FileRead::Status::TooLarge)
        return new_diagnostic_owned("E_ASSET", fmt::format("无法读取资源：{}（文件超过 256 MiB）", path),
                                    file, loc);
    if (!read.ok())
        return read_failure(path, file, loc, read_failure_reason(read));
    return std::move(read.bytes);
}

} // namespace quivane::core
