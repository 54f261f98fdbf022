/*
 * Turns a path typed by the user into the one form the module takes, and answers questions about
 * paths in that form. modulePath sorts a path by its prefix: recorder paths are normalized here,
 * while local ones are made absolute, split into root and levels by the platform's functions,
 * folded and put together again. The name functions further down, such as baseName and parentOf,
 * expect that normal form, since they look for a single kind of separator.
 */
#include "paths.h"

#include <cctype>
#include <vector>

#include "paths_platform.h"
#include "quelvar.h"
#include "system.h"

namespace qvcli {

static const std::string kNvrRoot = QUELVAR_NVR_PREFIX;

// A path shorter than the prefix compares unequal, so it needs no length check of its own. The
// match is case-sensitive.
bool isNvrPath(const std::string &path) { return path.compare(0, kNvrRoot.size(), kNvrRoot) == 0; }

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::vector<std::string> levelsOf(const std::string &rest) {
    std::vector<std::string> levels;
    size_t start = 0;
    // start ends one past the size, so the last level is taken even without a separator after it.
    // For "a/../b" the passes see "a", ".." and "b" and leave just "b". A ".." with no level left
    // to drop is ignored, so a path cannot climb above its root.
    while (start <= rest.size()) {
        size_t end = start;
        while (end < rest.size() && !isSeparator(rest[end])) ++end;
        std::string level = rest.substr(start, end - start);
        if (level == "..") {
            if (!levels.empty()) levels.pop_back();
        } else if (!level.empty() && level != ".") {
            levels.push_back(level);
        }
        start = end + 1;
    }
    return levels;
}

static std::string assemble(const std::string &root, const std::vector<std::string> &levels) {
    std::string path = root;
    // The root already ends in a separator, so one goes only between levels; with no levels the
    // root stands alone.
    for (size_t i = 0; i < levels.size(); ++i) {
        if (i > 0) path += kLocalSeparator;
        path += levels[i];
    }
    return path;
}

static std::string absoluteLocal(const std::string &userPath) {
    std::string root, rest;
    if (splitLocalRoot(userPath, root, rest)) return userPath;
    std::string cwd = currentDirectory();
    if (cwd.empty()) return "";
    return againstFolder(cwd, userPath);
}

// The levels of a recorder path. Repeated and trailing slashes name nothing; "." and ".." fold
// as they do locally, but never above the volume: the disk and volume levels are fixed once the
// path reaches inside a volume, and ".." at a volume's root (or above) stays where it is.
static std::string normalNvrPath(const std::string &path) {
    std::vector<std::string> levels;
    size_t start = kNvrRoot.size();
    while (start <= path.size()) {
        // Only '/' separates here; a backslash stays part of a level's name.
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string level = path.substr(start, end - start);
        if (level == "..") {
            if (levels.size() > 2) levels.pop_back();
        } else if (!level.empty() && level != ".") {
            levels.push_back(level);
        }
        start = end + 1;
    }
    std::string normal = kNvrRoot;
    for (size_t i = 0; i < levels.size(); ++i) normal += (i ? "/" : "") + levels[i];
    return normal;
}

static bool startsWithAnyCase(const std::string &text, const std::string &prefix) {
    if (text.size() < prefix.size()) return false;
    // tolower is defined for the values of an unsigned char, and a plain char may be negative,
    // hence the casts.
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

std::string pathProblem(const std::string &userPath) {
    if (userPath.empty()) return "an empty path";
    if (!isNvrPath(userPath) && startsWithAnyCase(userPath, kNvrRoot))
        return "not a valid path (recorder paths begin with " + kNvrRoot + " in capitals)";
    return "not a valid path";
}

std::string modulePath(const std::string &userPath) {
    if (userPath.empty()) return "";
    if (isNvrPath(userPath)) return normalNvrPath(userPath);
    // Without this test a prefix in the wrong case would be resolved as a relative name under the
    // current folder. pathProblem gives the hint for it.
    if (startsWithAnyCase(userPath, kNvrRoot)) return "";
    std::string absolute = absoluteLocal(userPath);
    std::string root, rest;
    if (absolute.empty() || !splitLocalRoot(absolute, root, rest)) return "";
    return finishedLocal(assemble(root, levelsOf(rest)));
}

size_t nvrDepth(const std::string &path) {
    if (path.size() <= kNvrRoot.size()) return 0;
    size_t depth = 1;
    for (size_t i = kNvrRoot.size(); i < path.size(); ++i) depth += path[i] == '/';
    return depth;
}

bool isLocalPath(const std::string &path) {
    if (isNvrPath(path)) return false;
    std::string root, rest;
    return splitLocalRoot(path, root, rest);
}

bool isRoot(const std::string &path) {
    if (isNvrPath(path)) return path == kNvrRoot;
    std::string root, rest;
    // Levels are folded before the test, so "/." is a root as well.
    return splitLocalRoot(path, root, rest) && levelsOf(rest).empty();
}

static char separatorOf(const std::string &path) { return isNvrPath(path) ? '/' : kLocalSeparator; }

std::string join(const std::string &dir, const std::string &name) {
    if (!dir.empty() && dir.back() == separatorOf(dir)) return dir + name;
    return dir + separatorOf(dir) + name;
}

static size_t lastSeparator(const std::string &path) {
    size_t floor = isNvrPath(path) ? kNvrRoot.size() - 1 : 0;
    size_t at = path.find_last_of(separatorOf(path));
    return (at == std::string::npos || at < floor) ? floor : at;
}

std::string baseName(const std::string &path) {
    if (isRoot(path)) return "";
    return path.substr(lastSeparator(path) + 1);
}

std::string parentOf(const std::string &path) {
    if (isRoot(path)) return path;
    size_t at = lastSeparator(path);
    std::string parent = path.substr(0, at);
    // A root keeps its separator: for "/a" the text before the slash is empty, but "/" is a root
    // and is answered. For "/a/b", "/a/" is no root, so the answer is "/a".
    std::string withSeparator = path.substr(0, at + 1);
    return isRoot(withSeparator) ? withSeparator : parent;
}

bool hasWildcard(const std::string &path) {
    return baseName(path).find_first_of("*?") != std::string::npos;
}

std::string listPattern(const std::string &dir) { return join(dir, "*"); }

}  // namespace qvcli
