#include "core/util/shared_library.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#ifndef QUIVANE_MODULE_BUILD_DIR
#define QUIVANE_MODULE_BUILD_DIR ""
#endif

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
    std::vector<std::string> candidates;
    char exe[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string dir(exe, static_cast<std::size_t>(n));
        dir.erase(dir.find_last_of('/') + 1);
        candidates.push_back(dir + file);
        candidates.push_back(dir + "../lib/quivane/" + file);
    }
    if (*QUIVANE_MODULE_BUILD_DIR)
        candidates.push_back(std::string(QUIVANE_MODULE_BUILD_DIR) + "/" + file);
    for (const std::string& path : candidates) {
        if (::access(path.c_str(), R_OK) != 0)
            continue;
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            error = why ? why : path;
            continue;
        }
        if (void* entry = ::dlsym(handle, symbol))
            return entry;
        error = path + ": " + symbol;
    }
    if (error.empty())
        error = file;
    return nullptr;
}

void* require_program_module(const char* file, const char* symbol) {
    std::string error;
    void* entry = open_program_module(file, symbol, error);
    if (!entry) {
        std::fprintf(stderr, "quivane: cannot load %s: %s\n", file, error.c_str());
        std::abort();
    }
    return entry;
}

} // namespace quivane::util
