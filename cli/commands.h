// The subcommands of quelvar. Each takes the arguments after its name and answers the exit code.
#pragma once

#include <string>
#include <vector>

namespace qvcli {

using Args = std::vector<std::string>;

// The whole command: args are the words after the program's name.
int runQuelvar(const Args &args);

int runDisks(const Args &args);
int runLs(const Args &args);
int runStat(const Args &args);
int runCat(const Args &args);
int runCp(const Args &args);
int runMkdir(const Args &args);
int runMv(const Args &args);
int runRm(const Args &args);
int runMount(const Args &args);
int runUmount(const Args &args);

}  // namespace qvcli
