/*
 * Gives the test programs one set of helpers for Windows and POSIX: paths, temporary directories,
 * whole-file reads and writes, a thread with a chosen stack size, and loading a library with its
 * exports. Both platform branches define openLibrary, lookup and closeLibrary, and the shared
 * LoadedModule constructor and destructor at the end work through these alone. Reading or writing
 * a file that cannot be opened throws, while a failed library load shows as a null handle_.
 */
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace qvtest {

const char *const kModuleFile = QUELVAR_LIBRARY_NAME;

#if defined(_WIN32)
const char *const kClientFile = "QZDiskClient.dll";
const char kSeparator = '\\';

// Under Wine the build's POSIX folders are reached through drive Z:.
std::string platformForm(const std::string &posixPath) {
    std::string p = posixPath;
    std::replace(p.begin(), p.end(), '/', '\\');
    return "Z:" + p;
}
#else
const char *const kClientFile = "libqzdiskclient.so";
const char kSeparator = '/';

std::string platformForm(const std::string &posixPath) { return posixPath; }
#endif

std::string binDir() { return platformForm(QUELVAR_BIN_DIR); }
std::string sourceDir() { return platformForm(QUELVAR_SOURCE_DIR); }

// Adds no second separator when dir already ends in a slash or backslash. An empty dir still gets
// one, so join("", "a") is "/a" on POSIX.
std::string join(const std::string &dir, const std::string &name) {
    if (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) return dir + name;
    return dir + kSeparator + name;
}

TempDir::TempDir() {
    // Shared by all instances in the process and atomic, so two threads that read the same clock
    // value still get different directory names.
    static std::atomic<unsigned> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
#if defined(_WIN32)
    unsigned long pid = GetCurrentProcessId();
#else
    unsigned long pid = static_cast<unsigned long>(getpid());
#endif
    fs::path base = fs::temp_directory_path();
    std::ostringstream name;
    name << "quelvar-test-" << pid << "-" << stamp << "-" << counter++;
    fs::path dir = base / name.str();
    fs::create_directories(dir);
    // The loop below drops trailing separators but stops at three characters, so that a drive root
    // such as "C:\" stays whole.
    path_ = dir.string();
    while (path_.size() > 3 && (path_.back() == '/' || path_.back() == '\\')) path_.pop_back();
}

TempDir::~TempDir() {
    // With an error code, remove_all does not throw on file system errors; an exception leaving a
    // destructor would end the program.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

void writeFile(const std::string &path, const std::string &content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string readFile(const std::string &path) {
    // Binary mode keeps line ends as they are stored, so Windows text comes back with its carriage
    // returns.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string &path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool isDirectory(const std::string &path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

void copyFile(const std::string &from, const std::string &to) {
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

void makeDirectories(const std::string &path) { fs::create_directories(path); }

std::vector<std::string> listDirectory(const std::string &path) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(path)) names.push_back(e.path().filename().string());
    // Directory iteration has no specified order; sorting lets callers compare the list directly.
    std::sort(names.begin(), names.end());
    return names;
}

#if defined(_WIN32)
static void *openLibrary(const std::string &path) {
    // The altered search path makes Windows look for the library's own dependencies in its
    // directory instead of the program's.
    return reinterpret_cast<void *>(LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
}
static void closeLibrary(void *h) { FreeLibrary(static_cast<HMODULE>(h)); }
static void *lookup(void *h, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(h), name));
}

std::string LoadedModule::loadedPath(const std::string &fileName) {
    // Finds only a module that is already loaded and takes no reference, so there is nothing to
    // free.
    HMODULE m = GetModuleHandleA(fileName.c_str());
    if (!m) return "";
    char buffer[4096] = {0};
    GetModuleFileNameA(m, buffer, sizeof buffer - 1);
    return buffer;
}

void *LoadedModule::symbolOf(const std::string &fileName, const char *name) {
    HMODULE m = GetModuleHandleA(fileName.c_str());
    return m ? lookup(m, name) : nullptr;
}
#else
static void *openLibrary(const std::string &path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }
static void closeLibrary(void *h) { dlclose(h); }
static void *lookup(void *h, const char *name) { return dlsym(h, name); }

std::string LoadedModule::loadedPath(const std::string &fileName) {
    struct Search {
        std::string name, found;
    } search{fileName, ""};
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *data) -> int {
            auto *s = static_cast<Search *>(data);
            std::string path = info->dlpi_name ? info->dlpi_name : "";
            // Without a slash, find_last_of gives npos, and npos + 1 is 0, so the whole name is
            // taken.
            std::string base = path.substr(path.find_last_of('/') + 1);
            if (!path.empty() && base == s->name) {
                s->found = path;
                return 1;
            }
            return 0;
        },
        &search);
    return search.found;
}

void *LoadedModule::symbolOf(const std::string &fileName, const char *name) {
    std::string path = loadedPath(fileName);
    if (path.empty()) return nullptr;
    // RTLD_NOLOAD gives a handle only if the library is already loaded, and adds a reference that
    // dlclose gives back. The symbol stays valid only while another holder keeps the library
    // loaded.
    void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return nullptr;
    void *sym = dlsym(h, name);
    dlclose(h);
    return sym;
}
#endif

namespace {
struct StackBody {
    void (*body)(void *);
    void *context;
};
}  // namespace

#if defined(_WIN32)
static DWORD WINAPI runStackBody(LPVOID data) {
    auto *r = static_cast<StackBody *>(data);
    r->body(r->context);
    return 0;
}

void runOnSmallStack(std::size_t stackBytes, void (*body)(void *), void *context) {
    // Lives on this function's stack and is read by the new thread, so the function must wait for
    // that thread before it returns.
    StackBody run{body, context};
    // The flag makes stackBytes the reserved size, which limits the stack; without it the number
    // would only set how much is committed at the start.
    HANDLE thread = CreateThread(nullptr, stackBytes, runStackBody, &run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (thread == nullptr) throw std::runtime_error("cannot start a thread");
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}
#else
void runOnSmallStack(std::size_t stackBytes, void (*body)(void *), void *context) {
    StackBody run{body, context};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stackBytes);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attributes,
        [](void *data) -> void * {
            auto *r = static_cast<StackBody *>(data);
            r->body(r->context);
            return nullptr;
        },
        &run);
    pthread_attr_destroy(&attributes);
    if (started != 0) throw std::runtime_error("cannot start a thread");
    pthread_join(thread, nullptr);
}
#endif

LoadedModule::LoadedModule(const std::string &path) : handle_(openLibrary(path)) {
    if (!handle_) return;
    // The load counts as good only if every name in QUELVAR_EXPORTS is found; one missing export
    // is enough to unload the library.
    bool all = true;
#define QVTEST_RESOLVE(name, result, params)                                                   \
    api_.Quelvar_##name = reinterpret_cast<Quelvar_##name##_Fn>(lookup(handle_, "Quelvar_" #name)); \
    all = all && api_.Quelvar_##name != nullptr;
    QUELVAR_EXPORTS(QVTEST_RESOLVE)
#undef QVTEST_RESOLVE
    if (!all) {
        // The handle is cleared after this, which keeps the destructor from closing it a second
        // time.
        closeLibrary(handle_);
        handle_ = nullptr;
    }
}

LoadedModule::~LoadedModule() {
    if (handle_) closeLibrary(handle_);
}

}  // namespace qvtest
