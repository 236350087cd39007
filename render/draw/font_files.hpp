#pragma once
// The font files of one export. Fontconfig and FreeType read a face by file name, and they read it while
// drawing, so each face needs a name for as long as the export lasts. A name in a temporary folder outlives
// a process that a signal ends (SIGKILL cannot be caught at all); an unnamed memory file reached through
// /proc/self/fd/N goes with the process whatever ends it. Where there are no such files (no memfd_create, no
// /proc), the faces go to a private folder of mode 0700 named after the process, `quivane-fonts-<pid>-XXXXXX`
// in TMPDIR (default /tmp), and a folder of that form whose process no longer runs is removed by the next
// export that needs one.

#include <string>
#include <string_view>
#include <vector>

namespace quivane::render {

class FontFiles {
public:
    FontFiles() = default;
    FontFiles(const FontFiles&) = delete;
    FontFiles& operator=(const FontFiles&) = delete;
    ~FontFiles();
    // Writes one face; the name to read it by while this object lives, or the empty text when it could not
    // be written.
    std::string add(std::string_view bytes);
    // Whether the faces went to a folder (where memory files could not be used).
    bool in_folder() const { return !folder_.empty(); }

private:
    std::string add_to_folder(std::string_view bytes);
    std::vector<int> descriptors_;   // the memory files, closed at the end
    std::string folder_;             // the fallback folder, made with its first face
    std::vector<std::string> names_; // the fallback folder's files
    bool folder_failed_ = false;
    bool memory_failed_ = false;
};

// Removes the folders `quivane-fonts-<pid>-*` of `base` that belong to this user and whose process no longer
// runs, with the files in them; the number removed. A folder of a running process (this one included) stays.
int remove_stale_font_folders(const std::string& base);

} // namespace quivane::render
