#include "system.h"

#include <dlfcn.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "qzhdc.h"
#include "quelvar.h"

namespace qvcli {

bool stdoutIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

int terminalWidth() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) return size.ws_col;
    return 80;
}

bool enableTerminalControls() { return true; }

void setBinaryStdout() {}

std::string currentDirectory() {
    char buffer[PATH_MAX];
    return getcwd(buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

unsigned long processId() { return static_cast<unsigned long>(getpid()); }

bool clientLibraryBesideModule() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&Quelvar_OpenFile), &info) || !info.dli_fname) return false;
    std::string module = info.dli_fname;
    std::string dir = module.substr(0, module.find_last_of('/') + 1);
    return access((dir + QZHDC_LIBRARY_NAME).c_str(), F_OK) == 0;
}

void setEnvironment(const char *name, const char *value) { setenv(name, value, 1); }

const char kDiskListExample[] = "/srv/recorder/disk0.img:/dev/sdb";

}  // namespace qvcli
