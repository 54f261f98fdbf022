// quelvar: lists the disks of a network video recorder, browses them and exports recordings to
// local storage, through the Quelvar module's calls alone.
#include "commands.h"

int main(int argc, char **argv) { return qvcli::runQuelvar(qvcli::Args(argv + 1, argv + argc)); }
