#include "cli/command_line.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "cli/memory_backstop.hpp"
#include "cli/message_line.hpp"
#include "cli/process.hpp"
#include "core/color/color_text.hpp"
#include "core/engine/loading.hpp"
#include "core/fonts/font_context.hpp"
#include "core/plot/builder/cartesian_plot.hpp"
#include "core/plot/layers/layer_call_check.hpp"
#include "core/plot/polar/polar_plot.hpp"
#include "core/scene/scene_services.hpp"
#include "core/text/text_materials.hpp"
#include "core/util/ascii.hpp"
#include "core/util/exit_keep.hpp"
#include "core/util/file_read.hpp"
#include "core/util/json_writer.hpp"
#include "core/util/library_work.hpp"
#include "core/util/number_text.hpp"
#include "core/util/shared_library.hpp"
#include "core/util/suggest.hpp"
#include "core/util/utf8.hpp"
#include "language/inspect/inspection_report.hpp"
#include "language/lsp/evaluation.hpp"
#include "language/lsp/server.hpp"
#include "render/lib/render.hpp"
#include "render/native/export.hpp"

#include <nlohmann/json.hpp>

namespace quivane::cli {

namespace {

constexpr std::string_view kUsage = "用法:\n"
                                    "  quivane validate <file.qui>\n"
                                    "  quivane inspect <file.qui> --json\n"
                                    "  quivane render <file.qui> -o <output.svg|pdf|png> [--dpi <number>]\n"
                                    "  quivane lsp --stdio\n"
                                    "所有命令支持 --warnings show|hide（默认读取 QUIVANE_WARNINGS）\n"
                                    "几何默认 mm；字号与线宽默认 pt；样式表使用 .qcss";

// Writes `text` and a line feed and flushes the stream. Returns 0, or the number of the error that stopped
// the writing.
int write_line(std::FILE* stream, std::string_view text) {
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream) != text.size() || std::fputc('\n', stream) == EOF ||
        std::fflush(stream) != 0)
        return errno != 0 ? errno : EIO;
    return 0;
}

// A message on standard error (a diagnostic, a warning, an I/O error): one line, whatever text of the
// document or whatever file name it carries.
void print_message(std::string_view text) {
    write_line(stderr, message_line(text));
}

// The result of a command on standard output. A result that does not arrive there (a full disk, a closed
// pipe) is a failure: status 1, and the reason on standard error.
int print_result(std::string_view text) {
    if (int error = write_line(stdout, text); error != 0) {
        print_message(fmt::format("无法写入标准输出：{}", util::os_error_text(error)));
        return 1;
    }
    return 0;
}

} // namespace

core::Services load_services() {
    core::Services services = core::scene_services();
    services.make_font_context = core::make_font_context;
    services.loaded_font_files = core::font_records_for_document;
    core::add_text_services(services);
    services.check_plot_layer_call = core::check_plot_layer_call;
    core::add_plot_services(services);
    core::add_polar_plot_services(services);
    return services;
}

namespace {

int usage(int code) {
    if (code == 0)
        return print_result(kUsage);
    write_line(stderr, kUsage);
    return code;
}

// A command line that cannot run: what is wrong with it on one line, then the usage; status 2.
int usage_error(std::string_view reason) {
    print_message(reason);
    return usage(2);
}

constexpr std::string_view kCommands[] = {"validate", "inspect", "render", "lsp"};
constexpr std::string_view kRenderFlags[] = {"-o", "--output", "--dpi"};
constexpr std::string_view kFormats[] = {"svg", "pdf", "png"};

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The lower-cased extension of the output path's last component, or nullopt when the path does not end in
// a file name or the name has no extension.
std::optional<std::string> output_extension(std::string_view path) {
    // Components as a path library sees them: empty and "." components vanish except a leading ".".
    std::vector<std::string_view> parts;
    bool leading_dot = false;
    std::size_t start = 0;
    bool first = true;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        auto part = path.substr(start, end - start);
        if (first && part == ".")
            leading_dot = true;
        if (!part.empty() && part != ".")
            parts.push_back(part);
        first = false;
        start = end + 1;
    }
    if (parts.empty())
        return std::nullopt; // root, "", "." or "./"
    (void)leading_dot;
    auto name = parts.back();
    if (name == "..")
        return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    auto ext = name.substr(dot + 1);
    if (ext.empty())
        return std::nullopt;
    return util::ascii_lower(ext);
}

// A program module or library that could not be opened (an incomplete installation, a process limit too
// tight to map it), as a diagnostic at the start of `file`.
core::Diagnostic module_diagnostic(const util::ModuleUnavailable& e, std::string_view file) {
    return core::new_diagnostic_owned("E_MODULE", e.message(), file, core::Loc{0, 0, 0});
}

void print_warnings(const core::SceneDocument& doc, bool show) {
    if (!show)
        return;
    for (const auto& w : doc.warnings)
        print_message(core::format_diagnostic(w));
}

} // namespace

std::string_view usage_text() {
    return kUsage;
}

std::string temp_output_path(std::string_view output, long pid, std::size_t name_max) {
    const std::string suffix = fmt::format(".quivane-{}.tmp", pid);
    const std::size_t slash = output.rfind('/');
    const std::size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t name_size = output.size() - name_start;
    if (name_size + suffix.size() <= name_max || name_size > name_max || suffix.size() >= name_max)
        return fmt::format("{}{}", output, suffix);
    // Cut the name at a character boundary: never in the middle of a UTF-8 sequence.
    std::size_t keep = name_max - suffix.size();
    while (keep > 0 && (static_cast<unsigned char>(output[name_start + keep]) & 0xC0) == 0x80)
        --keep;
    return fmt::format("{}{}", output.substr(0, name_start + keep), suffix);
}

std::size_t output_name_max(std::string_view output) {
    const std::size_t slash = output.rfind('/');
    std::string directory = slash == std::string_view::npos ? "."
                            : slash == 0                    ? "/"
                                                            : std::string(output.substr(0, slash));
    long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    return limit > 0 ? static_cast<std::size_t>(limit) : 255;
}

core::Result<void, std::string> write_output_atomically(std::string bytes, const std::string& temp,
                                                        const std::string& output) {
    return write_output_atomically([&bytes](int fd) { return write_whole(fd, bytes); }, temp, output);
}

namespace {

// Calls `step(done)`, a read or write of the bytes from `done` on that returns how many it moved (or -1
// with errno), until all `size` have moved; fails with the I/O error text, or `stalled` when none move.
template <class Step>
core::Result<void, std::string> move_whole(std::size_t size, const Step& step, const char* stalled) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = step(done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return core::Err{util::os_error_text(errno)};
        }
        if (n == 0)
            return core::Err{std::string(stalled)};
        done += static_cast<std::size_t>(n);
    }
    return {};
}

// Reads `size` bytes at `offset` of `fd` into `out`, or fails with the I/O error text.
core::Result<void, std::string> read_whole(int fd, std::size_t offset, std::size_t size, char* out) {
    return move_whole(
        size,
        [&](std::size_t done) {
            return ::pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
        },
        "failed to read whole buffer");
}

} // namespace

core::Result<void, std::string> write_whole(int fd, std::string_view bytes) {
    return move_whole(
        bytes.size(), [&](std::size_t done) { return ::write(fd, bytes.data() + done, bytes.size() - done); },
        "failed to write whole buffer");
}

int open_spill_file() {
    const char* base = std::getenv("TMPDIR");
    const std::string folder = base != nullptr && base[0] != '\0' ? base : "/tmp";
    int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0)
        return fd;
    // A file system without unnamed files: a fresh name, removed at once.
    std::string pattern = folder + "/quivane-spill-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(pattern.c_str());
    return fd;
}

SpilledDrawing::SpilledDrawing(std::function<int()> open) : open_(std::move(open)) {}

SpilledDrawing::~SpilledDrawing() {
    if (fd_ >= 0)
        ::close(fd_);
}

core::Result<void, std::string> SpilledDrawing::add(std::string_view piece) {
    if (!opened_) {
        opened_ = true;
        fd_ = open_();
    }
    if (fd_ >= 0) {
        if (write_whole(fd_, piece).ok()) {
            filed_ += piece.size();
            return {};
        }
        // The file cannot take more: what it holds goes to memory (a failed write may have left a part of
        // the piece behind it, which is not read).
        memory_.resize(filed_);
        QV_TRY(read_whole(fd_, 0, filed_, memory_.data()));
        ::close(fd_);
        fd_ = -1;
    }
    memory_ += piece;
    return {};
}

core::Result<void, std::string> SpilledDrawing::copy_to(int fd) const {
    if (fd_ < 0)
        return write_whole(fd, memory_);
    // Within the kernel where it can (the same kind of file system): a drawing of a hundred megabytes is not
    // read back through this process. Where it cannot, from the place it stopped, through a buffer.
    off_t copied = 0;
    while (static_cast<std::size_t>(copied) < filed_) {
        const ssize_t n =
            ::copy_file_range(fd_, &copied, fd, nullptr, filed_ - static_cast<std::size_t>(copied), 0);
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            break;
        return core::Err{util::os_error_text(errno)};
    }
    std::string buffer(std::min(filed_ - static_cast<std::size_t>(copied), std::size_t{1} << 16), '\0');
    for (std::size_t offset = static_cast<std::size_t>(copied); offset < filed_; offset += buffer.size()) {
        const std::size_t n = std::min(buffer.size(), filed_ - offset);
        QV_TRY(read_whole(fd_, offset, n, buffer.data()));
        QV_TRY(write_whole(fd, std::string_view(buffer.data(), n)));
    }
    return {};
}

SvgFileOutput::SvgFileOutput(int fd, std::function<int()> open_spill)
    : fd_(fd), spilled_(std::move(open_spill)) {}

core::Result<void, std::string> SvgFileOutput::head(const render::SvgDocumentParts& parts) {
    if (moved_)
        return {}; // the whole head goes out at the end
    if (streaming_) {
        // Definitions came late: the drawing written so far moves out of the way of the head.
        std::string buffer(std::min(drawn_, std::size_t{1} << 16), '\0');
        for (std::size_t offset = 0; offset < drawn_; offset += buffer.size()) {
            const std::size_t n = std::min(buffer.size(), drawn_ - offset);
            QV_TRY(read_whole(fd_, head_size_ + offset, n, buffer.data()));
            QV_TRY(spilled_.add(std::string_view(buffer.data(), n)));
        }
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
            return core::Err{util::os_error_text(errno)};
        streaming_ = false;
        moved_ = true;
        return {};
    }
    std::string failure;
    const core::Status written = render::write_svg_head(parts, [&](std::string_view bytes) -> core::Status {
        if (auto put = write_whole(fd_, bytes); !put.ok()) {
            failure = std::move(put).error();
            return core::new_diagnostic("E_RENDER", failure, "", core::Loc{0, 0, 0});
        }
        head_size_ += bytes.size();
        return core::ok_status();
    });
    if (!written.ok())
        return core::Err{std::move(failure)};
    streaming_ = true;
    return {};
}

core::Result<void, std::string> SvgFileOutput::piece(std::string_view bytes) {
    if (!streaming_)
        return spilled_.add(bytes);
    QV_TRY(write_whole(fd_, bytes));
    drawn_ += bytes.size();
    return {};
}

core::Result<void, std::string> SvgFileOutput::finish(const render::SvgDocumentParts& parts) {
    if (!streaming_) {
        std::string failure;
        const core::Status written =
            render::write_svg_head(parts, [&](std::string_view bytes) -> core::Status {
                if (auto put = write_whole(fd_, bytes); !put.ok()) {
                    failure = std::move(put).error();
                    return core::new_diagnostic("E_RENDER", failure, "", core::Loc{0, 0, 0});
                }
                return core::ok_status();
            });
        if (!written.ok())
            return core::Err{std::move(failure)};
        QV_TRY(spilled_.copy_to(fd_));
    }
    QV_TRY(write_whole(fd_, parts.content));
    return write_whole(fd_, render::kSvgDocumentTail);
}

namespace {

// The directory part of `path` as open() takes it.
std::string directory_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Gives the unnamed file `fd` the name `temp`: a stale file or link of that name is unlinked once, which
// removes the link, not its target. On success `temp` is recorded for removal on an interrupt. Fails with
// the error number.
int link_unnamed(int fd, const std::string& temp) {
    const std::string proc = fmt::format("/proc/self/fd/{}", fd);
    InterruptsHeld held;
    int linked = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == EEXIST && ::unlink(temp.c_str()) == 0)
        linked = ::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0)
        return errno;
    remove_on_interrupt(temp);
    return 0;
}

} // namespace

core::Result<void, std::string>
write_output_atomically(const std::function<core::Result<void, std::string>(int fd)>& fill,
                        const std::string& temp, const std::string& output) {
    // A replaced output keeps its permission bits: a private file stays private. Only the permission bits
    // are taken, never set-user-ID or set-group-ID. Creating with those bits already (the mask can only
    // narrow them) means the file never has wider permissions than the one it replaces, even for a moment.
    struct stat existing;
    const bool replacing = ::stat(output.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    const mode_t mode = replacing ? existing.st_mode & 0777 : 0666;
    // First an unnamed file in the output's directory: it gets its temporary name only once it is whole,
    // just before the rename, so a process killed while it draws or writes leaves nothing behind. Where
    // the file system has no unnamed files (or /proc is missing) the named temporary file serves from the
    // start, and a hard kill can leave it.
    int fd = ::open(directory_of(output).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    bool named = false;
    if (fd >= 0) {
        if (replacing)
            (void)::fchmod(fd, mode); // the mask may have narrowed the bits; failing leaves them narrower
        if (auto filled = fill(fd); !filled.ok()) {
            ::close(fd);
            return filled;
        }
        const int link_error = link_unnamed(fd, temp);
        if (link_error == 0) {
            named = true;
        } else if (link_error != ENOENT && link_error != EXDEV && link_error != EPERM &&
                   link_error != EOPNOTSUPP) {
            ::close(fd);
            return core::Err{util::os_error_text(link_error)};
        } else {
            ::close(fd); // no way to name it here: written again through a named file
            fd = -1;
        }
    }
    if (!named) {
        // O_EXCL|O_NOFOLLOW: never write through a planted link or into a file someone else created. A
        // stale file of that name (a link or a leftover) is unlinked once, which removes the link, not its
        // target.
        constexpr int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
        int open_error = 0;
        {
            // Created and recorded for removal as one step, as far as interrupts can tell.
            InterruptsHeld held;
            fd = ::open(temp.c_str(), flags, mode);
            if (fd < 0 && errno == EEXIST) {
                if (::unlink(temp.c_str()) == 0)
                    fd = ::open(temp.c_str(), flags, mode);
                else
                    errno = EEXIST;
            }
            open_error = errno;
            if (fd >= 0)
                remove_on_interrupt(temp);
        }
        if (fd < 0)
            return core::Err{util::os_error_text(open_error)};
        if (replacing)
            (void)::fchmod(fd, mode);
        if (auto filled = fill(fd); !filled.ok()) {
            ::close(fd);
            return filled;
        }
    }
    if (::close(fd) != 0)
        return core::Err{util::os_error_text(errno)};
    if (::rename(temp.c_str(), output.c_str()) != 0)
        return core::Err{util::os_error_text(errno)};
    keep_on_interrupt(); // the temporary name is gone: nothing to remove any more
    return {};
}

int run_command_line(const std::vector<std::string>& args, const std::optional<std::string>& warnings_env) {
    if (args.empty())
        return usage_error("缺少命令");
    for (const auto& a : args)
        if (!util::is_valid_utf8(a))
            return usage_error("参数不是有效的 UTF-8 文本");
    if (args.size() == 1) {
        if (args[0] == "--version" || args[0] == "-V") {
            return print_result("quivane 0.3.0");
        }
        if (args[0] == "--help" || args[0] == "-h")
            return usage(0);
        if (args[0] == "lsp")
            return usage_error("lsp 需要 --stdio");
        if (std::find(std::begin(kCommands), std::end(kCommands), args[0]) != std::end(kCommands))
            return usage_error(fmt::format("{} 需要一个 .qui 文件", args[0]));
        return usage_error(util::describe_unknown_word("未知命令", args[0], kCommands));
    }
    if (args.size() == 2 && args[0] == "lsp" && args[1] == "--stdio") {
        // The server evaluates documents as `validate` does, with the same services, unless
        // QUIVANE_LSP_EVALUATION turns that off (the server's transcripts pin the static checks alone).
        bool evaluate = true;
        if (const char* setting = std::getenv("QUIVANE_LSP_EVALUATION")) {
            std::string_view value(setting);
            if (value == "off")
                evaluate = false;
            else if (value != "on")
                return usage_error(
                    fmt::format("QUIVANE_LSP_EVALUATION 须为 on 或 off，收到 {}", util::quote_word(value)));
        }
        core::Services services = load_services();
        services.glyph_runs = false; // the editor service draws nothing
        keep_freed_memory();
        int status = 0;
        if (auto served = language::run_language_server(evaluate ? &services : nullptr); !served.ok()) {
            print_message(served.error());
            status = 1;
        }
        // An evaluation left writing when the server ended runs on: the process ends around it, with none
        // of the objects it may still use destroyed under it.
        if (language::evaluation_thread_left()) {
            std::fflush(stdout);
            std::fflush(stderr);
            std::_Exit(status);
        }
        return status;
    }
    for (const auto& a : args)
        if (a == "-h" || a == "--help")
            return usage_error(fmt::format("{} 只能单独使用", a));
    const std::string& command = args[0];
    if (command == "lsp") {
        // The usage text says every command takes --warnings; the server publishes its warnings to the
        // editor, which shows or hides them itself.
        if (std::find(args.begin(), args.end(), "--warnings") != args.end())
            return usage_error("lsp 只接受 --stdio：--warnings 只用于 validate、inspect 和 render");
        return usage_error("lsp 只接受 --stdio");
    }
    if (command != "validate" && command != "inspect" && command != "render")
        return usage_error(util::describe_unknown_word("未知命令", command, kCommands));
    // Options may come before or after the document, as most tools allow; the value of an option that
    // takes one is the argument after it, and after "--" every argument is a document name.
    std::string mode = warnings_env && util::is_valid_utf8(*warnings_env) ? *warnings_env : "show";
    std::vector<std::string> options;
    std::vector<std::string> documents;
    bool options_ended = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (options_ended || a.size() < 2 || a.front() != '-') {
            documents.push_back(a);
        } else if (a == "--") {
            options_ended = true;
        } else if (a == "--warnings") {
            if (i + 1 >= args.size()) {
                print_message("--warnings requires show|hide");
                return 1;
            }
            mode = args[++i];
        } else {
            options.push_back(a);
            const bool takes_value =
                command == "render" &&
                std::find(std::begin(kRenderFlags), std::end(kRenderFlags), a) != std::end(kRenderFlags);
            if (takes_value && i + 1 < args.size())
                options.push_back(args[++i]);
        }
    }
    if (documents.empty())
        return usage_error(fmt::format("{} 需要一个 .qui 文件", command));
    if (mode != "show" && mode != "hide") {
        print_message("--warnings / QUIVANE_WARNINGS 须为 show 或 hide");
        return 1;
    }
    bool show_warnings = mode == "show";

    std::string output;
    std::optional<double> dpi;
    std::string format;
    if (command == "validate") {
        if (!options.empty())
            return usage_error(fmt::format("validate 不接受选项 {}", util::quote_word(options[0])));
    } else if (command == "inspect") {
        if (options.empty())
            return usage_error("inspect 需要 --json");
        for (const std::string& option : options)
            if (option != "--json")
                return usage_error(fmt::format("inspect 只接受 --json，不接受 {}", util::quote_word(option)));
        if (options.size() != 1)
            return usage_error("--json 只能写一次");
    } else {
        if (options.empty())
            return usage_error("render 需要 -o <输出文件>");
        bool have_output = false;
        for (std::size_t i = 0; i < options.size(); i += 2) {
            const auto& flag = options[i];
            const bool known =
                std::find(std::begin(kRenderFlags), std::end(kRenderFlags), flag) != std::end(kRenderFlags);
            if (!known)
                return usage_error(util::describe_unknown_word("未知选项", flag, kRenderFlags));
            if (i + 1 >= options.size())
                return usage_error(fmt::format("{} 需要一个值", flag));
            const auto& value = options[i + 1];
            if (flag == "-o" || flag == "--output") {
                output = value;
                have_output = true;
            } else {
                auto parsed = core::parse_decimal_number(value);
                if (!parsed || !std::isfinite(*parsed) || *parsed <= 0)
                    return usage_error(fmt::format("--dpi 需要正数：{}", util::quote_word(value)));
                // Below one pixel per inch the PNG could not state its resolution (its pixels per metre
                // round to nothing) and a whole canvas shrinks to a few pixels.
                if (*parsed < 1)
                    return usage_error(
                        fmt::format("--dpi 不能小于 1：{}（可用 1–25400）", util::quote_word(value)));
                dpi = *parsed;
            }
        }
        if (!have_output)
            return usage_error("render 需要 -o <输出文件>");
        auto ext = output_extension(output);
        if (!ext)
            return usage_error(
                fmt::format("输出文件需要扩展名 .svg、.pdf 或 .png：{}", util::quote_word(output)));
        if (*ext != "svg" && *ext != "pdf" && *ext != "png")
            return usage_error(fmt::format("不支持的输出格式 {}{}", util::quote_word(output),
                                           util::unknown_word_hint(*ext, kFormats)));
        format = *ext;
        if (dpi && format != "png")
            return usage_error(fmt::format("--dpi 只用于 PNG 输出，{} 是 {} 文件", util::quote_word(output),
                                           util::ascii_upper(format)));
    }

    // Reported after the options: an option that was not understood may have left its value behind, which
    // then reads as a second document.
    if (documents.size() > 1)
        return usage_error(
            fmt::format("{} 只处理一个 .qui 文件，多余的参数 {}", command, util::quote_word(documents[1])));
    const std::string& document = documents.front();
    if (document.size() < 4 || !ends_with(document, ".qui"))
        return usage_error(fmt::format("文档需要 .qui 扩展名：{}", util::quote_word(document)));

    const bool drawing = format == "png" || format == "pdf";
    if (!follow_process_limits()) {
        report_memory_exhausted();
        return 1;
    }
    prepare_heap_growth();
    // The drawing module opens on a second thread while the document is evaluated; joined on every return.
    // Without a thread to be had it opens when the export needs it. The libraries it pulls in run their
    // constructors as they are opened, and under a tight process limit some abort when an allocation fails
    // (GnuTLS, through the PDF library): such an abort ends the run as at the ceiling.
    std::jthread opening;
    if (drawing) {
        try {
            opening = std::jthread([pdf = format == "pdf"] {
                util::LibraryOpening libraries;
                render::open_export_module(pdf);
            });
        } catch (const std::system_error&) {
        }
    }

    core::Services services = load_services();
    // Only the PNG and PDF drawing sets the glyphs layout shaped; SVG output, inspect and validate leave
    // them out of the scene.
    services.glyph_runs = format == "png" || format == "pdf";
    const auto loaded =
        std::make_shared<const core::Result<core::SceneDocument>>([&]() -> core::Result<core::SceneDocument> {
            try {
                return core::evaluate_document_file(document, services);
            } catch (const util::ModuleUnavailable& e) {
                return module_diagnostic(e, document);
            }
        }());
    util::keep_until_exit(loaded);
    if (!loaded->ok()) {
        print_message(core::format_diagnostic(loaded->error()));
        return 1;
    }
    const core::SceneDocument& doc = loaded->value();

    if (command == "validate") {
        print_warnings(doc, show_warnings);
        return print_result(message_line(
            fmt::format("有效：{}（{} × {} mm，{} 个顶层实例）", document, util::format_number(doc.width_mm),
                        util::format_number(doc.height_mm), doc.elements.size())));
    }
    if (command == "inspect")
        return print_result(util::write_json_pretty(language::build_inspection_report(doc)));

    print_warnings(doc, show_warnings);
    // Whatever fails from here on concerns the output file: its diagnostics name it.
    auto output_failure = [&](core::Diagnostic diagnostic) {
        if (diagnostic.file.empty())
            diagnostic.file = output;
        print_message(core::format_diagnostic(diagnostic));
        return 1;
    };
    // The SVG file is written as it is made, into the unnamed file that becomes the output: its head before
    // its drawing, which goes straight after it in pieces, so that a large drawing is never held whole nor
    // copied (see SvgFileOutput); the head's embedded faces go out as Base64 made piece by piece, never held
    // whole. PNG and PDF files are made whole first.
    std::string body;
    std::optional<core::Diagnostic> drawing_failure; // a failure of the drawing rather than of the file
    if (format != "svg") {
        try {
            core::Result<std::string> bytes =
                format == "pdf" ? render::export_pdf(doc, services.recipes)
                                : render::export_png(doc, dpi.value_or(doc.raster_dpi), services.recipes);
            if (!bytes.ok())
                return output_failure(std::move(bytes).error());
            body = std::move(bytes).value();
        } catch (const util::ModuleUnavailable& e) {
            return output_failure(module_diagnostic(e, output));
        }
    }
    auto fill = [&](int fd) -> core::Result<void, std::string> {
        if (format != "svg")
            return write_whole(fd, body);
        SvgFileOutput file(fd, open_spill_file);
        std::string failure; // of the file
        auto file_status = [&](core::Result<void, std::string> done) -> core::Status {
            if (done.ok())
                return core::ok_status();
            failure = std::move(done).error();
            return core::new_diagnostic("E_RENDER", failure, output, core::Loc{0, 0, 0});
        };
        try {
            // Pieces of 256 KiB: the text that waits for its piece to fill holds up to twice that, a fair
            // share of what a document of many small shapes holds at its peak.
            auto parts = render::render_svg_document_parts(
                doc, true, services.recipes,
                [&](std::string_view piece) { return file_status(file.piece(piece)); }, 256 * 1024,
                [&](const render::SvgDocumentParts& head) { return file_status(file.head(head)); });
            if (!parts.ok()) {
                if (failure.empty())
                    drawing_failure = std::move(parts).error();
                return core::Err{failure.empty() ? std::string("drawing failed") : std::move(failure)};
            }
            return file.finish(parts.value());
        } catch (const util::ModuleUnavailable& e) {
            drawing_failure = module_diagnostic(e, output);
            return core::Err{std::string("drawing failed")};
        }
    };
    std::string temp = temp_output_path(output, static_cast<long>(::getpid()), output_name_max(output));
    if (auto written = write_output_atomically(fill, temp, output); !written.ok()) {
        // Remove only what we may have created: a failed exclusive create leaves nothing of ours there.
        struct stat st;
        if (::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
            ::unlink(temp.c_str());
        keep_on_interrupt();
        if (drawing_failure)
            return output_failure(std::move(*drawing_failure));
        return output_failure(core::new_diagnostic_owned(
            "E_RENDER", fmt::format("无法写入输出文件：{}", std::move(written).error()), output,
            core::Loc{0, 0, 0}));
    }
    return print_result(message_line(fmt::format("已导出：{}", output)));
}

} // namespace quivane::cli
