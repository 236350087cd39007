// Linked into the test, benchmark and fuzzing programs, which do not lie beside the program's modules: they
// look for them where the build put them, through the variable that the module loader reads after its own
// places. The installed program and the program of a build never carry this folder.

#include <cstdlib>

#include "core/util/shared_library.hpp"

namespace {

[[maybe_unused]] const bool quivane_module_folder_set = [] {
    ::setenv(quivane::util::kModuleFolderVariable, QUIVANE_MODULE_BUILD_DIR, 0);
    return true;
}();

} // namespace
