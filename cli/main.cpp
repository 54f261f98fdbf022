// quelvar: lists the disks of a network video recorder, browses them and exports recordings to
// local storage, through the Quelvar module's calls alone.
#include <cstdio>
#include <cstring>
#include <cerrno>

#include "commands.h"

int main(int argc, char **argv) {
    int status = qvcli::runQuelvar(qvcli::Args(argv + 1, argv + argc));
    // Closing standard output is the last chance to hear of a write that failed.
    if (std::fclose(stdout) != 0) {
        std::fprintf(stderr, "quelvar: standard output: %s\n", std::strerror(errno));
        if (status == 0) status = 1;
    }
    return status;
}
