#pragma once
// Libraries that only some commands need are opened on first use rather than linked: HarfBuzz and
// fontconfig (text), the image codecs (image files), ICU (line breaks, bidirectional runs, character
// properties) and PCRE2 (format specifications, stylesheet text). A command that needs none of them (most
// runs of `validate`, `--version`) then does not load them and the libraries they pull in, which would cost
// every process start-up time. A library or symbol that is missing is a broken installation, as it would be
// for the dynamic loader at start-up, or a process limit too tight to map it: LibraryUnavailable, which
// ends the command in a diagnostic.

#include <stdexcept>
#include <string>

namespace quivane::util {

// Opens the library with this soname; callers keep the handle for the rest of the process. Throws
// LibraryUnavailable when it cannot be opened.
void* open_shared_library(const char* soname);

// The address of `name` in `library` (opened from `soname`, named in the report); LibraryUnavailable when
// the library has no such function.
void* shared_library_symbol(void* library, const char* soname, const char* name);

// The program's own modules (the drawing modules, the polygon module) are looked for in two places only:
// beside the program, and in ../lib/quivane beside it for an installed program. A folder of the environment
// variable QUIVANE_MODULE_DIR (an absolute path) is looked in after them: test programs, which do not lie
// beside the modules, set it to where the build put them; nothing else does unless a user sets it.
//
// Opening a shared object runs its code, so a file is checked before it is opened: it and its folder must
// belong to this user or to root and be writable by their owner only (no one else could then have put it
// there or changed it), and the file must carry the stamp of this program's build as an ELF note
// (core/util/module_stamp_note.hpp), read from the file. A module of another version or an older build, or a
// file that is no module of this program, is not opened.
inline constexpr const char* kModuleFolderVariable = "QUIVANE_MODULE_DIR";

// The stamp that this program expects of its modules.
const char* program_module_stamp();

// Opens `file` and returns the address of its `symbol`; null with the reason in `error` (which names the
// module and every place it was looked for, and why each copy found was not used).
void* open_program_module(const char* file, const char* symbol, std::string& error);

// Thrown by code that cannot work without a module when the module cannot be opened (an incomplete or
// mixed installation, never the document's fault). The command line and the language server turn it into
// a diagnostic; nothing else catches it.
class ModuleUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    // The diagnostic's text: "无法加载程序模块：" and the reason.
    virtual std::string message() const;
};

// The same for a library that the program opens on first use (ICU, HarfBuzz, fontconfig, the image codecs,
// PCRE2) or one of its functions: "无法加载程序库：" and the reason, which names the process's memory limit
// when the library could not be mapped under one.
class LibraryUnavailable : public ModuleUnavailable {
public:
    using ModuleUnavailable::ModuleUnavailable;
    std::string message() const override;
};

// The same for a module that the calling code cannot work without: throws ModuleUnavailable.
void* require_program_module(const char* file, const char* symbol);

} // namespace quivane::util

// A table of a library's functions, each member typed and named after the function it points to, filled
// once on first use. `FUNCTIONS` is a list macro applying its argument to every function name:
//   #define QV_PNG_FUNCTIONS(X) X(png_read_info) X(png_read_image)
//   QV_SHARED_LIBRARY_TABLE(PngLibrary, png_library, "libpng16.so.16", QV_PNG_FUNCTIONS)
// (the soname given by the build where it differs between systems)
// declares `struct PngLibrary` and `const PngLibrary& png_library()` (call `png_library().png_read_info(…)`).
// The symbol is looked up under the name the library's header gives the function after its own macros
// (ICU and PCRE2 rename theirs: ubrk_open is ubrk_open_72, pcre2_compile is pcre2_compile_8).
#define QV_SHARED_LIBRARY_NAME_TEXT(name) #name
#define QV_SHARED_LIBRARY_NAME(name) QV_SHARED_LIBRARY_NAME_TEXT(name)
#define QV_SHARED_LIBRARY_MEMBER(name) decltype(&::name) name;
#define QV_SHARED_LIBRARY_LOAD(name)                                                                         \
    table.name = reinterpret_cast<decltype(&::name)>(                                                        \
        ::quivane::util::shared_library_symbol(library, soname, QV_SHARED_LIBRARY_NAME(name)));
#define QV_SHARED_LIBRARY_TABLE(Type, accessor, library_soname, FUNCTIONS)                                   \
    struct Type {                                                                                            \
        FUNCTIONS(QV_SHARED_LIBRARY_MEMBER)                                                                  \
    };                                                                                                       \
    const Type& accessor() {                                                                                 \
        static const Type loaded = [] {                                                                      \
            constexpr const char* soname = library_soname;                                                   \
            void* library = ::quivane::util::open_shared_library(soname);                                    \
            Type table;                                                                                      \
            FUNCTIONS(QV_SHARED_LIBRARY_LOAD)                                                                \
            return table;                                                                                    \
        }();                                                                                                 \
        return loaded;                                                                                       \
    }
