// The classes of a path. The NVR prefix is tested first, byte by byte and case-sensitively;
// no test reads past the path's terminating zero.
#pragma once

#include "platform/platform.h"

namespace qv {

inline bool isNvrPath(const char *path) noexcept {
    const char *prefix = QUELVAR_NVR_PREFIX;
    for (int i = 0; i < QUELVAR_NVR_PREFIX_LENGTH; ++i)
        if (path[i] != prefix[i]) return false;  // stops at the path's zero, which never matches
    return true;
}

// The local forms are the platform's (platform/<os>/paths.cpp).
inline bool isLocalPath(const char *path) noexcept { return platform::isLocalPath(path); }
// The narrower local form that rename and remove take.
inline bool isDriveLetterPath(const char *path) noexcept { return platform::isDriveLetterPath(path); }

// At least n characters before the terminating zero.
inline bool hasAtLeast(const char *path, int n) noexcept {
    for (int i = 0; i < n; ++i)
        if (path[i] == '\0') return false;
    return true;
}

}  // namespace qv
