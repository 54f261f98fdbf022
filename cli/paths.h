// The path forms of the command line and of the module.
//
// An NVR path begins with "QZNVR://" and uses '/' only. A local path is given in any form the
// user's shell produces: relative names are resolved against the current folder, "." and ".."
// levels are folded, and on Windows '/' becomes '\' (the module hands local paths to the
// platform unchanged). The result is the form the module's calls take.
#pragma once

#include <string>

namespace qvcli {

bool isNvrPath(const std::string &path);

// The module's form of a path the user gave, "" when it cannot be one (an empty string, or a
// local path whose folder cannot be resolved).
std::string modulePath(const std::string &userPath);
// Why modulePath answered "" for a path: "not a valid path", with a hint for "qznvr://".
std::string pathProblem(const std::string &userPath);
// The number of levels of an NVR path below the recorder's root: 0 the root, 1 a disk, 2 a volume.
size_t nvrDepth(const std::string &path);

// A local path the module's name calls take (absolute on POSIX, drive letter or UNC on Windows).
bool isLocalPath(const std::string &path);

bool isRoot(const std::string &path);                          // "QZNVR://", "/", "C:\"
std::string join(const std::string &dir, const std::string &name);
std::string baseName(const std::string &path);                 // "" for a root
std::string parentOf(const std::string &path);                 // the root for a root
bool hasWildcard(const std::string &path);                     // '*' or '?' in the last level

// The search pattern that lists a directory: its path and an asterisk as the last level.
std::string listPattern(const std::string &dir);

// A local path as the module's directory-chain call takes it: levels separated by '/'.
std::string directoryChainForm(const std::string &path);

}  // namespace qvcli
