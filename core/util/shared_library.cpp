#include "core/util/shared_library.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/util/memory_budget.hpp"
#include "core/util/module_stamp_note.hpp"
#include "core/util/private_file.hpp"
#include "core/util/process_limits.hpp"
#include "module_stamp.hpp"

namespace quivane::util {

namespace {

[[noreturn]] void missing(const char* what) {
    const char* error = dlerror();
    const std::string_view reason = error ? error : "not found";
    // Under a limit of the process's memory that the ceiling follows, a library that cannot be mapped is the
    // limit's doing: the run ends as at the ceiling.
    if (mapping_refused_under_limit(reason))
        throw std::bad_alloc();
    const MemoryCeilingLifted lifted; // the few bytes of the report
    std::string text = fmt::format("{}: {}", what, reason);
    // The loader's words when the mapping of a library was refused: under a limit of the process's memory
    // that is the limit's doing.
    if (reason.find("failed to map segment") != std::string_view::npos ||
        reason.find("annot allocate memory") != std::string_view::npos) {
        const std::string note = process_memory_limit_note();
        if (!note.empty())
            text += fmt::format("（{}）", note);
    }
    throw LibraryUnavailable(text);
}

} // namespace

void* open_shared_library(const char* soname) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        missing(soname);
    follow_mapped_library(MappedLibrary::text);
    return library;
}

void* shared_library_symbol(void* library, const char* soname, const char* name) {
    dlerror();
    void* symbol = dlsym(library, name);
    if (!symbol)
        missing(name);
    return symbol;
}

namespace {

// Reads exactly `size` bytes at `offset`; false at the end of the file or on an error.
bool read_at(int fd, void* buffer, std::size_t size, std::uint64_t offset) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        out += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

// The stamp note of the ELF file open as `fd` (of `file_size` bytes), read from its section headers without
// loading anything; the empty text with the reason in `error` when the file is not an ELF shared object of
// this program's kind or carries no stamp. Every offset and size is checked against the file, so a damaged
// or hostile file ends in a reason, not in a read out of bounds.
std::string read_stamp_note(int fd, std::uint64_t file_size, std::string& error) {
    using Header = ElfW(Ehdr);
    using Section = ElfW(Shdr);
    Header header{};
    if (!read_at(fd, &header, sizeof header, 0) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        error = "not an ELF file";
        return {};
    }
    constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kData || header.e_type != ET_DYN) {
        error = "not a shared object for this machine";
        return {};
    }
    // A handful of sections in a module; far more is no module of ours (and SHN_XINDEX or a count of 0
    // with the real count elsewhere are refused with it).
    constexpr std::uint64_t kMostSections = 4096;
    if (header.e_shentsize != sizeof(Section) || header.e_shnum == 0 || header.e_shnum > kMostSections ||
        header.e_shstrndx >= header.e_shnum || header.e_shoff > file_size ||
        (file_size - header.e_shoff) / sizeof(Section) < header.e_shnum) {
        error = "damaged section table";
        return {};
    }
    std::vector<Section> sections(header.e_shnum);
    if (!read_at(fd, sections.data(), sections.size() * sizeof(Section), header.e_shoff)) {
        error = "damaged section table";
        return {};
    }
    auto inside = [&](const Section& s) {
        return s.sh_offset <= file_size && s.sh_size <= file_size - s.sh_offset;
    };
    const Section& names = sections[header.e_shstrndx];
    constexpr std::uint64_t kMostNameBytes = 1 << 20;
    if (names.sh_type != SHT_STRTAB || !inside(names) || names.sh_size > kMostNameBytes) {
        error = "damaged section names";
        return {};
    }
    std::string name_table(names.sh_size, '\0');
    if (!read_at(fd, name_table.data(), name_table.size(), names.sh_offset)) {
        error = "damaged section names";
        return {};
    }
    const std::string_view wanted = kModuleStampSection;
    for (const Section& section : sections) {
        if (section.sh_name >= name_table.size() || section.sh_type != SHT_NOTE)
            continue;
        const char* name = name_table.c_str() + section.sh_name;
        if (std::string_view(name, ::strnlen(name, name_table.size() - section.sh_name)) != wanted)
            continue;
        constexpr std::uint64_t kMostNoteBytes = 4096;
        if (!inside(section) || section.sh_size > kMostNoteBytes) {
            error = "damaged stamp note";
            return {};
        }
        std::string notes(section.sh_size, '\0');
        if (!read_at(fd, notes.data(), notes.size(), section.sh_offset)) {
            error = "damaged stamp note";
            return {};
        }
        // Notes one after another, each a header of three 32-bit words and its padded name and description.
        std::size_t at = 0;
        auto padded = [](std::uint64_t n) { return (n + 3) / 4 * 4; };
        while (notes.size() - at >= 12) {
            std::uint32_t word[3];
            std::memcpy(word, notes.data() + at, sizeof word);
            at += 12;
            const std::uint64_t name_bytes = padded(word[0]), description_bytes = padded(word[1]);
            if (name_bytes > notes.size() - at || description_bytes > notes.size() - at - name_bytes)
                break;
            const std::string_view note_name(notes.data() + at, word[0]);
            const std::string_view description(notes.data() + at + name_bytes, word[1]);
            at += name_bytes + description_bytes;
            if (word[2] != kModuleStampNoteType ||
                note_name != std::string_view(kModuleStampNoteName, sizeof kModuleStampNoteName))
                continue;
            // The text with its final NUL.
            if (description.empty() || description.back() != '\0' ||
                description.find('\0') != description.size() - 1)
                break;
            return std::string(description.substr(0, description.size() - 1));
        }
        error = "damaged stamp note";
        return {};
    }
    error = "no stamp";
    return {};
}

// Checks the module at `path` without running any of it and opens it: the descriptor of the checked file, or
// an empty one with the reason in `why` ("-": looked for, not there).
FileDescriptor check_module_file(const std::string& path, std::string& why) {
    // The file that would be opened, through any links, and the folder that holds it.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        why = errno == ENOENT || errno == ENOTDIR ? "-" : fmt::format("{}: {}", path, std::strerror(errno));
        return {};
    }
    const std::string real(resolved);
    std::free(resolved);
    std::string reason;
    FileDescriptor fd = open_private_file(real, PrivateFileRules{.root_may_own = true}, reason);
    if (!fd) {
        why = reason == "-" ? fmt::format("{}: {}", path, std::strerror(ENOENT))
                            : fmt::format("{}: not loaded, {}", path, reason);
        return {};
    }
    struct stat file_status {};
    if (::fstat(fd.get(), &file_status) != 0) {
        why = fmt::format("{}: {}", path, std::strerror(errno));
        return {};
    }
    const std::string stamp =
        read_stamp_note(fd.get(), static_cast<std::uint64_t>(file_status.st_size), reason);
    // A module of another build may lay out what it is handed differently.
    if (!reason.empty() && reason != "no stamp") {
        why = fmt::format("{}: not loaded, not a module of this program ({})", path, reason);
        return {};
    }
    if (stamp != program_module_stamp()) {
        why = fmt::format("{}: built for another version of the program ({})", path,
                          reason.empty() ? stamp : reason);
        return {};
    }
    return fd;
}

} // namespace

void* open_program_module(const char* file, const char* symbol, std::string& error) {
    std::vector<std::string> folders;
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string dir(exe, static_cast<std::size_t>(n));
        dir.erase(dir.find_last_of('/') + 1);
        folders.push_back(dir);
        folders.push_back(dir + "../lib/quivane/");
    }
    if (const char* extra = std::getenv(kModuleFolderVariable); extra != nullptr && extra[0] == '/')
        folders.push_back(std::string(extra) + "/");
    std::string reasons;
    for (const std::string& folder : folders) {
        const std::string path = folder + file;
        std::string why;
        FileDescriptor checked = check_module_file(path, why);
        if (why == "-") {
            continue;
        } else if (!checked) {
            reasons += "; " + why;
            continue;
        }
        // Opened through the descriptor that was checked: the file at the path may have been replaced since.
        void* handle = ::dlopen(descriptor_path(checked.get()).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* failure = ::dlerror();
            reasons += fmt::format("; {}: {}", path, failure ? failure : "cannot be opened");
            continue;
        }
        if (void* entry = ::dlsym(handle, symbol)) {
            // The loader knows an object by the name it was opened under: were the descriptor closed, the
            // next module checked could get its number, and with it this module's name and handle. A loaded
            // module stays for the whole run, and so does its descriptor.
            static_cast<void>(checked.release());
            follow_mapped_library(MappedLibrary::module);
            return entry;
        }
        reasons += fmt::format("; {}: no {}", path, symbol);
    }
    if (reasons.empty()) {
        std::string looked;
        for (const std::string& folder : folders)
            looked += (looked.empty() ? "" : ", ") + folder;
        error = fmt::format("{} not found (looked in {})", file, looked.empty() ? "no folder" : looked);
    } else {
        error = fmt::format("{} cannot be used{}", file, reasons);
    }
    return nullptr;
}

std::string ModuleUnavailable::message() const {
    return fmt::format("无法加载程序模块：{}", what());
}

std::string LibraryUnavailable::message() const {
    return fmt::format("无法加载程序库：{}", what());
}

void* require_program_module(const char* file, const char* symbol) {
    std::string error;
    void* entry = open_program_module(file, symbol, error);
    if (!entry && mapping_refused_under_limit(error))
        throw std::bad_alloc();
    if (!entry)
        throw ModuleUnavailable(error);
    return entry;
}

const char* program_module_stamp() {
    return QUIVANE_MODULE_STAMP;
}

} // namespace quivane::util
