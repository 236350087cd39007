// A stand-in for one of the program's modules, built twice: with this build's stamp and with another's. Its
// constructor, which runs as soon as the file is opened, creates the file that QUIVANE_TEST_MODULE_MARK
// names, so a test sees whether the file was opened at all.
#include <cstdio>
#include <cstdlib>

#include "core/util/module_stamp_note.hpp"
#include "module_stamp.hpp"

#if !FAKE_MODULE_RIGHT_STAMP
#undef QUIVANE_MODULE_STAMP
#define QUIVANE_MODULE_STAMP "quivane 0.0.0 0000000000000000"
#endif
QUIVANE_MODULE_STAMP_NOTE

[[gnu::constructor]] static void leave_mark() {
    if (const char* mark = std::getenv("QUIVANE_TEST_MODULE_MARK"))
        if (std::FILE* file = std::fopen(mark, "w"))
            std::fclose(file);
}

extern "C" __attribute__((visibility("default"))) int quivane_fake_entry() {
    return 42;
}
