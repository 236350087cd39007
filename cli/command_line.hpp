#pragma once
// The command line: reads the arguments, checks every option before any file is read, runs one command and
// decides the exit status (0 success, 1 failure while loading, rendering, writing or serving, 2 usage).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/services.hpp"
#include "core/model/result.hpp"
#include "render/lib/render.hpp"

namespace quivane::cli {

// Runs one command (arguments without the program name) and returns the exit status. `warnings_env` is the
// value of QUIVANE_WARNINGS (nullopt when unset). Output goes to standard output and standard error.
int run_command_line(const std::vector<std::string>& args, const std::optional<std::string>& warnings_env);

// The service table of a load: every module above the engine adds what it provides.
core::Services load_services();

// "{output}.quivane-{pid}.tmp", in the output's directory. When that file name would pass `name_max` bytes
// (the directory's limit) while the output's own name does not, the output's name is cut short (at a
// character boundary) before the suffix, so that every name that can be written can be written.
std::string temp_output_path(std::string_view output, long pid, std::size_t name_max = 255);

// The longest file name the directory of `output` accepts (255 when the system cannot say).
std::size_t output_name_max(std::string_view output);

// Writes `bytes` to `temp` (created fresh: never through a link, never reusing a file it did not create)
// and renames it onto `output`. The new file takes the permission bits of the regular file it replaces;
// a new output gets 0666 less the file-creation mask. From its creation until the rename, an interrupt
// removes `temp` (remove_on_interrupt). Fails with the I/O error text; removing `temp` after a failure,
// and then keep_on_interrupt(), are the caller's job.
core::Result<void, std::string> write_output_atomically(std::string bytes, const std::string& temp,
                                                        const std::string& output);
// The same with the file's bytes written by `fill` to the descriptor it is given (write_whole helps).
core::Result<void, std::string>
write_output_atomically(const std::function<core::Result<void, std::string>(int fd)>& fill,
                        const std::string& temp, const std::string& output);
// Writes all of `bytes` to `fd`, or fails with the I/O error text.
core::Result<void, std::string> write_whole(int fd, std::string_view bytes);

// Where the pieces of a drawing wait until they can be written after its head: an unnamed temporary file,
// made when the first piece comes (`open` gives its descriptor, or -1 when none can be made), or memory
// when no file can be made or written (a full temporary folder): what the file held is read back, so a
// drawing that fits in memory is never lost to the file. Fails only when that reading back fails.
class SpilledDrawing {
public:
    explicit SpilledDrawing(std::function<int()> open);
    SpilledDrawing(const SpilledDrawing&) = delete;
    SpilledDrawing& operator=(const SpilledDrawing&) = delete;
    ~SpilledDrawing();

    core::Result<void, std::string> add(std::string_view piece);
    // Writes the pieces, in order, to `fd`.
    core::Result<void, std::string> copy_to(int fd) const;
    // Whether the pieces are in the file (rather than memory).
    bool in_file() const { return fd_ >= 0; }

private:
    std::function<int()> open_;
    int fd_ = -1;
    bool opened_ = false;
    std::size_t filed_ = 0; // bytes in the file
    std::string memory_;
};

// An SVG file written as it is made: its head, then its drawing straight into the file `fd` as the pieces
// come. Definitions made after the head went out belong in the head: the drawing written so far then moves
// to a SpilledDrawing (made with `open_spill`), the later pieces wait there too, and `finish` writes the
// whole head before them. `fd` must be readable as well, and nothing else writes to it meanwhile.
class SvgFileOutput {
public:
    SvgFileOutput(int fd, std::function<int()> open_spill);
    // The head with the definitions made so far, before the drawing's first piece and whenever definitions
    // were made since.
    core::Result<void, std::string> head(const render::SvgDocumentParts& parts);
    core::Result<void, std::string> piece(std::string_view bytes);
    // The rest of the file: the drawing's last part and its end, after the whole head and the waiting
    // pieces when the drawing moved.
    core::Result<void, std::string> finish(const render::SvgDocumentParts& parts);
    // Whether the drawing goes straight into the file.
    bool streaming() const { return streaming_; }

private:
    int fd_;
    SpilledDrawing spilled_;
    bool streaming_ = false, moved_ = false;
    std::size_t head_size_ = 0, drawn_ = 0; // the bytes of the head and of the drawing in the file
};

// The unnamed file where a drawing's pieces wait: in the folder of TMPDIR (or /tmp when it is unset or
// empty), readable and writable by this process alone; -1 when none can be made.
int open_spill_file();

// The usage text, without the final line feed.
std::string_view usage_text();

} // namespace quivane::cli
