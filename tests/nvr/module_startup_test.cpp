// Which disk-client library the module loads when it is loaded itself: the one beside its own
// file, whatever the current directory and the library search path hold; the executable's folder
// only when the module's file bears another name; none at all, and the module still works for
// local files, when the library is not there.
#include <cstring>
#include <filesystem>
#include <string>

#include "child_process.h"
#include "fake_module.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace qvtest {
namespace {

#if defined(_WIN32)
const char *const kRenamedModule = "Renamed.dll";
#else
const char *const kRenamedModule = "librenamed.so";
#endif

void copyModule(const TempDir &dir, const std::string &name = kModuleFile) {
    copyFile(join(binDir(), kModuleFile), dir / name);
}

// A build of the double as the disk-client library of a folder.
void copyClient(const TempDir &dir, const std::string &variant = "fake") {
    copyFile(join(fakeFolder(variant), kClientFile), dir / kClientFile);
}

// The process's current directory, changed for the life of the object.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string &dir) : saved_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~CurrentDirectory() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
    }

private:
    std::filesystem::path saved_;
};

#if defined(_WIN32)
// A folder put first on PATH for the life of the object.
class FirstOnPath {
public:
    explicit FirstOnPath(const std::string &dir) {
        char old[32768] = {0};
        const DWORD n = GetEnvironmentVariableA("PATH", old, sizeof old);
        had_ = n > 0 && n < sizeof old;
        if (had_) saved_ = old;
        SetEnvironmentVariableA("PATH", (dir + (had_ ? ";" + saved_ : "")).c_str());
    }
    ~FirstOnPath() { SetEnvironmentVariableA("PATH", had_ ? saved_.c_str() : nullptr); }

private:
    bool had_ = false;
    std::string saved_;
};
#endif

TEST(ModuleStartup, LoadsTheLibraryBesideItsOwnFileWhateverTheCurrentDirectory) {
    TempDir own, decoy;
    copyModule(own);
    copyClient(own);
    copyClient(decoy, "fake-partial");
    CurrentDirectory cwd(decoy.path());
    {
        LoadedModule module(own / kModuleFile);
        ASSERT_TRUE(module.ok());
        EXPECT_TRUE(samePath(LoadedModule::loadedPath(kClientFile), own / kClientFile))
            << LoadedModule::loadedPath(kClientFile);

        // Backend objects bind the library without holding it: closing them keeps it loaded.
        auto answer = reinterpret_cast<Fake_SetResult_Fn>(LoadedModule::symbolOf(kClientFile, "Fake_SetResult"));
        ASSERT_NE(answer, nullptr);
        answer(FAKE_ENTRY_OpenFileByRName, 7);
        for (int i = 0; i < 3; ++i) {
            IOHandle *file = module.api().Quelvar_OpenFile("QZNVR://hd0/p1/a", 16, QUELVAR_NVR_PLAIN);
            ASSERT_NE(file, nullptr);
            EXPECT_EQ(module.api().Quelvar_CloseHandle(file), 0u);
            DiskDescriptor header{};
            uint32_t count = 0;
            module.api().Quelvar_GetPhysicalDrive(&header, nullptr, &count);
        }
        EXPECT_TRUE(samePath(LoadedModule::loadedPath(kClientFile), own / kClientFile));
    }
    EXPECT_EQ(LoadedModule::loadedPath(kClientFile), "") << "the library must be freed with the module";

    // A second module in another folder loads that folder's library.
    TempDir other;
    copyModule(other);
    copyClient(other, "fake-partial");
    LoadedModule module(other / kModuleFile);
    ASSERT_TRUE(module.ok());
    EXPECT_TRUE(samePath(LoadedModule::loadedPath(kClientFile), other / kClientFile))
        << LoadedModule::loadedPath(kClientFile);
}

TEST(ModuleStartup, ALibraryElsewhereIsNeverLoadedWhenTheOwnFolderLacksIt) {
    TempDir own, decoy;
    copyModule(own);
    copyClient(decoy);
    CurrentDirectory cwd(decoy.path());
#if defined(_WIN32)
    TempDir onPath;
    copyClient(onPath);
    FirstOnPath path(onPath.path());
#endif
    LoadedModule module(own / kModuleFile);
    ASSERT_TRUE(module.ok());
    EXPECT_EQ(LoadedModule::loadedPath(kClientFile), "");
}

TEST(ModuleStartup, WithoutTheLibraryLocalCallsWorkAndNvrCallsFail) {
    TempDir own, work;
    copyModule(own);
    LoadedModule module(own / kModuleFile);
    ASSERT_TRUE(module.ok());
    const ModuleApi &q = module.api();

    const std::string local = work / "local.txt";
    writeFile(local, "local data");
    IOHandle *file = q.Quelvar_OpenFile(local.c_str(), static_cast<uint32_t>(local.size()), QUELVAR_ACCESS_READ);
    ASSERT_NE(file, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(q.Quelvar_ReadFile(file, buffer, sizeof buffer), 10u);
    EXPECT_STREQ(buffer, "local data");
    EXPECT_EQ(q.Quelvar_CloseHandle(file), 0u);
    QuelvarFindData found{};
    IOHandle *search = q.Quelvar_FindFirst(local.c_str(), &found);
    ASSERT_NE(search, nullptr);
    EXPECT_STREQ(found.cFileName, "local.txt");
    q.Quelvar_CloseHandle(search);

    EXPECT_EQ(q.Quelvar_OpenFile("QZNVR://hd0/p1/a", 16, QUELVAR_NVR_PLAIN), nullptr);
    EXPECT_EQ(q.Quelvar_OpenFile("QZNVR://hd0/p1/a", 16, QUELVAR_NVR_AV), nullptr);
    NvrFindEntry entry{};
    EXPECT_EQ(q.Quelvar_FindFirst("QZNVR://hd0/p1", &entry), nullptr);
    DiskDescriptor header{};
    uint32_t count = 5;
    EXPECT_EQ(q.Quelvar_GetPhysicalDrive(&header, nullptr, &count), 1u);
    QuelvarDriveRecord drive{{IO_MAGIC, 1, QUELVAR_KIND_NVR, 80}, {}};
    EXPECT_EQ(q.Quelvar_OpenPhysicalDrive(&drive.head), nullptr);
    EXPECT_EQ(q.Quelvar_Remove("QZNVR://hd0/p1/a"), 1u);
}

// A host program copied into a folder of its own, run as a child process from yet another
// current directory: it loads a module file and reports which library that module loaded.
struct ChildCase {
    const char *what;
    const char *moduleName;
    const char *besideModule;  // the double's build beside the module, or null
    const char *besideHost;    // the double's build beside the host program, or null
    enum { Module, Host, None } expected;
};

class ModuleStartupInChild : public ::testing::TestWithParam<ChildCase> {};

TEST_P(ModuleStartupInChild, LoadsTheExpectedLibrary) {
    const ChildCase &c = GetParam();
    TempDir hostDir, moduleDir, cwd, out;
    const std::string host = hostDir / QUELVAR_NVR_HOST;
    copyFile(join(binDir(), QUELVAR_NVR_HOST), host);
    copyModule(moduleDir, c.moduleName);
    if (c.besideModule) copyClient(moduleDir, c.besideModule);
    if (c.besideHost) copyClient(hostDir, c.besideHost);
    copyClient(cwd, "fake");

    const std::string report = out / "loaded.txt";
    ASSERT_EQ(runChild(host, {moduleDir / c.moduleName, report}, cwd.path()).exitCode, 0);
    std::string loaded = readFile(report);
    while (!loaded.empty() && (loaded.back() == '\n' || loaded.back() == '\r')) loaded.pop_back();
    switch (c.expected) {
    case ChildCase::Module: EXPECT_TRUE(samePath(loaded, moduleDir / kClientFile)) << loaded; break;
    case ChildCase::Host: EXPECT_TRUE(samePath(loaded, hostDir / kClientFile)) << loaded; break;
    case ChildCase::None: EXPECT_EQ(loaded, ""); break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModuleStartupInChild,
    ::testing::Values(
        ChildCase{"OwnNameLoadsBesideItself", kModuleFile, "fake", "fake-partial", ChildCase::Module},
        ChildCase{"OwnNameNeverUsesTheHostsFolder", kModuleFile, nullptr, "fake", ChildCase::None},
        ChildCase{"RenamedLoadsBesideTheHost", kRenamedModule, "fake-partial", "fake", ChildCase::Host},
        ChildCase{"RenamedWithNothingBesideTheHost", kRenamedModule, "fake", nullptr, ChildCase::None}),
    [](const ::testing::TestParamInfo<ChildCase> &info) { return std::string(info.param.what); });

}  // namespace
}  // namespace qvtest
