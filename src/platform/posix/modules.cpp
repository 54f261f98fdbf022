// Libraries on POSIX: the module finds its own file among the loaded objects by its fixed file
// name, and the disk-client library by its file name, without loading it.
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "platform/posix/call_table.h"

namespace qv::platform {

using namespace posix;

namespace {

const char kOwnFileName[] = QUELVAR_LIBRARY_NAME;

// "libquelvar.so", or the same with a version suffix ("libquelvar.so.1").
bool isOwnFileName(const char *base) {
    const std::size_t n = sizeof kOwnFileName - 1;
    return std::strncmp(base, kOwnFileName, n) == 0 && (base[n] == '\0' || base[n] == '.');
}

// The full path of the first loaded object whose file name passes `matches`, or "".
template <typename Matches>
std::string loadedObjectPath(Matches matches) {
    struct Search {
        Matches matches;
        const char *found;
    } search{matches, nullptr};
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *data) -> int {
            auto *s = static_cast<Search *>(data);
            const char *path = info->dlpi_name;
            if (path == nullptr || path[0] != '/') return 0;
            if (!s->matches(std::strrchr(path, '/') + 1)) return 0;
            s->found = path;
            return 1;
        },
        &search);
    // The name stays valid while the object is loaded, long enough to be copied here.
    return search.found != nullptr ? std::string(search.found) : std::string();
}

std::string executablePath() {
    std::string path(4096, '\0');
    const ssize_t n = osReadlink("/proc/self/exe", &path[0], path.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= path.size()) return "";
    path.resize(static_cast<std::size_t>(n));
    return path;
}

}  // namespace

std::string ownDirectory() {
    std::string path = loadedObjectPath(isOwnFileName);
    if (path.empty()) path = executablePath();
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

ModuleHandle loadLibrary(const char *path) noexcept { return osDlopen(path, RTLD_NOW | RTLD_LOCAL); }

void freeLibrary(ModuleHandle module) noexcept { ::dlclose(module); }

// The library is looked for among the loaded objects by its file name, so that a library that
// is not there costs no search of the library path; RTLD_NOLOAD then gives its handle and loads
// nothing. The reference that lookup takes is given back at once: the handle stays valid only
// while the module's own load keeps the library in place.
ModuleHandle findLoadedLibrary(const char *fileName) noexcept {
    try {
        const std::string path =
            loadedObjectPath([fileName](const char *base) { return std::strcmp(base, fileName) == 0; });
        if (path.empty()) return nullptr;
        void *module = osDlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (module != nullptr) ::dlclose(module);
        return module;
    } catch (...) {
        return nullptr;
    }
}

Symbol findSymbol(ModuleHandle module, const char *name) noexcept {
    return reinterpret_cast<Symbol>(osDlsym(module, name));
}

}  // namespace qv::platform
