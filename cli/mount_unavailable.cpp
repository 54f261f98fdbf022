// mount and umount where no FUSE front end is built: the command says so.
#include <cstdio>

#include "commands.h"
#include "report.h"

namespace qvcli {

static int unavailable(const char *command) {
    std::fprintf(stderr, "quelvar %s: not available on this system: mounting needs FUSE, which only the Linux build has\n",
                 command);
    return kFailed;
}

int runMount(const Args &) { return unavailable("mount"); }

int runUmount(const Args &) { return unavailable("umount"); }

}  // namespace qvcli
