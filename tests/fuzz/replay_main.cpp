// main() of a fuzz target in the sanitized test build (fuzz_replay_NAME): runs the target over every input it
// is given, then over inputs changed from them, in the kinds of change libFuzzer makes but without its
// coverage feedback, until a number of seconds have passed. ./check runs every target so under g++'s
// sanitizers, with the module objects the tests use; tools/fuzz fuzzes one with libFuzzer in the clang build.
//
//   fuzz_replay_NAME [-seconds=N] [-max_len=N] [-timeout=N] [-dict=FILE] [-seed=N] [-artifact_prefix=P]
//                    FILE_OR_DIRECTORY...
//
// Inputs longer than -max_len (default 4096) are cut to it, as libFuzzer does. An input that stops the
// program (a sanitizer's report, an abort, more than -timeout seconds, default 10) is first written to
// P"crash-"HASH or P"timeout-"HASH, so that `fuzz_replay_NAME FILE` or the libFuzzer target runs it again.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// The sanitizers' runtime calls this back before it ends the program; weak, so that a test build without
// sanitizers links too.
extern "C" void __sanitizer_set_death_callback(void (*callback)()) __attribute__((weak));

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Options {
    long seconds = 2;
    std::size_t max_len = 4096;
    unsigned timeout = 10;
    std::string dict;
    std::uint64_t seed = 0;
    bool seed_given = false;
    std::string artifact_prefix = "./";
    std::vector<std::string> paths;
};

[[noreturn]] void usage(const char* program, const std::string& what) {
    std::fprintf(stderr,
                 "%s: %s\nusage: %s [-seconds=N] [-max_len=N] [-timeout=N] [-dict=FILE] [-seed=N] "
                 "[-artifact_prefix=P] FILE_OR_DIRECTORY...\n",
                 program, what.c_str(), program);
    std::exit(2);
}

unsigned long long number_option(const char* program, std::string_view arg, std::string_view value) {
    char* end = nullptr;
    const std::string text(value);
    const unsigned long long number = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || text[0] == '-')
        usage(program, "not a number in " + std::string(arg));
    return number;
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.empty() || arg[0] != '-') {
            options.paths.emplace_back(arg);
            continue;
        }
        const std::size_t equals = arg.find('=');
        if (equals == std::string_view::npos)
            usage(argv[0], "unknown option " + std::string(arg));
        const std::string_view name = arg.substr(1, equals - 1);
        const std::string_view value = arg.substr(equals + 1);
        if (name == "seconds")
            options.seconds = static_cast<long>(number_option(argv[0], arg, value));
        else if (name == "max_len")
            options.max_len = std::max<std::size_t>(1, number_option(argv[0], arg, value));
        else if (name == "timeout")
            options.timeout = static_cast<unsigned>(number_option(argv[0], arg, value));
        else if (name == "seed") {
            options.seed = number_option(argv[0], arg, value);
            options.seed_given = true;
        } else if (name == "dict")
            options.dict = value;
        else if (name == "artifact_prefix")
            options.artifact_prefix = value;
        else
            usage(argv[0], "unknown option " + std::string(arg));
    }
    if (options.paths.empty())
        usage(argv[0], "no input named");
    return options;
}

Bytes read_file(const std::filesystem::path& path, std::size_t max_len) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > max_len)
        bytes.resize(max_len);
    return bytes;
}

// Files given by name, and the files of directories given (in the order of their names).
std::vector<Bytes> read_inputs(const Options& options) {
    std::vector<Bytes> inputs;
    for (const std::string& name : options.paths) {
        const std::filesystem::path path(name);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            for (const auto& file : files)
                inputs.push_back(read_file(file, options.max_len));
        } else if (std::filesystem::is_regular_file(path)) {
            inputs.push_back(read_file(path, options.max_len));
        } else {
            std::fprintf(stderr, "fuzz replay: no file or directory %s\n", name.c_str());
            std::exit(2);
        }
    }
    return inputs;
}

// libFuzzer's dictionary format: one quoted word a line, optionally named (name="word"), with \\, \" and
// \xNN.
std::vector<Bytes> read_dictionary(const std::string& file) {
    std::vector<Bytes> words;
    if (file.empty())
        return words;
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "fuzz replay: cannot read the dictionary %s\n", file.c_str());
        std::exit(2);
    }
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t open = line.find('"');
        const std::size_t close = line.rfind('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open)
            continue;
        Bytes word;
        for (std::size_t i = open + 1; i < close; ++i) {
            if (line[i] != '\\' || i + 1 >= close) {
                word.push_back(static_cast<std::uint8_t>(line[i]));
            } else if (line[i + 1] == 'x' && i + 3 < close) {
                word.push_back(static_cast<std::uint8_t>(std::stoi(line.substr(i + 2, 2), nullptr, 16)));
                i += 3;
            } else {
                word.push_back(static_cast<std::uint8_t>(line[++i]));
            }
        }
        if (!word.empty())
            words.push_back(std::move(word));
    }
    return words;
}

// What a failing run writes out: kept in fixed buffers, since it is written from a signal handler.
Bytes current_input;
char crash_path[4096];
char timeout_path[4096];

void name_artifacts(const std::string& prefix, const Bytes& input) {
    // FNV-1a of the input names it, so that the same failure found twice lands in one file.
    std::uint64_t hash = 1469598103934665603ULL;
    for (std::uint8_t byte : input)
        hash = (hash ^ byte) * 1099511628211ULL;
    std::snprintf(crash_path, sizeof crash_path, "%scrash-%016llx", prefix.c_str(),
                  static_cast<unsigned long long>(hash));
    std::snprintf(timeout_path, sizeof timeout_path, "%stimeout-%016llx", prefix.c_str(),
                  static_cast<unsigned long long>(hash));
}

void write_artifact(const char* path) {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        const std::uint8_t* data = current_input.data();
        std::size_t left = current_input.size();
        while (left > 0) {
            const ssize_t written = ::write(fd, data, left);
            if (written <= 0)
                break;
            data += written;
            left -= static_cast<std::size_t>(written);
        }
        ::close(fd);
    }
    const char* note = "fuzz replay: the input is in ";
    [[maybe_unused]] ssize_t ignored = ::write(2, note, std::strlen(note));
    ignored = ::write(2, path, std::strlen(path));
    ignored = ::write(2, "\n", 1);
}

void on_death() {
    write_artifact(crash_path);
}

void on_abort(int signal) {
    write_artifact(crash_path);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void on_alarm(int) {
    const char* note = "fuzz replay: an input ran past the time-out\n";
    [[maybe_unused]] ssize_t ignored = ::write(2, note, std::strlen(note));
    write_artifact(timeout_path);
    ::_exit(70);
}

void run_one(const Bytes& input, const Options& options) {
    current_input = input;
    name_artifacts(options.artifact_prefix, input);
    // The target gets a block of exactly the input's size, so that a read past its end is reported.
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[std::max<std::size_t>(1, input.size())]);
    std::copy(input.begin(), input.end(), block.get());
    ::alarm(options.timeout);
    LLVMFuzzerTestOneInput(block.get(), input.size());
    ::alarm(0);
}

class Mutator {
public:
    Mutator(std::uint64_t seed, const std::vector<Bytes>& inputs, const std::vector<Bytes>& words,
            std::size_t max_len)
        : random_(seed), inputs_(inputs), words_(words), max_len_(max_len) {}

    Bytes next() {
        Bytes data = inputs_.empty() ? Bytes{} : inputs_[below(inputs_.size())];
        const std::size_t changes = 1 + below(5);
        for (std::size_t i = 0; i < changes; ++i)
            change(data);
        if (data.size() > max_len_)
            data.resize(max_len_);
        return data;
    }

private:
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random_() % n); }
    std::uint8_t any_byte() { return static_cast<std::uint8_t>(random_()); }

    void insert(Bytes& data, const Bytes& what) {
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(below(data.size() + 1)), what.begin(),
                    what.end());
    }

    void change(Bytes& data) {
        static constexpr std::uint8_t kSpecial[] = {0,   1,   0x7f, 0x80, 0xff, '"', '\'', '\\', '\n', '\r',
                                                    '{', '}', '(',  ')',  '[',  ']', ',',  ';',  ':',  '.',
                                                    '-', '+', '0',  '9',  'e',  '#', '%',  '<',  '>',  ' '};
        switch (below(11)) {
        case 0: // erase a run
            if (!data.empty()) {
                const std::size_t at = below(data.size());
                const std::size_t n = 1 + below(std::min<std::size_t>(data.size() - at, 1 + data.size() / 4));
                data.erase(data.begin() + static_cast<std::ptrdiff_t>(at),
                           data.begin() + static_cast<std::ptrdiff_t>(at + n));
            }
            break;
        case 1: { // insert random bytes
            Bytes bytes(1 + below(8));
            for (auto& byte : bytes)
                byte = any_byte();
            insert(data, bytes);
            break;
        }
        case 2: // insert a run of one byte
            insert(data, Bytes(1 + below(128), below(2) ? any_byte() : kSpecial[below(std::size(kSpecial))]));
            break;
        case 3: // set a byte
            if (!data.empty())
                data[below(data.size())] = any_byte();
            break;
        case 4: // flip a bit
            if (!data.empty())
                data[below(data.size())] ^= static_cast<std::uint8_t>(1u << below(8));
            break;
        case 5: // set a byte that means something to a parser
            if (!data.empty())
                data[below(data.size())] = kSpecial[below(std::size(kSpecial))];
            break;
        case 6: // shuffle a few bytes
            if (data.size() > 1) {
                const std::size_t at = below(data.size());
                const std::size_t n = std::min<std::size_t>(data.size() - at, 1 + below(8));
                std::shuffle(data.begin() + static_cast<std::ptrdiff_t>(at),
                             data.begin() + static_cast<std::ptrdiff_t>(at + n), random_);
            }
            break;
        case 7: // copy a run of the input into it
            if (!data.empty()) {
                const std::size_t at = below(data.size());
                const std::size_t n = 1 + below(std::min<std::size_t>(data.size() - at, 64));
                const Bytes run(data.begin() + static_cast<std::ptrdiff_t>(at),
                                data.begin() + static_cast<std::ptrdiff_t>(at + n));
                insert(data, run);
            }
            break;
        case 8: // a dictionary word, inserted or over the bytes at a place
            if (!words_.empty()) {
                const Bytes& word = words_[below(words_.size())];
                if (below(2) || data.size() < word.size()) {
                    insert(data, word);
                } else {
                    const std::size_t at = below(data.size() - word.size() + 1);
                    std::copy(word.begin(), word.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
                }
            }
            break;
        case 9: // another number in place of a written one
            change_number(data);
            break;
        default: // the start of this input and the end of another
            if (!inputs_.empty()) {
                const Bytes& other = inputs_[below(inputs_.size())];
                data.resize(below(data.size() + 1));
                data.insert(data.end(), other.begin() + static_cast<std::ptrdiff_t>(below(other.size() + 1)),
                            other.end());
            }
            break;
        }
    }

    void change_number(Bytes& data) {
        std::vector<std::size_t> digits;
        for (std::size_t i = 0; i < data.size(); ++i)
            if (data[i] >= '0' && data[i] <= '9' && (i == 0 || data[i - 1] < '0' || data[i - 1] > '9'))
                digits.push_back(i);
        if (digits.empty())
            return;
        const std::size_t at = digits[below(digits.size())];
        std::size_t end = at;
        while (end < data.size() && data[end] >= '0' && data[end] <= '9')
            ++end;
        static constexpr const char* kNumbers[] = {"0",          "1",     "-1",     "255",
                                                   "256",        "65535", "65536",  "2147483647",
                                                   "4294967296", "1e308", "1e-308", "9999999999999999999",
                                                   "0.5"};
        std::string number = below(3) == 0 ? std::to_string(random_() % 100000)
                                           : std::string(kNumbers[below(std::size(kNumbers))]);
        data.erase(data.begin() + static_cast<std::ptrdiff_t>(at),
                   data.begin() + static_cast<std::ptrdiff_t>(end));
        data.insert(data.begin() + static_cast<std::ptrdiff_t>(at), number.begin(), number.end());
    }

    std::mt19937_64 random_;
    const std::vector<Bytes>& inputs_;
    const std::vector<Bytes>& words_;
    std::size_t max_len_;
};

} // namespace

int main(int argc, char** argv) {
    const auto start = std::chrono::steady_clock::now();
    Options options = parse_options(argc, argv);
    if (!options.seed_given)
        options.seed = static_cast<std::uint64_t>(start.time_since_epoch().count()) ^
                       (static_cast<std::uint64_t>(::getpid()) << 32);
    const std::vector<Bytes> inputs = read_inputs(options);
    const std::vector<Bytes> words = read_dictionary(options.dict);
    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback(on_death);
    ::signal(SIGABRT, on_abort);
    ::signal(SIGALRM, on_alarm);

    std::size_t runs = 0;
    for (const Bytes& input : inputs) {
        run_one(input, options);
        ++runs;
    }
    Mutator mutator(options.seed, inputs, words, options.max_len);
    const auto until = start + std::chrono::seconds(options.seconds);
    std::size_t changed = 0;
    while (std::chrono::steady_clock::now() < until) {
        run_one(mutator.next(), options);
        ++changed;
    }
    std::printf("%zu runs (%zu inputs, %zu changed), seed %llu\n", runs + changed, runs, changed,
                static_cast<unsigned long long>(options.seed));
    return 0;
}
