/*
 * Splits a remote path into checked names, and reads the number out of a name such as "hd3". The
 * path parser sets a reason when it refuses; the number parser just returns false.
 */
#include "service/remote_path.h"

#include <algorithm>
#include <cstring>

#include "io/last_error.h"

namespace qzdc {

bool parseRemotePath(const char *path, RemotePath &out) {
    out = RemotePath();
    if (!path) return fail("no path");
    // Stops one byte past the limit, which is enough to tell that the path is too long.
    size_t length = 0;
    while (length <= kMaxRemotePathLength && path[length] != '\0') ++length;
    if (length > kMaxRemotePathLength) return fail("the path is longer than %u bytes", static_cast<unsigned>(kMaxRemotePathLength));
    if (path[0] != '/') return fail("the path does not start with '/'");
    out.names.reserve(static_cast<size_t>(std::count(path + 1, path + length, '/')) + 1);
    size_t at = 1;
    while (at < length) {
        const char *slash = static_cast<const char *>(std::memchr(path + at, '/', length - at));
        size_t end = slash ? static_cast<size_t>(slash - path) : length;
        const size_t size = end - at;
        if (size == 0) return fail("the path has an empty name");
        if ((size == 1 && path[at] == '.') || (size == 2 && path[at] == '.' && path[at + 1] == '.'))
            return fail("the path may not hold \".\" or \"..\"");
        if (size > kMaxNameLength) return fail("a name of the path is longer than %u bytes", static_cast<unsigned>(kMaxNameLength));
        out.names.emplace_back(path + at, size);
        // For "/hd0/" the slash is at 4 and the length is 5, so the flag is set and the loop ends
        // before it meets an empty name.
        if (end + 1 == length) out.trailingSlash = true;
        at = end + 1;
    }
    return true;
}

bool parseNumberedName(const std::string &name, const char *prefix, uint32_t &number) {
    size_t prefixLength = std::strlen(prefix);
    // At most nine digits, so the value stays within 999999999 and cannot overflow 32 bits.
    if (name.compare(0, prefixLength, prefix) != 0 || name.size() == prefixLength || name.size() > prefixLength + 9)
        return false;
    uint32_t value = 0;
    for (size_t i = prefixLength; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return false;
        value = value * 10 + static_cast<uint32_t>(name[i] - '0');
    }
    // A lone "0" still passes.
    if (name[prefixLength] == '0' && name.size() > prefixLength + 1) return false;
    number = value;
    return true;
}

}  // namespace qzdc
