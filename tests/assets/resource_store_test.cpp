/*
 * Checks how resource paths are resolved, how read_resource chooses between memory and disk and
 * reports failures, and that a broken image yields an asset error. Path resolution is a plain
 * table of strings. The read tests share a fixture that gives each test its own temporary
 * directory and a fixed source location, which must come back unchanged in the error.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include "core/assets/image_asset.hpp"
#include "core/assets/resource_store.hpp"

using quivane::core::Loc;
using quivane::core::read_resource;
using quivane::core::resolve_relative_path;
using quivane::core::ResourceStore;

// The base loses its last component even when it ends in a slash, so "/doc/sub/" with "x" gives
// "/doc/x". A ".." that would climb above the start is dropped: "/a.qui" with "../../x.png" gives
// "/x.png". None of these files is created, as the work is on the text alone.
TEST(ResolveRelativePath, LexicalResolution) {
    struct Case {
        const char* base;
        const char* path;
        const char* expected;
    } cases[] = {
        {"/doc/a.qui", "img/x.png", "/doc/img/x.png"},
        {"/doc/a.qui", "../data/t.csv", "/data/t.csv"},
        {"/a.qui", "../../x.png", "/x.png"},
        {"a.qui", "../x.png", "x.png"},
        {"/doc/a.qui", "/abs//p/./q/", "/abs/p/q"},
        {"whatever/b.qui", "/abs//p/./q/", "/abs/p/q"},
        {"", "x.png", "x.png"},
        {"/doc/a.qui", "", "/doc"},
        {"a.qui", ".", ""},
        {"/doc/sub/", "x", "/doc/x"},
        {"/", "x", "x"},
        {"./a.qui", "x", "x"},
        {"d/e/a.qui", "../../../y", "y"},
        {"d/./e/a.qui", "./z/../w", "d/e/w"},
        {"//doc//a.qui", "x", "/doc/x"},
        {"/doc/a.qui", "..", "/"},
        {"/doc/a.qui", "x/", "/doc/x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve_relative_path(c.base, c.path), c.expected) << c.base << " + " << c.path;
    }
}

// The directory name joins the process id and the test name, so tests running in parallel
// processes do not share files.
class ReadResource : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("quivane-assets-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string write(const std::string& name, const std::string& bytes) {
        auto p = dir_ / name;
        // The temporary stream closes at the end of this statement, so the bytes can be read back
        // once the path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    std::filesystem::path dir_;
    Loc loc_{3, 7, 40};
};

TEST_F(ReadResource, ReadsWholeFilesIncludingEmptyAndBinary) {
    ResourceStore store;
    // The explicit length keeps the NUL; the CR LF pair would reveal newline translation.
    std::string binary("a\0b\xff\r\n", 6);
    auto r = read_resource(store, write("b.bin", binary), "doc.qui", loc_);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, binary);
    auto e = read_resource(store, write("empty.csv", ""), "doc.qui", loc_);
    ASSERT_TRUE(e.ok());
    EXPECT_TRUE(e->empty());
}

TEST_F(ReadResource, FailuresNameThePathAndTheCaller) {
    ResourceStore store;
    const std::string fifo = (dir_ / "fifo").string();
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Each failure says why the file could not be read.
    const std::pair<std::string, std::string> paths[] = {
        {"/nope.csv", "（文件不存在）"},   {dir_.string(), "（这是一个文件夹，不是文件）"},
        {"/dev/zero", "（不是普通文件）"}, {"/dev/null", "（不是普通文件）"},
        {fifo, "（不是普通文件）"},        {"", ""}};
    for (const auto& [path, reason] : paths) {
        const auto start = std::chrono::steady_clock::now();
        auto r = read_resource(store, path, "doc.qui", loc_);
        ASSERT_FALSE(r.ok()) << path;
        // Devices and FIFOs are refused at once rather than read without end or waited on.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << path;
        EXPECT_EQ(r.error().code, "E_ASSET");
        EXPECT_EQ(r.error().message, "无法读取资源：" + path + reason);
        EXPECT_EQ(r.error().file, "doc.qui");
        EXPECT_EQ(r.error().loc, loc_);
    }
    // Cut at the NUL, this path would name a file that usually exists; the full 13 bytes must be
    // refused instead.
    auto nul = read_resource(store, std::string("/etc/passwd\0x", 13), "doc.qui", loc_);
    ASSERT_FALSE(nul.ok());
    EXPECT_EQ(nul.error().code, "E_ASSET");
}

TEST_F(ReadResource, RefusesFilesAboveTheSizeLimit) {
    ResourceStore store;
    const std::string path = (dir_ / "huge.bin").string();
    { std::ofstream(path, std::ios::binary) << "x"; }
    // A sparse file: large on paper, no disk blocks.
    std::filesystem::resize_file(path, quivane::core::kMaxResourceBytes + 1);
    auto r = read_resource(store, path, "doc.qui", loc_);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "E_ASSET");
    EXPECT_NE(r.error().message.find("256 MiB"), std::string::npos);
    // A match at position 0 means the message starts with this text.
    EXPECT_EQ(r.error().message.rfind("无法读取资源：" + path, 0), 0u);
}

TEST_F(ReadResource, MemoryFilesComeFirstAndMatchExactly) {
    ResourceStore store;
    const std::string disk = write("x.png", "disk");
    store.files["/m/x.png"] = "memory";
    store.files[disk] = "shadow";
    auto m = read_resource(store, "/m/x.png", "f", loc_);
    ASSERT_TRUE(m.ok());
    EXPECT_EQ(*m, "memory");
    auto s = read_resource(store, disk, "f", loc_);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(*s, "shadow");
    // Keys are compared as written: the "./" is not removed, so the memory file is missed and the
    // disk has none.
    EXPECT_FALSE(read_resource(store, "/m/./x.png", "f", loc_).ok());

    // With the disk switched off, even an existing file fails, and the message ends at the path
    // without a reason.
    store.allow_filesystem = false;
    const std::string other = write("y.png", "disk");
    auto off = read_resource(store, other, "f", loc_);
    ASSERT_FALSE(off.ok());
    EXPECT_EQ(off.error().message, "无法读取资源：" + other);
}

TEST(ImageAsset, TruncatedPngFailsWithAssetCode) {
    // Only the first four bytes of the PNG signature, so there is no header to read.
    auto r = quivane::core::load_image_asset("\x89PNG", "/a/b.png", "doc.qui", Loc{2, 1, 9});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().code, "E_ASSET");
    EXPECT_NE(r.error().message.find("/a/b.png"), std::string::npos);
    EXPECT_EQ(r.error().file, "doc.qui");
}
