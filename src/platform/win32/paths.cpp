// Path classes on Windows: a drive-letter path ("X:...", whatever X is) or a UNC path ("\\...")
// is local; rename and remove take drive-letter paths only. Neither test reads past the zero.
#include "platform/platform.h"

namespace qv::platform {

bool isLocalPath(const char *path) noexcept {
    if (path[0] == '\0') return false;
    return path[1] == ':' || (path[0] == '\\' && path[1] == '\\');
}

bool isDriveLetterPath(const char *path) noexcept { return path[0] != '\0' && path[1] == ':'; }

}  // namespace qv::platform
