/*
 * Answers the command's questions to the platform with POSIX calls and reaches the disk-client
 * library through the dynamic loader. The check for that library's file and the calls into it both
 * start from the folder moduleDirectory finds. Failure reasons are read from errno, which a
 * successful call need not reset, so clearSystemError has to run before a call whose empty result
 * must be told from an error.
 */
#include "system.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <cstdlib>

#include "qzhdc.h"
#include "quelvar.h"

namespace qvcli {

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

int terminalWidth() {
    winsize size{};
    // A width of 20 or less, such as the 0 of a terminal that was never given a size, counts as
    // unknown.
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
    return 80;
}

bool enableTerminalControls() { return true; }

void setBinaryStdout() {}

void useUtf8Console() {}

std::string currentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

// The folder of the loaded module, with its separator.
static std::string moduleDirectory() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&Quelvar_OpenFile), &info) || !info.dli_fname) return "";
    std::string module = info.dli_fname;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the result is empty,
    // which the callers take as unknown.
    return module.substr(0, module.find_last_of('/') + 1);
}

bool processRunning(unsigned long id) {
    // Signal 0 delivers nothing and just tests the id. EPERM means that the process exists but
    // belongs to someone else, so ESRCH alone counts as gone.
    return kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

bool clientLibraryBesideModule() {
    std::string dir = moduleDirectory();
    return !dir.empty() && access((dir + QZHDC_LIBRARY_NAME).c_str(), F_OK) == 0;
}

std::string systemErrorText() { return errno ? std::strerror(errno) : ""; }

void clearSystemError() { errno = 0; }

bool searchFoundNothing() { return errno == 0 || errno == ENOENT; }

// Calls use(symbol) with a call of the disk-client library that the module loaded beside itself
// (null when it has none). Only that library is asked; none is loaded here.
template <class Use>
static auto withClientSymbol(const char *name, Use use) {
    std::string dir = moduleDirectory();
    // RTLD_NOLOAD yields a handle only if the library is already in the process. That handle still
    // adds a reference, which the dlclose below gives back.
    void *library = dir.empty() ? nullptr : dlopen((dir + QZHDC_LIBRARY_NAME).c_str(), RTLD_LAZY | RTLD_NOLOAD);
    auto answer = use(library ? dlsym(library, name) : nullptr);
    if (library) dlclose(library);
    return answer;
}

std::string diskClientErrorText() {
    return withClientSymbol("QZHDC_LastErrorText", [](void *symbol) {
        auto text = reinterpret_cast<QZHDC_LastErrorText_Fn>(symbol);
        // Copied into a std::string because the library's text must not be used after
        // withClientSymbol has closed its handle.
        return std::string(text && text() ? text() : "");
    });
}

bool diskClientVolumeDetails(const std::string &volumePath, NvrVolumeDetails &details) {
    return withClientSymbol("QZHDC_GetVolumeDetails", [&](void *symbol) {
        auto get = reinterpret_cast<QZHDC_GetVolumeDetails_Fn>(symbol);
        return get && get(volumePath.c_str() + QUELVAR_NVR_PREFIX_LENGTH - 1, &details) == 0;
    });
}

bool localIdentity(const std::string &path, LocalIdentity &identity) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return false;
    identity.device = uint64_t(st.st_dev);
    identity.file = uint64_t(st.st_ino);
    identity.link = S_ISLNK(st.st_mode);
    return true;
}

bool setModificationTime(const std::string &path, int64_t unixSeconds) {
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(unixSeconds);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // Flags of 0 follow a symbolic link, so the time is set on its target.
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

void onInterruption(void (*handler)(int)) {
    // The handler runs in signal context and may do only what is async-signal-safe.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, handler ? handler : SIG_DFL);
}

void setEnvironment(const char *name, const char *value) { setenv(name, value, 1); }

const char kDiskListExample[] = "/srv/recorder/disk0.img:/dev/sdb";

}  // namespace qvcli
