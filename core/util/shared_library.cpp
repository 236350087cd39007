#include "core/util/shared_library.hpp"

#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>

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

} // namespace quivane::util
