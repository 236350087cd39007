#pragma once
// fontconfig's answer about the system's fonts, remembered between runs.
//
// Loading fontconfig's configuration (parsing some fifty XML files and building their rules) costs several
// times what a small document costs to render, and its answer only changes when a file it read changes.
// The first run of a configuration writes what discovery took from fontconfig (the face records, the name
// indexes, the families behind the generic names) to a file in the user's cache folder, with the state of
// every file and folder the answer depends on; a later run that finds all of them unchanged takes the
// answer from the file and does not load fontconfig at all. Those files and folders are: fontconfig's
// configuration files and the folders that hold them, the user configuration files fontconfig looks for
// (also when missing), the font folders (configured ones also when missing, and every folder below them),
// fontconfig's cache folders (whose entries change when a cache is written, as `fc-cache` does), the
// fontconfig library and this program. A file or folder that changed during the run that would remember
// makes that run write nothing, so that no change can hide behind a remembered state.
//
// The file is read as untrusted: every count and offset is checked, and a file that does not check out is
// ignored (and written anew).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/fonts/mapped_file.hpp"
#include "core/fonts/sfnt_reader.hpp"

namespace quivane::core {

// How discovery takes a record: not a face our reader takes; a face whose values fontconfig's cache gave
// (below); or a face read from its file when first needed.
enum class MemoFaceKind : std::uint8_t { Absent, Cached, FromFile };

struct MemoRecord {
    std::string path;
    std::uint32_t index = 0;
    std::uint32_t instance = 0;
    MemoFaceKind kind = MemoFaceKind::Absent;
    // For a Cached face:
    std::vector<FamilyName> family_names;
    std::string postscript_name;
    FontStyle style = FontStyle::Normal;
    std::uint16_t weight = 400;
    std::uint8_t stretch = 4;
};

// Records under name hashes (sorted), and the records that answer every question.
struct MemoNameIndex {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> entries;
    std::vector<std::uint32_t> unlisted;
};

// What a run writes.
struct FontListAnswer {
    std::vector<MemoRecord> records;
    MemoNameIndex families;
    MemoNameIndex postscript_names;
    std::array<std::vector<std::string>, 5> generic_families; // in the order of GenericFamily
};

// The file a configuration's answer is remembered in, under $XDG_CACHE_HOME/quivane (or ~/.cache/quivane),
// named after the environment variables fontconfig reads; none when neither folder can be named.
std::optional<std::string> font_list_memo_path();

// Writes the answer `make_answer` gives to `path` (atomically: a file of its own, then renamed), with the
// state of `watched` (the files and folders fontconfig names; the user configuration files and this program
// are added), unless one of them changed at or after `started` (nanoseconds since the epoch, taken before
// fontconfig was loaded) or the file cannot be written: `make_answer` is then not called. True when
// written.
bool write_font_list_memo(const std::string& path, std::vector<std::string> watched, std::int64_t started,
                          const std::function<FontListAnswer()>& make_answer);

// A remembered answer whose files and folders are all as they were.
class RememberedFontList {
public:
    // The answer remembered at `path`; null when there is none, it does not check out, or anything it
    // depends on changed.
    static std::unique_ptr<const RememberedFontList> open(const std::string& path);
    ~RememberedFontList();

    std::size_t size() const { return offsets_.size(); }
    // Record `i` (< size()); none when its bytes do not check out.
    std::optional<MemoRecord> record(std::size_t i) const;
    const MemoNameIndex& families() const { return families_; }
    const MemoNameIndex& postscript_names() const { return postscript_; }
    const std::vector<std::string>& generic_families(std::size_t k) const { return generic_[k]; }

private:
    RememberedFontList() = default;
    std::string bytes_;        // the whole file
    std::string_view records_; // its records, in bytes_
    std::vector<std::uint32_t> offsets_;
    MemoNameIndex families_;
    MemoNameIndex postscript_;
    std::array<std::vector<std::string>, 5> generic_;
};

// Nanoseconds since the epoch, now.
std::int64_t font_list_clock_now();

// The names of installed faces (the hash of each face's one-face file, see font_face_key), remembered
// between runs beside the font list: hashing a chosen face reads all of it (megabytes for a face of many
// scripts), and its name only changes with its file. A name is taken only for the same face of the same
// file in the same state (device, inode, size and both times of the file the program has mapped), and a
// file changed less than two seconds before it was hashed is not remembered (a time as coarse as that could
// hide a later change). One file, "fonts-face-keys" in the font list's folder, written and read under the
// same rules as the font list; a line a face: "HASH INDEX DEVICE INODE SIZE MODIFIED CHANGED PATH".
class FaceKeyMemo {
public:
    // Over the file at `path`; none: nothing is remembered.
    explicit FaceKeyMemo(std::optional<std::string> path);
    FaceKeyMemo(const FaceKeyMemo&) = delete;
    FaceKeyMemo& operator=(const FaceKeyMemo&) = delete;

    // The hash remembered for face `index` of `file` in `state`, reading the file on the first call.
    std::optional<std::uint64_t> find(std::string_view file, std::uint32_t index, const FileState& state);
    // Remembers `hash` for face `index` of `file` in `state` (hashed at `now`, nanoseconds since the epoch)
    // and writes the file anew, unless the file changed too shortly before or its path holds a line feed.
    void remember(std::string_view file, std::uint32_t index, const FileState& state, std::uint64_t hash,
                  std::int64_t now);

    // The process's memo, under face_key_memo_path() (taken on the first call).
    static FaceKeyMemo& process();

private:
    struct Entry {
        std::string file;
        std::uint32_t index = 0;
        FileState state;
        std::uint64_t hash = 0;
    };
    void load();

    std::optional<std::string> path_;
    std::mutex mutex_;
    bool loaded_ = false;
    std::vector<Entry> entries_; // oldest first
};

// Where the process's face names are remembered: "fonts-face-keys" in the folder of font_list_memo_path.
std::optional<std::string> face_key_memo_path();

} // namespace quivane::core
