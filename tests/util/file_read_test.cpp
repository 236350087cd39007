#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "core/util/file_read.hpp"

using quivane::util::FileRead;
using quivane::util::read_regular_file;

namespace {

std::string scratch_file(const std::string& name, const std::string& bytes) {
    const std::string path =
        ::testing::TempDir() + "quivane_file_read_" + std::to_string(::getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

// The whole file up to the ceiling, whatever its size against the buffer that reads past its stated end.
TEST(FileRead, ReadsWholeFilesUpToTheCeiling) {
    const struct {
        const char* name;
        std::size_t size;
        std::size_t ceiling;
        FileRead::Status status;
    } cases[] = {
        {"empty", 0, 100, FileRead::Status::Ok},
        {"small", 11, 100, FileRead::Status::Ok},
        {"at the ceiling", 100, 100, FileRead::Status::Ok},
        {"one byte over", 101, 100, FileRead::Status::TooLarge},
        {"larger than the buffer past the end", 100000, 200000, FileRead::Status::Ok},
    };
    for (const auto& c : cases) {
        std::string bytes(c.size, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>('a' + i % 26);
        const std::string path = scratch_file(c.name, bytes);
        FileRead r = read_regular_file(path, c.ceiling);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (r.ok()) {
            EXPECT_EQ(r.bytes, bytes) << c.name;
        }
        std::remove(path.c_str());
    }
}

// A file whose stated size is 0 but which has content (as the kernel's /proc files do) is read to its end.
TEST(FileRead, ReadsPastTheStatedSize) {
    FileRead r = read_regular_file("/proc/self/status");
    ASSERT_TRUE(r.ok()) << r.error_text();
    EXPECT_NE(r.bytes.find("Name:"), std::string::npos);
    EXPECT_EQ(r.bytes.back(), '\n');
    EXPECT_EQ(read_regular_file("/proc/self/status", 10).status, FileRead::Status::TooLarge);
}
