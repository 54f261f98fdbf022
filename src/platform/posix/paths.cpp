// Path classes on POSIX: a local path is an absolute path, and rename and remove take the same.
#include "platform/platform.h"

namespace qv::platform {

bool isLocalPath(const char *path) noexcept { return path[0] == '/'; }

bool isDriveLetterPath(const char *path) noexcept { return path[0] == '/'; }

}  // namespace qv::platform
