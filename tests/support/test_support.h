// Helpers shared by the test programs: temporary folders, the platform's local path form, files,
// and a copy of the module loaded at run time from a folder of the test's choosing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "quelvar.h"

namespace qvtest {

// The platform's file names of the module and of the disk-client library.
extern const char *const kModuleFile;  // QUELVAR_LIBRARY_NAME
extern const char *const kClientFile;  // "QZDiskClient.dll" / "libqzdiskclient.so"
extern const char kSeparator;          // '\\' / '/'

// A path of the build machine in the platform's form (under Wine, through drive Z:).
std::string platformForm(const std::string &buildMachinePath);

// The build's output folder (where the module and the libraries are), in the platform's form.
std::string binDir();
// The repository's top folder, in the platform's form.
std::string sourceDir();

// dir + separator + name.
std::string join(const std::string &dir, const std::string &name);

// A fresh, empty folder in the platform's form (a drive-letter path under Wine, an absolute path on
// POSIX), removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return join(path_, name); }

private:
    std::string path_;
};

void writeFile(const std::string &path, const std::string &content);
std::string readFile(const std::string &path);  // throws std::runtime_error when it cannot be read
bool exists(const std::string &path);
bool isDirectory(const std::string &path);
void copyFile(const std::string &from, const std::string &to);
void makeDirectories(const std::string &path);
// Names in a folder, "." and ".." left out, sorted.
std::vector<std::string> listDirectory(const std::string &path);

// Runs body on a new thread with a stack of stackBytes and waits for it: a call that recurses with
// the length of its input overflows there long before it would on the main thread.
void runOnSmallStack(std::size_t stackBytes, void (*body)(void *), void *context);

// The exports of a module loaded at run time, for tests that choose which file is loaded from where.
struct ModuleApi {
// Members are named as the exports are (api.Quelvar_OpenFile), which no platform header redefines.
#define QVTEST_MEMBER(name, result, params) Quelvar_##name##_Fn Quelvar_##name = nullptr;
    QUELVAR_EXPORTS(QVTEST_MEMBER)
#undef QVTEST_MEMBER
};

// Loads a module file by full path and resolves its 15 exports (all must be there).
class LoadedModule {
public:
    explicit LoadedModule(const std::string &path);
    ~LoadedModule();  // unloads it
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;
    bool ok() const { return handle_ != nullptr; }
    const ModuleApi &api() const { return api_; }
    // The full path of the loaded library of this file name in the process, or "" (the
    // disk-client library that the module loaded, for example).
    static std::string loadedPath(const std::string &fileName);
    // A symbol of an already loaded library of this file name (for the test double's controls).
    static void *symbolOf(const std::string &fileName, const char *name);

private:
    void *handle_ = nullptr;
    ModuleApi api_;
};

}  // namespace qvtest
