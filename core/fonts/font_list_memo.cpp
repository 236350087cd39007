#include "core/fonts/font_list_memo.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/util/private_file.hpp"

namespace quivane::core {

namespace {

// Changed whenever what a record holds, or how discovery derives it, changes: files of another layout are
// then ignored. (A rebuilt program also ignores the files of the one before: it is among the watched files.)
constexpr std::string_view kMagic = "QVFONTS1";
constexpr std::uint32_t kLayout = 1;
constexpr std::uint32_t kByteOrder = 0x01020304;

// The environment fontconfig's answer depends on, besides files: where it looks for its configuration and
// caches, and the locale it may add to a pattern's language.
constexpr std::array<const char*, 13> kEnvironment = {"FONTCONFIG_FILE",
                                                      "FONTCONFIG_PATH",
                                                      "FONTCONFIG_SYSROOT",
                                                      "HOME",
                                                      "XDG_CONFIG_HOME",
                                                      "XDG_CACHE_HOME",
                                                      "XDG_DATA_HOME",
                                                      "XDG_DATA_DIRS",
                                                      "FC_LANG",
                                                      "LANGUAGE",
                                                      "LC_ALL",
                                                      "LC_CTYPE",
                                                      "LANG"};

std::string environment_key() {
    std::string key;
    for (const char* name : kEnvironment) {
        key += name;
        if (const char* value = std::getenv(name)) {
            key += '=';
            key += value;
        }
        key += '\0';
    }
    return key;
}

std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 0x100000001b3ull;
    return h;
}

std::string home_path(std::string_view rest) {
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/')
        return {};
    return std::string(home) + std::string(rest);
}

// The user configuration files fontconfig looks for, found or not (a file created later must be seen).
std::vector<std::string> user_configuration_paths() {
    std::vector<std::string> paths;
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/')
        config = xdg;
    else
        config = home_path("/.config");
    if (!config.empty()) {
        paths.push_back(config);
        paths.push_back(config + "/fontconfig");
        paths.push_back(config + "/fontconfig/fonts.conf");
        paths.push_back(config + "/fontconfig/conf.d");
    }
    if (std::string home = home_path(""); !home.empty()) {
        paths.push_back(home + "/.fonts.conf");
        paths.push_back(home + "/.fonts.conf.d");
    }
    return paths;
}

struct Signature {
    std::uint8_t exists = 0;
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified = 0, changed = 0; // nanoseconds since the epoch
    std::uint32_t mode = 0;
    friend bool operator==(const Signature&, const Signature&) = default;
};

std::int64_t nanoseconds(const struct timespec& t) {
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

Signature signature_of(const std::string& path) {
    struct stat info {};
    Signature s;
    if (::stat(path.c_str(), &info) != 0)
        return s;
    s.exists = 1;
    s.device = std::uint64_t(info.st_dev);
    s.inode = std::uint64_t(info.st_ino);
    s.size = std::uint64_t(info.st_size);
    s.modified = nanoseconds(info.st_mtim);
    s.changed = nanoseconds(info.st_ctim);
    s.mode = std::uint32_t(info.st_mode);
    return s;
}

// The program's own file: an answer remembered by another build is not taken. (Its path as the system
// gives it, rather than the link in /proc, which a program run under a tool such as valgrind sees as the
// tool's.)
std::string program_path() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path);
    if (n <= 0 || std::size_t(n) >= sizeof path)
        return "/proc/self/exe";
    return std::string(path, std::size_t(n));
}

class Writer {
public:
    // Numbers in the machine's own byte order (the file says which, and another is not read).
    template <class T> void number(T v) { bytes_.append(reinterpret_cast<const char*>(&v), sizeof v); }
    void u8(std::uint8_t v) { number(v); }
    void u16(std::uint16_t v) { number(v); }
    void u32(std::uint32_t v) { number(v); }
    void u64(std::uint64_t v) { number(v); }
    void i64(std::int64_t v) { number(v); }
    void str(std::string_view s) {
        u32(std::uint32_t(s.size()));
        bytes_ += s;
    }
    void strings(const std::vector<std::string>& list) {
        u32(std::uint32_t(list.size()));
        for (const std::string& s : list)
            str(s);
    }
    void index(const MemoNameIndex& index) {
        u32(std::uint32_t(index.entries.size()));
        for (const auto& [hash, record] : index.entries) {
            u64(hash);
            u32(record);
        }
        u32(std::uint32_t(index.unlisted.size()));
        for (std::uint32_t record : index.unlisted)
            u32(record);
    }
    std::string& bytes() { return bytes_; }

private:
    std::string bytes_;
};

// Reads what Writer wrote, never past the end: a value that would lie beyond it fails the reader for good.
class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }
    std::size_t left() const { return bytes_.size() - at_; }
    template <class T> T number() {
        T v{};
        if (const std::string_view bytes = view(sizeof v); ok_)
            std::memcpy(&v, bytes.data(), sizeof v);
        return v;
    }
    std::uint8_t u8() { return number<std::uint8_t>(); }
    std::uint16_t u16() { return number<std::uint16_t>(); }
    std::uint32_t u32() { return number<std::uint32_t>(); }
    std::uint64_t u64() { return number<std::uint64_t>(); }
    std::int64_t i64() { return number<std::int64_t>(); }
    std::string_view view(std::size_t n) {
        if (!ok_ || n > left()) {
            ok_ = false;
            return {};
        }
        std::string_view v = bytes_.substr(at_, n);
        at_ += n;
        return v;
    }
    std::string_view str() { return view(u32()); }
    // A count of items of at least `item_bytes` bytes each, failing when the rest cannot hold them.
    std::uint32_t count(std::size_t item_bytes) {
        const std::uint32_t n = u32();
        if (ok_ && std::uint64_t(n) * item_bytes > left())
            ok_ = false;
        return ok_ ? n : 0;
    }
    std::vector<std::string> strings() {
        std::vector<std::string> list(count(4));
        for (std::string& s : list)
            s = str();
        return list;
    }
    MemoNameIndex index(std::uint32_t records) {
        MemoNameIndex index;
        index.entries.resize(count(12));
        for (auto& [hash, record] : index.entries) {
            hash = u64();
            record = u32();
        }
        index.unlisted.resize(count(4));
        for (std::uint32_t& record : index.unlisted)
            record = u32();
        auto bad = [&](std::uint32_t record) { return record >= records; };
        if (std::any_of(index.unlisted.begin(), index.unlisted.end(), bad) ||
            std::any_of(index.entries.begin(), index.entries.end(), [&](auto& e) { return bad(e.second); }) ||
            !std::is_sorted(index.entries.begin(), index.entries.end()))
            ok_ = false;
        return index;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

std::vector<std::string> all_watched(std::vector<std::string> watched) {
    for (std::string& path : user_configuration_paths())
        watched.push_back(std::move(path));
    watched.push_back(program_path());
    std::sort(watched.begin(), watched.end());
    watched.erase(std::unique(watched.begin(), watched.end()), watched.end());
    return watched;
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(std::size_t(n));
    }
    return true;
}

// Removes the temporaries that runs which ended before renaming theirs left in `folder` (a run that was
// killed): "fonts-*.PID.tmp" of a process that is gone, of this process (its number used again), or
// older than an hour (a number taken by another process since).
void remove_stale_temporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return;
    const int dir_fd = ::dirfd(dir);
    const std::int64_t hour_ago = font_list_clock_now() - std::int64_t(3600) * 1'000'000'000;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!name.starts_with("fonts-") || !name.ends_with(".tmp"))
            continue;
        const std::string_view stem = name.substr(0, name.size() - 4);
        const std::size_t dot = stem.rfind('.');
        if (dot == std::string_view::npos)
            continue;
        long long pid = 0;
        bool digits = dot + 1 < stem.size();
        for (char c : stem.substr(dot + 1)) {
            digits = digits && c >= '0' && c <= '9' && pid < (1LL << 40);
            pid = pid * 10 + (c - '0');
        }
        if (!digits)
            continue;
        struct stat info {};
        if (::fstatat(dir_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        const bool gone = pid <= 0 || pid > INT32_MAX || pid == ::getpid() ||
                          (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
        if (gone || nanoseconds(info.st_mtim) < hour_ago)
            ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::closedir(dir);
}

} // namespace

std::int64_t font_list_clock_now() {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

std::optional<std::string> font_list_memo_path() {
    std::string folder;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        folder = xdg;
    else
        folder = home_path("/.cache");
    if (folder.empty())
        return std::nullopt;
    char name[40];
    std::snprintf(name, sizeof name, "/quivane/fonts-%016llx",
                  static_cast<unsigned long long>(fnv1a(environment_key())));
    return folder + name;
}

bool write_font_list_memo(const std::string& path, std::vector<std::string> watched, std::int64_t started,
                          const std::function<FontListAnswer()>& make_answer) {
    // Timestamps are as coarse as a second or two on some file systems: a change made just before
    // fontconfig was loaded may bear a time before `started` and still not be in its answer.
    constexpr std::int64_t kSlack = 2'000'000'000;
    Writer out;
    out.bytes() += kMagic;
    out.u32(kLayout);
    out.u32(kByteOrder);
    out.str(environment_key());
    watched = all_watched(std::move(watched));
    out.u32(std::uint32_t(watched.size()));
    for (const std::string& file : watched) {
        const Signature s = signature_of(file);
        if (s.exists && (s.modified >= started - kSlack || s.changed >= started - kSlack))
            return false;
        out.str(file);
        out.u8(s.exists);
        out.u64(s.device);
        out.u64(s.inode);
        out.u64(s.size);
        out.i64(s.modified);
        out.i64(s.changed);
        out.u32(s.mode);
    }

    // The file is made before the answer, which reads every record: a run that cannot write pays nothing.
    // The cache folder (made as the XDG base directory rules say, when missing) and ours inside it.
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string cache = folder.substr(0, folder.rfind('/'));
    for (const std::string& made : {cache, folder})
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    // Only in a folder of this user's alone: elsewhere another user could replace the file after us, and a
    // file read from there would be ignored anyway.
    if (std::string why; !util::is_private_folder(folder, why))
        return false;
    remove_stale_temporaries(folder);
    const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;

    const FontListAnswer answer = make_answer();
    for (const std::vector<std::string>& families : answer.generic_families)
        out.strings(families);
    const auto records = std::uint32_t(answer.records.size());
    out.u32(records);
    out.index(answer.families);
    out.index(answer.postscript_names);
    Writer blob;
    std::vector<std::uint32_t> offsets;
    offsets.reserve(records);
    for (const MemoRecord& record : answer.records) {
        offsets.push_back(std::uint32_t(blob.bytes().size()));
        blob.str(record.path);
        blob.u32(record.index);
        blob.u32(record.instance);
        blob.u8(std::uint8_t(record.kind));
        if (record.kind != MemoFaceKind::Cached)
            continue;
        blob.u32(std::uint32_t(record.family_names.size()));
        for (const FamilyName& family : record.family_names) {
            blob.str(family.name);
            blob.str(family.language);
        }
        blob.str(record.postscript_name);
        blob.u8(std::uint8_t(record.style));
        blob.u16(record.weight);
        blob.u8(record.stretch);
    }
    for (std::uint32_t offset : offsets)
        out.u32(offset);
    out.str(blob.bytes());

    const bool written = write_all(fd, out.bytes());
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

RememberedFontList::~RememberedFontList() = default;

std::unique_ptr<const RememberedFontList> RememberedFontList::open(const std::string& path) {
    // Read whole rather than mapped: a file cut short by someone else while a long-running process (the
    // language server) holds it must not take the process down.
    std::unique_ptr<RememberedFontList> list(new RememberedFontList);
    std::string& bytes = list->bytes_;
    {
        // Taken only as a file that no one but this user could have written (see core/util/private_file.hpp):
        // a link, a FIFO (whose open would wait for a writer for good), a file of another user's or one that
        // others may write is ignored, and written anew where the folder allows.
        std::string why;
        const util::FileDescriptor file = util::open_private_file(path, util::PrivateFileRules{}, why);
        if (!file)
            return nullptr;
        const int fd = file.get();
        struct stat info {};
        bool read_whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
                          info.st_size < (std::int64_t(1) << 31);
        if (read_whole) {
            bytes.resize(std::size_t(info.st_size));
            std::size_t at = 0;
            while (at < bytes.size()) {
                const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                at += std::size_t(n);
            }
            read_whole = at == bytes.size();
        }
        if (!read_whole)
            return nullptr;
    }
    Reader in(bytes);
    if (in.view(kMagic.size()) != kMagic || in.u32() != kLayout || in.u32() != kByteOrder ||
        in.str() != environment_key() || !in.ok())
        return nullptr;
    const std::uint32_t watched = in.count(4 + 1 + 8 * 5 + 4);
    for (std::uint32_t i = 0; i < watched; ++i) {
        const std::string file_path(in.str());
        Signature s;
        s.exists = in.u8();
        s.device = in.u64();
        s.inode = in.u64();
        s.size = in.u64();
        s.modified = in.i64();
        s.changed = in.i64();
        s.mode = in.u32();
        if (!in.ok() || !(signature_of(file_path) == s))
            return nullptr;
    }
    for (std::vector<std::string>& families : list->generic_)
        families = in.strings();
    const std::uint32_t records = in.u32();
    list->families_ = in.index(records);
    list->postscript_ = in.index(records);
    if (!in.ok() || std::uint64_t(records) * 4 > in.left())
        return nullptr;
    list->offsets_.resize(records);
    for (std::uint32_t& offset : list->offsets_)
        offset = in.u32();
    list->records_ = in.str();
    if (!in.ok() || in.left() != 0)
        return nullptr;
    for (std::uint32_t offset : list->offsets_)
        if (offset >= list->records_.size())
            return nullptr;
    return list;
}

std::optional<MemoRecord> RememberedFontList::record(std::size_t i) const {
    Reader in(records_.substr(offsets_[i]));
    MemoRecord record;
    record.path = in.str();
    record.index = in.u32();
    record.instance = in.u32();
    const std::uint8_t kind = in.u8();
    if (kind > std::uint8_t(MemoFaceKind::FromFile))
        return std::nullopt;
    record.kind = MemoFaceKind(kind);
    if (record.kind == MemoFaceKind::Cached) {
        record.family_names.resize(in.count(8));
        for (FamilyName& family : record.family_names) {
            family.name = in.str();
            family.language = in.str();
        }
        record.postscript_name = in.str();
        const std::uint8_t style = in.u8();
        if (style > std::uint8_t(FontStyle::Oblique))
            return std::nullopt;
        record.style = FontStyle(style);
        record.weight = in.u16();
        record.stretch = in.u8();
        if (record.stretch > 8)
            return std::nullopt;
    }
    if (!in.ok() || record.path.empty())
        return std::nullopt;
    return record;
}

namespace {

constexpr std::string_view kFaceKeysHeader = "quivane face keys 1\n";
// Bounds of the file: a machine has some thousands of faces, of which a user's documents choose few.
constexpr std::size_t kMostFaceKeys = 4096;
constexpr std::int64_t kMostFaceKeyBytes = std::int64_t(4) << 20;
// Timestamps are as coarse as a second or two on some file systems.
constexpr std::int64_t kFaceKeySlack = 2'000'000'000;

// The next space-separated field of `line` as a decimal (or, with base 16, hexadecimal) number.
template <class T> bool take_number(std::string_view& line, T& value, int base = 10) {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos || space == 0)
        return false;
    const char* end = line.data() + space;
    const auto [at, error] = std::from_chars(line.data(), end, value, base);
    if (error != std::errc() || at != end)
        return false;
    line.remove_prefix(space + 1);
    return true;
}

} // namespace

FaceKeyMemo::FaceKeyMemo(std::optional<std::string> path) : path_(std::move(path)) {}

FaceKeyMemo& FaceKeyMemo::process() {
    static FaceKeyMemo* const memo = new FaceKeyMemo(face_key_memo_path());
    return *memo;
}

std::optional<std::string> face_key_memo_path() {
    std::optional<std::string> path = font_list_memo_path();
    if (path)
        path = path->substr(0, path->rfind('/') + 1) + "fonts-face-keys";
    return path;
}

void FaceKeyMemo::load() {
    if (loaded_)
        return;
    loaded_ = true;
    if (!path_)
        return;
    // Taken only as a file that no one but this user could have written (as the font list is).
    std::string why;
    const util::FileDescriptor file = util::open_private_file(*path_, util::PrivateFileRules{}, why);
    if (!file)
        return;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || info.st_size <= 0 || info.st_size > kMostFaceKeyBytes)
        return;
    std::string bytes(std::size_t(info.st_size), '\0');
    std::size_t read = 0;
    while (read < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + read, bytes.size() - read);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        read += std::size_t(n);
    }
    std::string_view text = bytes;
    if (!text.starts_with(kFaceKeysHeader))
        return;
    text.remove_prefix(kFaceKeysHeader.size());
    // A line that does not read whole is left out (a file cut short keeps the lines before).
    while (!text.empty() && entries_.size() < kMostFaceKeys) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos)
            break;
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        Entry entry;
        FileState& state = entry.state;
        if (take_number(line, entry.hash, 16) && take_number(line, entry.index) &&
            take_number(line, state.device) && take_number(line, state.inode) &&
            take_number(line, state.size) && take_number(line, state.modified) &&
            take_number(line, state.changed) && line.starts_with('/')) {
            entry.file = std::string(line);
            entries_.push_back(std::move(entry));
        }
    }
}

std::optional<std::uint64_t> FaceKeyMemo::find(std::string_view file, std::uint32_t index,
                                               const FileState& state) {
    std::lock_guard lock(mutex_);
    load();
    for (const Entry& entry : entries_)
        if (entry.index == index && entry.state == state && entry.file == file)
            return entry.hash;
    return std::nullopt;
}

void FaceKeyMemo::remember(std::string_view file, std::uint32_t index, const FileState& state,
                           std::uint64_t hash, std::int64_t now) {
    if (!path_ || file.empty() || file.front() != '/' || file.find('\n') != std::string_view::npos ||
        now - std::max(state.modified, state.changed) < kFaceKeySlack)
        return;
    std::lock_guard lock(mutex_);
    load();
    std::erase_if(entries_, [&](const Entry& entry) { return entry.index == index && entry.file == file; });
    entries_.push_back({std::string(file), index, state, hash});
    if (entries_.size() > kMostFaceKeys)
        entries_.erase(entries_.begin(), entries_.end() - std::ptrdiff_t(kMostFaceKeys));

    const std::string& path = *path_;
    const std::string folder = path.substr(0, path.rfind('/'));
    const std::string cache = folder.substr(0, folder.rfind('/'));
    for (const std::string& made : {cache, folder})
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return;
    if (std::string why; !util::is_private_folder(folder, why))
        return;
    remove_stale_temporaries(folder);
    std::string text(kFaceKeysHeader);
    for (const Entry& entry : entries_) {
        char fields[160];
        const FileState& s = entry.state;
        std::snprintf(fields, sizeof fields, "%016llx %u %llu %llu %llu %lld %lld ",
                      static_cast<unsigned long long>(entry.hash), entry.index,
                      static_cast<unsigned long long>(s.device), static_cast<unsigned long long>(s.inode),
                      static_cast<unsigned long long>(s.size), static_cast<long long>(s.modified),
                      static_cast<long long>(s.changed));
        text += fields;
        text += entry.file;
        text += '\n';
    }
    // A file of its own, then renamed over the old one: a reader sees the old file or the new one whole.
    const std::string temp = path + "." + std::to_string(::getpid()) + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const bool written = write_all(fd, text);
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0)
        ::unlink(temp.c_str());
}

} // namespace quivane::core
