// The platform's part of the path forms, for paths.cpp: paths_posix.cpp or paths_win32.cpp is
// compiled.
#pragma once

#include <string>
#include <vector>

namespace qvcli {

// The separator of the module's local paths: '\' on Windows, '/' on POSIX.
extern const char kLocalSeparator;

// Splits an absolute local path into its root ("/", "C:\" or "\\server\share\") and the rest;
// false when the path is not absolute.
bool splitLocalRoot(const std::string &path, std::string &root, std::string &rest);
// A path that is not absolute, taken from the folder (absolute).
std::string againstFolder(const std::string &folder, const std::string &path);
// The module's form of a local path assembled from its root and levels.
std::string finishedLocal(std::string path);

// From paths.cpp: both '/' and '\' separate the levels the user gives.
bool isSeparator(char c);
// The levels after the root, with "." dropped and ".." folded into its parent.
std::vector<std::string> levelsOf(const std::string &rest);

}  // namespace qvcli
