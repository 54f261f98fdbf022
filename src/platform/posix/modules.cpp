// Libraries on POSIX: the module finds its own file among the loaded objects by its fixed file
// name, and the disk-client library by its SONAME without loading it.
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/call_table.h"

namespace qv::platform {

using posix::calls;

namespace {

const char kOwnFileName[] = "libquelvar.so";

// "libquelvar.so", or the same with a version suffix ("libquelvar.so.1").
bool isOwnFileName(const char *base) {
    const std::size_t n = sizeof kOwnFileName - 1;
    return std::strncmp(base, kOwnFileName, n) == 0 && (base[n] == '\0' || base[n] == '.');
}

std::string ownFilePath() {
    std::string found;
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) -> int {
            const char *path = info->dlpi_name;
            if (path == nullptr || path[0] != '/') return 0;
            const char *base = std::strrchr(path, '/') + 1;
            if (!isOwnFileName(base)) return 0;
            *static_cast<std::string *>(data) = path;
            return 1;
        },
        &found);
    return found;
}

std::string executablePath() {
    std::string path(4096, '\0');
    const ssize_t n = (*calls.readlink)("/proc/self/exe", &path[0], path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return "";
    path.resize(static_cast<std::size_t>(n));
    return path;
}

}  // namespace

std::string ownDirectory() {
    std::string path = ownFilePath();
    if (path.empty()) path = executablePath();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

ModuleHandle loadLibrary(const char *path) noexcept { return (*calls.dlopen)(path, RTLD_NOW | RTLD_LOCAL); }

void freeLibrary(ModuleHandle module) noexcept { ::dlclose(module); }

// RTLD_NOLOAD finds a library already in the process and loads nothing; the reference the
// lookup takes is given back at once, so the handle stays valid only while the module's own
// load keeps the library in place.
ModuleHandle findLoadedLibrary(const char *fileName) noexcept {
    void *module = (*calls.dlopen)(fileName, RTLD_NOW | RTLD_NOLOAD);
    if (module != nullptr) ::dlclose(module);
    return module;
}

Symbol findSymbol(ModuleHandle module, const char *name) noexcept {
    return reinterpret_cast<Symbol>((*calls.dlsym)(module, name));
}

}  // namespace qv::platform
