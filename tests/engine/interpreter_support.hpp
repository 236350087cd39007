#pragma once
// Helpers of the interpreter tests: run document text in a fresh interpreter and read the variables it
// left in its root scope, and write small documents into a temporary directory.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/engine/execute.hpp"
#include "core/engine/interpreter.hpp"
#include "core/model/value.hpp"
#include "core/parser/parser.hpp"
#include "core/scene/scene_services.hpp"

namespace quivane::core::testing {

// The state after running a text as an entry document's statements (no canvas check).
struct Evaluation {
    std::unique_ptr<Interpreter> interp = std::make_unique<Interpreter>();
    EnvRef root = new_scope();
    std::optional<Diagnostic> error;
    std::optional<Flow> flow;

    Evaluation() = default;
    Evaluation(Evaluation&&) = default;
    ~Evaluation() {
        if (interp)
            release_load_state(*interp);
    }

    std::optional<Value> get(const std::string& name) const { return lookup_in_scope(root, name); }
};

// A run expected to fail: the diagnostic's code, message and position.
struct ErrorCase {
    const char* source;
    const char* code;
    const char* message;
    std::size_t line;
    std::size_t column;
};

inline Evaluation run_source(const std::string& text, const std::string& file = "/work/doc.qui") {
    Evaluation out;
    out.interp->services = scene_services();
    out.interp->current_file = file;
    start_stack_guard(*out.interp);
    auto statements = parse_module_text(text, file);
    if (!statements.ok()) {
        out.error = statements.error();
        return out;
    }
    auto flow = execute_block(*out.interp, *statements, out.root);
    if (flow.ok())
        out.flow = std::move(flow).value();
    else
        out.error = flow.error();
    return out;
}

// A directory under the system's temporary directory, removed with everything in it at the end.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quivane-interp-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        char* made = ::mkdtemp(buffer.data());
        EXPECT_NE(made, nullptr);
        path_ = std::filesystem::canonical(made);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

    std::string write(const std::string& name, const std::string& text) const {
        std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::filesystem::path path_;
};

} // namespace quivane::core::testing
