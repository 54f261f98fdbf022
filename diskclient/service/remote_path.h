// Remote paths as the host hands them over: "/", "/hd0", "/hd0/p1/dir/file". They are split into
// names and checked before anything is looked up, so that no path can climb out of a volume.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qzdc {

const size_t kMaxRemotePathLength = 4096;
const size_t kMaxNameLength = 255;

struct RemotePath {
    std::vector<std::string> names;  // never empty names, never "." or ".."
    bool trailingSlash = false;      // "/hd0/p1/dir/" names a directory
};

// False (with the reason) for a null, relative or over-long path, an empty name ("a//b"), "." or
// "..", or a name longer than a file system allows.
bool parseRemotePath(const char *path, RemotePath &out);

// "hd3" with prefix "hd" gives 3. Only the plain decimal form counts ("hd03" does not).
bool parseNumberedName(const std::string &name, const char *prefix, uint32_t &number);

}  // namespace qzdc
