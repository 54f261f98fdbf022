/*
 * Supplies the Windows side of local paths, where a root is a drive or a UNC server and share.
 * Splitting gives a root that ends in a backslash, which the assembling code relies on;
 * finishedLocal and directoryChainForm take it off again where their form has none.
 */
#include "paths.h"
#include "paths_platform.h"

namespace qvcli {

const char kLocalSeparator = '\\';

bool splitLocalRoot(const std::string &path, std::string &root, std::string &rest) {
    if (path.size() >= 2 && path[1] == ':') {
        root = path.substr(0, 2) + "\\";
        rest = path.substr(2);
        return true;
    }
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        std::vector<std::string> levels = levelsOf(path.substr(2));
        if (levels.size() < 2) return false;
        root = "\\\\" + levels[0] + "\\" + levels[1] + "\\";
        // For "\\srv\data\x" this is 2 + 3 + 1 + 4 = 10, which leaves "\x" as the rest.
        size_t skip = 2 + levels[0].size() + 1 + levels[1].size();
        rest = skip < path.size() ? path.substr(skip) : std::string();
        return true;
    }
    return false;
}

std::string againstFolder(const std::string &folder, const std::string &path) {
    if (isSeparator(path[0])) return folder.substr(0, 2) + path;  // rooted on the folder's drive
    return folder + '\\' + path;
}

// A UNC share is named without a trailing separator, a drive's root with one.
std::string finishedLocal(std::string path) {
    // The length test spares "C:\", which is 3 long and must keep its backslash.
    if (path.size() > 3 && path.back() == '\\') path.pop_back();
    return path;
}

std::string directoryChainForm(const std::string &path) {
    std::string root, rest;
    if (!splitLocalRoot(path, root, rest)) return path;
    std::string form = root.substr(0, root.size() - 1);  // "C:" or "\\server\share"
    for (const std::string &level : levelsOf(rest)) form += "/" + level;
    return form;
}

}  // namespace qvcli
