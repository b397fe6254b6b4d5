#include "platform/DynamicLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include "platform/ModulePath.h"
#include "support/Fifo.h"
#include "support/TempDir.h"

namespace {

using namespace platform;

using AnswerFunction = int (*)();

TEST(SharedObjectName, WindowsModuleNamesMapToLowerCaseLibSo) {
    EXPECT_EQ(SharedObjectName("brkcalcslib.dll"), "libbrkcalcslib.so");
    EXPECT_EQ(SharedObjectName("BrkCalcsLib.DLL"), "libbrkcalcslib.so");
    EXPECT_EQ(SharedObjectName("Plain"), "libplain.so");
    EXPECT_EQ(SharedObjectName("/opt/Tesk/Module.dll"), "/opt/Tesk/libmodule.so");
}

TEST(DynamicLibrary, LoadsFromTheExecutableFolderAndFindsSymbols) {
    std::string error;
    ModuleHandle module = LoadLibrary("TeskProbeModule.dll", error);
    ASSERT_NE(module, nullptr) << error;
    auto answer = reinterpret_cast<AnswerFunction>(GetProcAddress(module, "teskProbeAnswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(module, "noSuchSymbol"), nullptr);

    // Freed, but never unmapped: code that a thread may still be running stays in place.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_EQ(answer(), 42);
    void* stillLoaded = ::dlopen((ModuleDir() + "/libteskprobemodule.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(stillLoaded, nullptr);
    if (stillLoaded)
        ::dlclose(stillLoaded);
}

TEST(DynamicLibrary, NameWithFolderIsOpenedThere) {
    std::string error;
    ModuleHandle module = LoadLibrary(ModuleDir() + "/TeskProbeModule.dll", error);
    ASSERT_NE(module, nullptr) << error;
    EXPECT_NE(GetProcAddress(module, "teskProbeAnswer"), nullptr);
    FreeLibrary(module);
    EXPECT_EQ(LoadLibrary("/no/such/folder/TeskProbeModule.dll", error), nullptr);
}

TEST(DynamicLibrary, MissingModuleAndNullHandleFailCleanly) {
    std::string error;
    EXPECT_EQ(LoadLibrary("NoSuchModule.dll", error), nullptr);
    EXPECT_NE(error.find("libnosuchmodule.so"), std::string::npos) << error;
    EXPECT_FALSE(FreeLibrary(nullptr));
    EXPECT_EQ(GetProcAddress(nullptr, "teskProbeAnswer"), nullptr);
}

std::size_t OpenDescriptorCount() {
    std::size_t count = 0;
    for (boost::filesystem::directory_iterator it("/proc/self/fd"), end; it != end; ++it)
        ++count;
    return count;
}

TEST(DynamicLibrary, EachFileIsItsOwnObjectAndOneFileLoadsOnce) {
    testsupport::TempDir dir;
    boost::filesystem::copy_file(ModuleDir() + "/libteskprobemodule.so", dir.path() / "libprobecopy.so");
    std::string error;
    ModuleHandle shipped = LoadLibrary("TeskProbeModule.dll", error);
    ASSERT_NE(shipped, nullptr) << error;
    FreeLibrary(shipped);
    // Another file loaded after the first was released is not taken for it.
    ModuleHandle copy = LoadLibrary(dir.str() + "/ProbeCopy.dll", error);
    ASSERT_NE(copy, nullptr) << error;
    EXPECT_NE(copy, shipped);

    // The same file again is the same object, and holds nothing more open.
    const std::size_t open = OpenDescriptorCount();
    EXPECT_EQ(LoadLibrary(ModuleDir() + "/TeskProbeModule.dll", error), shipped) << error;
    EXPECT_EQ(OpenDescriptorCount(), open);
}

TEST(DynamicLibrary, FifoIsRefusedAtOnceBesideTheExecutableAndInANamedFolder) {
    testsupport::TempDir dir;
    const std::string named = (dir.path() / "libfifomodule.so").string();
    ASSERT_TRUE(testsupport::makeFifo(named));
    // Beside the executable, under a name of this run's own.
    const std::string stem = "FifoModule" + std::to_string(::getpid());
    const std::string beside = ModuleDir() + "/" + SharedObjectName(stem);
    ASSERT_TRUE(testsupport::makeFifo(beside));
    struct Removed {
        std::string path;
        ~Removed() { ::unlink(path.c_str()); }
    } removed{beside};

    const std::pair<std::string, std::string> cases[] = {{dir.str() + "/FifoModule.dll", named},
                                                         {stem + ".dll", beside}};
    for (const auto& [module, fifo] : cases) {
        std::string error;
        ModuleHandle loaded = &error;
        ASSERT_TRUE(testsupport::finishesWithoutAWriter(fifo, [&] { loaded = LoadLibrary(module, error); })) << module;
        EXPECT_EQ(loaded, nullptr);
        EXPECT_EQ(error, fifo + ": not a regular file, refused");
    }
}

// A module beside the executable that is there but cannot be opened is refused, not looked for where the
// dynamic loader searches: a link that loops and a link that leads nowhere, under names of this run's own.
TEST(DynamicLibrary, ModuleBesideTheExecutableThatCannotBeOpenedIsRefused) {
    const std::string stem = "UnopenableModule" + std::to_string(::getpid());
    const std::string looping = ModuleDir() + "/" + SharedObjectName(stem + "Loop");
    const std::string dangling = ModuleDir() + "/" + SharedObjectName(stem + "Dangling");
    struct Removed {
        std::string paths[2];
        ~Removed() {
            for (const auto& path : paths)
                ::unlink(path.c_str());
        }
    } removed{{looping, dangling}};  // before the links: a failed second one still removes the first
    ASSERT_EQ(::symlink(looping.c_str(), looping.c_str()), 0);
    ASSERT_EQ(::symlink((ModuleDir() + "/" + stem + "Missing").c_str(), dangling.c_str()), 0);

    const std::pair<std::string, std::string> cases[] = {
        {stem + "Loop.dll", looping + ": cannot open shared object file: Too many levels of symbolic links"},
        {stem + "Dangling.dll", dangling + ": cannot open shared object file: No such file or directory"}};
    for (const auto& [module, refusal] : cases) {
        std::string error;
        EXPECT_EQ(LoadLibrary(module, error), nullptr) << module;
        EXPECT_EQ(error, refusal);
    }
    // With nothing of the name there, the loader is asked, and says so in its own words.
    std::string error;
    EXPECT_EQ(LoadLibrary(stem + "Missing.dll", error), nullptr);
    EXPECT_EQ(error.rfind(SharedObjectName(stem + "Missing") + ": cannot open shared object file", 0), 0u) << error;
}

}  // namespace
