// Libraries on Windows: the module finds its own file by its fixed file name, and the disk-client
// library by its bare file name among the modules already loaded, without loading it.
#include <windows.h>

#include <string>

#include "platform/platform.h"
#include "platform/win32/call_table.h"

namespace qv::platform {

using namespace win32;

namespace {

const char kOwnFileName[] = QUELVAR_LIBRARY_NAME;
constexpr DWORD kLongestPath = 32768;

}  // namespace

// With no module of the fixed name in the process the executable's path is used. A path that
// does not fit is not cut short: a shortened folder name could name another folder.
std::string ownDirectory() {
    HMODULE self = GetModuleHandleA(kOwnFileName);
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD n = osGetModuleFileNameA(self, &path[0], static_cast<DWORD>(path.size()));
        if (n == 0) return "";
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        if (path.size() >= kLongestPath) return "";
        path.resize(path.size() * 2);
    }
    const std::size_t backslash = path.rfind('\\');
    return backslash == std::string::npos ? std::string() : path.substr(0, backslash + 1);
}

// The library's own dependencies are looked for beside it first.
ModuleHandle loadLibrary(const char *path) noexcept {
    return osLoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void freeLibrary(ModuleHandle module) noexcept { ::FreeLibrary(static_cast<HMODULE>(module)); }

ModuleHandle findLoadedLibrary(const char *fileName) noexcept { return GetModuleHandleA(fileName); }

Symbol findSymbol(ModuleHandle module, const char *name) noexcept {
    return reinterpret_cast<Symbol>(osGetProcAddress(static_cast<HMODULE>(module), name));
}

}  // namespace qv::platform
