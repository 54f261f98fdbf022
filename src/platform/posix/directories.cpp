// Making one directory level on POSIX.
#include <sys/stat.h>

#include <cerrno>

#include "platform/platform.h"
#include "platform/posix/call_table.h"

namespace qv::platform {

using posix::calls;

// Something that is there already counts only when it is a directory.
MakeDirectory makeDirectory(const char *path) noexcept {
    if ((*calls.mkdir)(path, 0777) == 0) return MakeDirectory::Created;
    if (errno != EEXIST) return MakeDirectory::Failed;
    struct stat st;
    if ((*calls.stat)(path, &st) == 0 && S_ISDIR(st.st_mode)) return MakeDirectory::Exists;
    return MakeDirectory::Failed;
}

}  // namespace qv::platform
