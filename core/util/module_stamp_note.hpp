#pragma once
// The stamp of the build that made a module, carried as an ELF note that the program reads from the module's
// file before it opens it: opening a shared object runs its constructors, so a module of another build (or a
// file that is no module of this program at all) must be turned away before that. The note is the standard
// layout (name size, description size, type, then the name and the description, each padded to four bytes)
// in a section of its own, `.note.quivane.stamp`, with the name "quivane" and the stamp text (with its final
// NUL) as the description. `readelf -n` shows it.
//
// Each module writes QUIVANE_MODULE_STAMP_NOTE once at namespace scope, after including the generated
// "module_stamp.hpp".

#include <cstdint>

namespace quivane::util {

inline constexpr const char* kModuleStampSection = ".note.quivane.stamp";
inline constexpr const char kModuleStampNoteName[8] = "quivane";
inline constexpr std::uint32_t kModuleStampNoteType = 1;

template <std::uint32_t DescriptionSize> struct ModuleStampNote {
    std::uint32_t name_size;
    std::uint32_t description_size;
    std::uint32_t type;
    char name[sizeof kModuleStampNoteName];
    char description[(DescriptionSize + 3) / 4 * 4];
};

} // namespace quivane::util

#define QUIVANE_MODULE_STAMP_NOTE                                                                            \
    [[gnu::used, gnu::section(".note.quivane.stamp"),                                                        \
      gnu::aligned(4)]] static const ::quivane::util::ModuleStampNote<sizeof(QUIVANE_MODULE_STAMP)>          \
        quivane_module_stamp_note = {sizeof ::quivane::util::kModuleStampNoteName,                           \
                                     sizeof(QUIVANE_MODULE_STAMP), ::quivane::util::kModuleStampNoteType,    \
                                     "quivane", QUIVANE_MODULE_STAMP};
