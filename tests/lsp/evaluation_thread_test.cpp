// The server with its evaluation thread, run in the test with an output that a slow client reads: what the
// thread writes and what the server's own thread writes never mix, and a run that throws is a diagnostic.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/command_line.hpp"
#include "core/util/shared_library.hpp"
#include "language/lsp/evaluation.hpp"
#include "language/lsp/server.hpp"
#include "lsp/lsp_streams.hpp"

using namespace quivane::language;
using nlohmann::json;
using quivane::test::framed;

namespace evaluation_thread_test {

constexpr std::size_t kLargeWrite = 100 * 1024;

// Standard output as a pipe to a client that reads slowly: a write goes in 4 KiB pieces with a pause after
// each piece of a large one, so that another writer that does not wait for the whole message gets in
// between. Each piece goes in whole (the pipe keeps small writes whole).
class SlowPipe final : public ByteOutput {
public:
    std::optional<std::string> write_all(std::string_view bytes) override {
        const bool large = bytes.size() > kLargeWrite;
        if (large)
            ++large_writes_started;
        while (!bytes.empty()) {
            const std::size_t n = std::min<std::size_t>(bytes.size(), 4096);
            {
                std::lock_guard lock(mutex_);
                text_.append(bytes.substr(0, n));
            }
            bytes.remove_prefix(n);
            if (large)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
        return std::nullopt;
    }
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    std::atomic<int> large_writes_started{0};

private:
    std::mutex mutex_;
    std::string text_;
};

// Input that the test hands out step by step: each step's bytes once its condition holds (checked every
// millisecond for at most a minute, then the input ends), one step per read.
class ScriptedInput final : public ByteInput {
public:
    struct Step {
        std::string bytes;
        std::function<bool()> ready; // none: at once
    };
    explicit ScriptedInput(std::vector<Step> steps) : steps_(std::move(steps)) {}
    long read_some(char* buffer, std::size_t size) override {
        while (step_ < steps_.size() && pos_ == steps_[step_].bytes.size()) {
            ++step_;
            pos_ = 0;
        }
        if (step_ == steps_.size())
            return 0;
        if (pos_ == 0 && steps_[step_].ready) {
            const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!steps_[step_].ready()) {
                if (std::chrono::steady_clock::now() > until)
                    return 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        const std::string& bytes = steps_[step_].bytes;
        const std::size_t n = std::min(size, bytes.size() - pos_);
        std::memcpy(buffer, bytes.data() + pos_, n);
        pos_ += n;
        return static_cast<long>(n);
    }

private:
    std::vector<Step> steps_;
    std::size_t step_ = 0;
    std::size_t pos_ = 0;
};

// The frames of the output: each must be "Content-Length: N\r\n\r\n" and N bytes of one JSON value. A
// frame that is not is a failure of the test, with what was found there.
std::vector<json> whole_frames(const std::string& output) {
    std::vector<json> out;
    std::size_t pos = 0;
    while (pos < output.size()) {
        const std::string_view rest = std::string_view(output).substr(pos);
        const std::size_t blank = rest.find("\r\n\r\n");
        const bool headed = rest.starts_with("Content-Length: ") && blank != std::string_view::npos;
        EXPECT_TRUE(headed) << "no header at byte " << pos << ": " << rest.substr(0, 120);
        if (!headed)
            return out;
        const std::size_t length = std::stoul(std::string(rest.substr(16, blank - 16)));
        const std::string_view body = rest.substr(blank + 4, length);
        json value = json::parse(body, nullptr, false);
        EXPECT_FALSE(value.is_discarded()) << "a broken frame at byte " << pos << ": ..."
                                           << body.substr(body.size() > 200 ? body.size() - 200 : 0);
        if (value.is_discarded())
            return out;
        out.push_back(std::move(value));
        pos += blank + 4 + length;
    }
    return out;
}

std::string folder() {
    return std::filesystem::temp_directory_path().string();
}

std::string open_message(const std::string& uri, const std::string& text) {
    return framed(json{{"jsonrpc", "2.0"},
                       {"method", "textDocument/didOpen"},
                       {"params", {{"textDocument", {{"uri", uri}, {"version", 1}, {"text", text}}}}}}
                      .dump());
}

const std::string kInitialize = framed(
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"initializationOptions":{"language":"zh-CN"}}})");
const std::string kShutdown = framed(R"({"jsonrpc":"2.0","id":99,"method":"shutdown"})") +
                              framed(R"({"jsonrpc":"2.0","method":"exit"})");

// How many frames of the output are publications.
std::size_t publications(const std::string& output) {
    std::size_t count = 0;
    for (std::size_t at = output.find("publishDiagnostics"); at != std::string::npos;
         at = output.find("publishDiagnostics", at + 1))
        ++count;
    return count;
}

// The evaluation's publication of some hundred KB (a document of 2,000 unknown names, whose first one the
// evaluation words otherwise) is written while bodies that are not JSON keep arriving: every answer to them
// waits for the whole publication, and every frame parses.
TEST(EvaluationThread, AnswersNeverLandInsideAPublication) {
    ::setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
    const quivane::core::Services services = quivane::cli::load_services();
    std::string text = "c = canvas(size = (100mm, 80mm))\n";
    for (int i = 0; i < 2000; ++i)
        text += "x" + std::to_string(i) + " = u" + std::to_string(i) + "\n";
    const std::string uri = "file://" + folder() + "/quivane-frames.qui";
    SlowPipe pipe;
    constexpr int kBadBodies = 40;
    std::vector<ScriptedInput::Step> steps = {{kInitialize + open_message(uri, text), {}}};
    // The first large write is the static publication, the second the evaluation's.
    steps.push_back({framed("{not json"), [&] { return pipe.large_writes_started.load() >= 2; }});
    for (int i = 1; i < kBadBodies; ++i) {
        steps.push_back({framed(i % 2 == 0 ? "{not json" : "[1, 2"), [] {
                             std::this_thread::sleep_for(std::chrono::microseconds(500));
                             return true;
                         }});
    }
    steps.push_back({kShutdown, {}});
    ScriptedInput input(std::move(steps));
    ASSERT_TRUE(run_language_server(input, pipe, nullptr, &services).ok());
    const std::string output = pipe.text();
    ASSERT_EQ(pipe.large_writes_started.load(), 2) << "the evaluation published nothing";
    std::vector<json> frames = whole_frames(output);
    std::size_t parse_errors = 0;
    std::size_t published = 0;
    for (const json& frame : frames) {
        if (frame.contains("error") && frame["error"]["code"] == -32700)
            ++parse_errors;
        if (frame.value("method", "") == "textDocument/publishDiagnostics") {
            ++published;
            EXPECT_EQ(frame["params"]["diagnostics"].size(), 2000u);
        }
    }
    EXPECT_EQ(parse_errors, static_cast<std::size_t>(kBadBodies));
    EXPECT_EQ(published, 2u);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back()["id"], 99);
}

// A run that throws, whatever it throws, ends in a diagnostic at the start of the document, and the server
// lives on: a program module that cannot be opened as `validate` tells it (E_MODULE), anything else as a
// failure of the evaluation itself.
TEST(EvaluationThread, ARunThatThrowsIsADiagnosticAndTheServerLivesOn) {
    ::setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
    using quivane::core::ArgMap;
    using quivane::core::Interpreter;
    using quivane::core::List;
    using quivane::core::Loc;
    using quivane::core::ObjectRef;
    using quivane::core::Result;
    using quivane::core::Value;
    using Fuse = Result<Value> (*)(Interpreter&, const ObjectRef&, List, ArgMap, Loc);
    struct Case {
        Fuse fuse;
        std::string code;
        std::string message;
    };
    const Case cases[] = {
        {[](Interpreter&, const ObjectRef&, List, ArgMap, Loc) -> Result<Value> {
             throw quivane::util::ModuleUnavailable("libquivane_clip.so: refused");
         },
         "E_MODULE", "无法加载程序模块：libquivane_clip.so: refused"},
        {[](Interpreter&, const ObjectRef&, List, ArgMap, Loc) -> Result<Value> {
             throw std::runtime_error("broken");
         },
         "E_INTERNAL", "求值意外中止：broken"},
        {[](Interpreter&, const ObjectRef&, List, ArgMap, Loc) -> Result<Value> { throw 7; }, "E_INTERNAL",
         "求值意外中止"},
    };
    const std::string text = "c = canvas(size = (100mm, 80mm))\n"
                             "a = c.add(ellipse(size = (8mm, 8mm)), offset = (10mm, 30mm))\n"
                             "b = c.add(rect(size = (6mm, 3mm)), offset = (21mm, 32.5mm))\n"
                             "c.fuse(a, b)\n";
    const std::string uri = "file://" + folder() + "/quivane-fuse.qui";
    for (const Case& c : cases) {
        quivane::core::Services services = quivane::cli::load_services();
        services.fuse_instances = c.fuse;
        SlowPipe pipe;
        ScriptedInput input({{kInitialize + open_message(uri, text), {}},
                             {framed(R"({"jsonrpc":"2.0","id":2,"method":"textDocument/hover","params":)"
                                     R"({"textDocument":{"uri":")" +
                                     uri + R"("},"position":{"line":3,"character":0}}})"),
                              [&] { return publications(pipe.text()) >= 2; }},
                             {kShutdown, {}}});
        ASSERT_TRUE(run_language_server(input, pipe, nullptr, &services).ok()) << c.code;
        std::vector<json> frames = whole_frames(pipe.text());
        ASSERT_EQ(frames.size(), 5u) << c.code << ": " << pipe.text().substr(0, 2000);
        EXPECT_EQ(frames[1]["params"]["diagnostics"], json::array());
        const json& diagnostics = frames[2]["params"]["diagnostics"];
        ASSERT_EQ(diagnostics.size(), 1u) << diagnostics.dump();
        EXPECT_EQ(diagnostics[0]["code"], c.code);
        EXPECT_EQ(diagnostics[0]["message"], c.message);
        EXPECT_EQ(diagnostics[0]["range"]["start"], (json{{"character", 0}, {"line", 0}}));
        EXPECT_EQ(frames[3]["id"], 2);
        EXPECT_EQ(frames[4]["id"], 99);
    }
}

// The flag that makes an evaluation stale stops a run between two statements of its top level as well as
// inside a block: a document of heavy top-level statements (tables of many rows) ends at the next one, not
// after all of them. Here the flag is set by the fourth statement; the sixth would end the run otherwise.
std::atomic<bool> stale_now{false};
TEST(EvaluationThread, AStaleRunStopsAtItsNextTopLevelStatement) {
    ::setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
    using quivane::core::ArgMap;
    using quivane::core::Interpreter;
    using quivane::core::List;
    using quivane::core::Loc;
    using quivane::core::ObjectRef;
    using quivane::core::Result;
    using quivane::core::Value;
    quivane::core::Services services = quivane::cli::load_services();
    services.fuse_instances = [](Interpreter&, const ObjectRef&, List, ArgMap, Loc) -> Result<Value> {
        stale_now = true;
        return Value::null();
    };
    const std::string text = "c = canvas(size = (100mm, 80mm))\n"
                             "a = c.add(ellipse(size = (8mm, 8mm)), offset = (10mm, 30mm))\n"
                             "b = c.add(rect(size = (6mm, 3mm)), offset = (21mm, 32.5mm))\n"
                             "c.fuse(a, b)\n"
                             "x = 1\n"
                             "y = 2mm - 1\n";
    stale_now = false;
    std::optional<quivane::core::Diagnostic> ended =
        evaluate_document_text(folder() + "/quivane-stale.qui", text, services, &stale_now);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->code, "E_LIMIT") << ended->message;
    EXPECT_EQ(ended->loc.line, 5u);
}

// The standard output of a client gone at its exit: the first write (the evaluation's own publication)
// goes on until the test lets it end. Its flags order nothing between the threads (relaxed), so that the
// thread's check of the stop flag before that write and the server's setting of it stay unordered, as they
// are when a client exits.
class HeldOutput final : public ByteOutput {
public:
    std::optional<std::string> write_all(std::string_view) override { return std::nullopt; }
    std::optional<std::string> write_parts(std::string_view, std::string_view) override {
        if (writes.fetch_add(1, std::memory_order_relaxed) == 0) {
            entered.store(true, std::memory_order_relaxed);
            while (!released.load(std::memory_order_relaxed))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }
    std::atomic<int> writes{0};
    std::atomic<bool> entered{false};
    std::atomic<bool> released{false};
};

// The server ends while an evaluation writes its publication, which has a second one to write (a
// problem met in an open stylesheet is shown there too): the second is not written. The thread reads the
// evaluator's stop flag under the output's lock, the server writes it under the evaluator's: what that
// flag is must make the read safe without the other lock (a build with -fsanitize=thread tells).
TEST(EvaluationThread, AnEvaluatorEndedWhileItPublishesWritesNoMore) {
    ::setenv("QUIVANE_NO_SYSTEM_FONTS", "1", 1);
    const quivane::core::Services services = quivane::cli::load_services();
    const std::string sheet_path = folder() + "/quivane-held.qcss";
    const std::string sheet = "rect { opacity: abc; }\n";
    std::ofstream(sheet_path) << sheet;
    auto open = std::make_shared<OpenFiles>();
    OpenFile sheet_file;
    sheet_file.uri = "file://" + sheet_path;
    sheet_file.path = sheet_path;
    sheet_file.version = 1;
    sheet_file.text = std::make_shared<const std::string>(sheet);
    sheet_file.receives_problems = true;
    sheet_file.records = {};
    open->push_back(std::move(sheet_file));
    EvaluationRequest request;
    request.path = folder() + "/quivane-held.qui";
    request.uri = "file://" + request.path;
    request.version = 1;
    request.text = std::make_shared<const std::string>(
        "c = canvas(size = (100mm, 80mm), stylesheet = \"quivane-held.qcss\")\n"
        "c.add(rect(size = (10mm, 10mm)))\n");
    request.records = {};
    request.open = open;
    // The thread may outlive the evaluator with what it holds: the output lives to the end of the process.
    static HeldOutput held;
    auto output = std::make_shared<LockedOutput>(held);
    auto evaluator = std::make_unique<DocumentEvaluator>(output, services);
    std::vector<EvaluationRequest> requests;
    requests.push_back(std::move(request));
    evaluator->evaluate(std::move(requests));
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!held.entered.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(held.entered.load(std::memory_order_relaxed)) << "the evaluation published nothing";
    evaluator.reset();
    held.released.store(true, std::memory_order_relaxed);
    // The thread lets go of the output when it ends.
    while (output.use_count() > 1 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(output.use_count(), 1);
    EXPECT_EQ(held.writes.load(), 1);
}

} // namespace evaluation_thread_test
