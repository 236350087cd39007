#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "render/draw/font_files.hpp"

namespace quivane::render {
namespace {

namespace fs = std::filesystem;

std::string read_all(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The faces of an export have names that read them back, and none of those names is in a folder: a process
// ended by any signal leaves nothing to clean up.
TEST(FontFiles, FacesAreUnnamedFilesOfTheProcess) {
    std::vector<std::string> names;
    {
        FontFiles files;
        names.push_back(files.add("first face"));
        names.push_back(files.add(std::string(100000, 'x')));
        EXPECT_FALSE(files.in_folder());
        ASSERT_NE(names[0], names[1]);
        EXPECT_EQ(read_all(names[0]), "first face");
        EXPECT_EQ(read_all(names[1]).size(), 100000u);
        for (const std::string& name : names)
            EXPECT_EQ(name.rfind("/proc/self/fd/", 0), 0u) << name;
    }
    // Closed with the object.
    for (const std::string& name : names)
        EXPECT_NE(::access(name.c_str(), F_OK), 0) << name;
}

// A folder of the fallback whose process is gone is removed with its files; the folders of running
// processes and names of another form stay.
TEST(FontFiles, StaleFoldersOfEndedProcessesAreRemoved) {
    const fs::path base =
        fs::temp_directory_path() / ("quivane-font-files-test-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const std::string dead = "quivane-fonts-" + std::to_string(child) + "-abc123";
    const std::string own = "quivane-fonts-" + std::to_string(::getpid()) + "-abc123";
    const std::string init = "quivane-fonts-1-abc123"; // runs, and belongs to another user
    const std::string old_form = "quivane-fonts-Xy12Zq";
    for (const std::string& name : {dead, own, init, old_form}) {
        fs::create_directory(base / name);
        std::ofstream(base / name / "face0") << "font";
    }
    std::ofstream(base / ("quivane-fonts-" + std::to_string(child) + "-file")) << "not a folder";

    EXPECT_EQ(remove_stale_font_folders(base.string()), 1);
    EXPECT_FALSE(fs::exists(base / dead));
    for (const std::string& name : {own, init, old_form})
        EXPECT_TRUE(fs::exists(base / name / "face0")) << name;
    EXPECT_TRUE(fs::exists(base / ("quivane-fonts-" + std::to_string(child) + "-file")));
    fs::remove_all(base);
}

} // namespace
} // namespace quivane::render
