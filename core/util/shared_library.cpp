#include "core/util/shared_library.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <fmt/format.h>

#include "module_stamp.hpp"

namespace quivane::util {

namespace {

[[noreturn]] void missing(const char* what) {
    const char* reason = dlerror();
    std::fprintf(stderr, "quivane: cannot load %s: %s\n", what, reason ? reason : "not found");
    std::abort();
}

} // namespace

void* open_shared_library(const char* soname) {
    void* library = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        missing(soname);
    return library;
}

void* shared_library_symbol(void* library, const char* soname, const char* name) {
    dlerror();
    void* symbol = dlsym(library, name);
    if (!symbol)
        missing(name);
    return symbol;
}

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
        if (::access(path.c_str(), R_OK) != 0)
            continue;
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            reasons += fmt::format("; {}", why ? why : path);
            continue;
        }
        // The stamp first: a module of another build may lay out what it is handed differently.
        auto stamp = reinterpret_cast<const char* (*)()>(::dlsym(handle, kModuleStampSymbol));
        if (stamp == nullptr || std::strcmp(stamp(), program_module_stamp()) != 0) {
            reasons += fmt::format("; {}: built for another version of the program ({})", path,
                                   stamp != nullptr ? stamp() : "no stamp");
            ::dlclose(handle);
            continue;
        }
        if (void* entry = ::dlsym(handle, symbol))
            return entry;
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

void* require_program_module(const char* file, const char* symbol) {
    std::string error;
    void* entry = open_program_module(file, symbol, error);
    if (!entry)
        throw ModuleUnavailable(error);
    return entry;
}

const char* program_module_stamp() {
    return QUIVANE_MODULE_STAMP;
}

} // namespace quivane::util
