#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/util/shared_library.hpp"

namespace quivane::util {
namespace {

namespace fs = std::filesystem;

// The loader's folder variable and the stand-in's mark, set for one test and put back afterwards.
class ModuleFolder {
public:
    explicit ModuleFolder(const fs::path& folder, const fs::path& mark) {
        if (const char* old = std::getenv(kModuleFolderVariable))
            old_ = old;
        ::setenv(kModuleFolderVariable, folder.c_str(), 1);
        ::setenv("QUIVANE_TEST_MODULE_MARK", mark.c_str(), 1);
    }
    ~ModuleFolder() {
        if (old_)
            ::setenv(kModuleFolderVariable, old_->c_str(), 1);
        else
            ::unsetenv(kModuleFolderVariable);
        ::unsetenv("QUIVANE_TEST_MODULE_MARK");
    }

private:
    std::optional<std::string> old_;
};

// A file is checked before it is opened, since opening runs its constructors: the stand-in's constructor
// leaves a mark, which must appear only for the one file that is accepted. Each case has its own folder
// and file name (a file once opened stays in the process).
TEST(ProgramModules, AreCheckedBeforeTheyAreOpened) {
    enum class Source { right, wrong, text, truncated, fifo };
    struct Case {
        const char* name;
        Source source;
        fs::perms file_mode, folder_mode;
        const char* error; // a part of the reason; null: opened
    };
    using P = fs::perms;
    const P file = P::owner_read | P::owner_write | P::group_read | P::others_read;                  // 0644
    const P folder = P::owner_all | P::group_read | P::group_exec | P::others_read | P::others_exec; // 0755
    const Case cases[] = {
        {"accepted", Source::right, file, folder, nullptr},
        {"other_build", Source::wrong, file, folder,
         "built for another version of the program (quivane 0.0.0 0000000000000000)"},
        {"group_writable", Source::right, file | P::group_write, folder,
         "not loaded, the file is writable by its group (mode 0664)"},
        {"others_writable", Source::right, file | P::others_write, folder,
         "not loaded, the file is writable by others (mode 0646)"},
        {"folder_group_writable", Source::right, file, folder | P::group_write,
         "is writable by its group (mode 0775)"},
        {"folder_world_writable", Source::right, file, P::all | P::sticky_bit,
         "is writable by others (mode 1777)"},
        {"not_elf", Source::text, file, folder, "not a module of this program (not an ELF file)"},
        {"truncated", Source::truncated, file, folder,
         "not a module of this program (damaged section table)"},
        // Opened without waiting for a writer, then refused.
        {"fifo", Source::fifo, file, folder, "not loaded, not a regular file"},
    };
    const fs::path base = fs::temp_directory_path() / ("quivane-module-test-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = base / c.name;
        fs::create_directory(dir);
        const std::string name = std::string("libquivane_fake_") + c.name + ".so";
        const fs::path module = dir / name, mark = base / (std::string(c.name) + ".mark");
        switch (c.source) {
        case Source::right:
        case Source::wrong:
            fs::copy_file(c.source == Source::right ? QUIVANE_FAKE_MODULE_RIGHT : QUIVANE_FAKE_MODULE_WRONG,
                          module);
            break;
        case Source::text:
            std::ofstream(module) << "INPUT(libc.so.6)\n";
            break;
        case Source::truncated:
            fs::copy_file(QUIVANE_FAKE_MODULE_RIGHT, module);
            fs::resize_file(module, 4096); // the section table lies at the end of the file
            break;
        case Source::fifo:
            ASSERT_EQ(::mkfifo(module.c_str(), 0644), 0);
            break;
        }
        fs::permissions(module, c.file_mode);
        fs::permissions(dir, c.folder_mode);
        ModuleFolder variable(dir, mark);
        std::string error;
        void* entry = open_program_module(name.c_str(), "quivane_fake_entry", error);
        if (c.error == nullptr) {
            ASSERT_NE(entry, nullptr) << error;
            EXPECT_EQ(reinterpret_cast<int (*)()>(entry)(), 42);
            EXPECT_TRUE(fs::exists(mark)); // the mark works: the constructor runs when the file is opened
            // Opened through the descriptor of the file that was checked, not by its path again (which
            // could name another file by then).
            Dl_info info{};
            ASSERT_NE(::dladdr(entry, &info), 0);
            EXPECT_TRUE(std::string(info.dli_fname).starts_with("/proc/self/fd/")) << info.dli_fname;
        } else {
            EXPECT_EQ(entry, nullptr);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            EXPECT_NE(error.find(module.string()), std::string::npos) << error;
            EXPECT_FALSE(fs::exists(mark)) << "opened before it was refused";
        }
    }
    fs::remove_all(base);
}

// A link is followed to the file it names, and that file's folder is the one checked.
TEST(ProgramModules, ALinkIsCheckedWhereItLeads) {
    const fs::path base = fs::temp_directory_path() / ("quivane-module-link-" + std::to_string(::getpid()));
    fs::remove_all(base);
    fs::create_directories(base / "open");
    fs::create_directories(base / "safe");
    fs::copy_file(QUIVANE_FAKE_MODULE_RIGHT, base / "open" / "real.so");
    fs::permissions(base / "open", fs::perms::all);
    fs::permissions(base / "safe", fs::perms::owner_all);
    fs::create_symlink(base / "open" / "real.so", base / "safe" / "libquivane_fake_link.so");
    ModuleFolder variable(base / "safe", base / "link.mark");
    std::string error;
    EXPECT_EQ(open_program_module("libquivane_fake_link.so", "quivane_fake_entry", error), nullptr);
    EXPECT_NE(error.find("its folder " + (base / "open").string() + " is writable by others"),
              std::string::npos)
        << error;
    EXPECT_FALSE(fs::exists(base / "link.mark"));
    fs::remove_all(base);
}

} // namespace
} // namespace quivane::util
