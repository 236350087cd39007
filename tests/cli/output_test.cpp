#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/command_line.hpp"

namespace fs = std::filesystem;
using quivane::cli::temp_output_path;
using quivane::cli::write_output_atomically;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct TempDir {
    fs::path path = fs::temp_directory_path() / ("quivane-output-" + std::to_string(::getpid()));
    TempDir() {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() { fs::remove_all(path); }
};

} // namespace

TEST(OutputWriting, TemporaryPathNamesTheProcess) {
    EXPECT_EQ(temp_output_path("out/a.svg", 42), "out/a.svg.quivane-42.tmp");
}

TEST(OutputWriting, ReplacesTheOutputThroughARename) {
    TempDir dir;
    auto out = dir.path / "a.svg";
    std::ofstream(out) << "old";
    auto temp = temp_output_path(out.string(), 7);
    EXPECT_TRUE(write_output_atomically("new", temp, out.string()).ok());
    EXPECT_EQ(slurp(out), "new");
    EXPECT_FALSE(fs::exists(temp));
}

TEST(OutputWriting, NeverWritesThroughAPlantedLink) {
    TempDir dir;
    auto victim = dir.path / "victim";
    std::ofstream(victim) << "precious";
    auto out = dir.path / "a.svg";
    auto temp = temp_output_path(out.string(), 7);
    fs::create_symlink(victim, temp);
    EXPECT_TRUE(write_output_atomically("new", temp, out.string()).ok());
    EXPECT_EQ(slurp(victim), "precious");
    EXPECT_EQ(slurp(out), "new");
    EXPECT_FALSE(fs::is_symlink(out));
}

TEST(OutputWriting, MissingDirectoryGivesTheSystemErrorText) {
    TempDir dir;
    auto out = dir.path / "missing" / "a.svg";
    auto written = write_output_atomically("x", temp_output_path(out.string(), 7), out.string());
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), "No such file or directory (os error 2)");
}
