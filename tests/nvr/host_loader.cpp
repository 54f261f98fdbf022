// A small host program for the start-up tests. Usage: host MODULE OUT
// Loads the module file MODULE by its full path and writes the full path of the disk-client
// library that the module loaded (an empty line when none) into the file OUT.
// Exit status: 0 when the module loaded, 2 when it did not, 1 on a usage error.
#include <fstream>
#include <string>

#include "test_support.h"

int main(int argc, char **argv) {
    if (argc != 3) return 1;
    qvtest::LoadedModule module(argv[1]);
    const std::string client = module.ok() ? qvtest::LoadedModule::loadedPath(qvtest::kClientFile) : "";
    std::ofstream out(argv[2], std::ios::trunc);
    out << client << "\n";
    return module.ok() ? 0 : 2;
}
