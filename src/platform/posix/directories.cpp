// Making one directory level on POSIX.
#include <sys/stat.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/call_table.h"

namespace qv::platform {

using namespace posix;

// Something that is there already counts only when it is a directory.
MakeDirectory makeDirectory(const char *path) noexcept {
    if (osMkdir(path, 0777) == 0) return MakeDirectory::Created;
    if (errno != EEXIST) return MakeDirectory::Failed;
    struct stat st;
    if (osStat(path, &st) == 0 && S_ISDIR(st.st_mode)) return MakeDirectory::Exists;
    return MakeDirectory::Failed;
}

}  // namespace qv::platform
