/*
 * Supplies the POSIX side of local paths: a path is absolute exactly when it starts with '/', that
 * slash is the root, and an assembled path needs no further change.
 */
#include "paths.h"
#include "paths_platform.h"

namespace qvcli {

const char kLocalSeparator = '/';

bool splitLocalRoot(const std::string &path, std::string &root, std::string &rest) {
    if (path.empty() || path[0] != '/') return false;
    root = "/";
    rest = path.substr(1);
    return true;
}

std::string againstFolder(const std::string &folder, const std::string &path) { return folder + '/' + path; }

std::string finishedLocal(std::string path) { return path; }

std::string directoryChainForm(const std::string &path) { return path; }

}  // namespace qvcli
