// Local directory search on POSIX, with the rules of the Windows find calls: the last component
// of the pattern may hold '*' and '?' (without one it names a single entry), "." and ".." come
// first when the pattern matches them, and each entry is filled into the 320-byte find record.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/platform.h"
#include "platform/posix/call_table.h"
#include "wildcard.h"

namespace qv::platform {

using namespace posix;

namespace {

// Seconds between 1601-01-01 and 1970-01-01, the epochs of the find record and of POSIX.
constexpr std::int64_t kEpochDifference = 11644473600;

QuelvarFileTime fileTime(const struct timespec &t) {
    const std::uint64_t ticks =
        static_cast<std::uint64_t>(t.tv_sec + kEpochDifference) * 10000000u + static_cast<std::uint64_t>(t.tv_nsec) / 100u;
    return QuelvarFileTime{static_cast<std::uint32_t>(ticks), static_cast<std::uint32_t>(ticks >> 32)};
}

void fill(QuelvarFindData &entry, const char *name, const struct stat &st) {
    std::memset(&entry, 0, sizeof entry);
    std::uint32_t attributes = 0;
    if (S_ISDIR(st.st_mode)) attributes |= QUELVAR_ATTRIBUTE_DIRECTORY;
    if ((st.st_mode & S_IWUSR) == 0) attributes |= QUELVAR_ATTRIBUTE_READONLY;
    entry.dwFileAttributes = attributes != 0 ? attributes : QUELVAR_ATTRIBUTE_NORMAL;
    entry.ftCreationTime = fileTime(st.st_ctim);
    entry.ftLastAccessTime = fileTime(st.st_atim);
    entry.ftLastWriteTime = fileTime(st.st_mtim);
    const auto size = static_cast<std::uint64_t>(S_ISDIR(st.st_mode) ? 0 : st.st_size);
    entry.nFileSizeHigh = static_cast<std::uint32_t>(size >> 32);
    entry.nFileSizeLow = static_cast<std::uint32_t>(size);
    std::strncpy(entry.cFileName, name, sizeof entry.cFileName - 1);
}

// One listing: the directory stream, the last component to match, and the two dot entries that
// are handed out before the stream's own.
struct Search {
    Search() = default;
    Search(const Search &) = delete;
    Search &operator=(const Search &) = delete;
    ~Search() { end(); }
    // Nothing more is listed after this.
    void end() {
        if (dir != nullptr) ::closedir(dir);
        dir = nullptr;
        dotsDelivered = 2;
    }
    DIR *dir = nullptr;
    std::string directory;
    std::string pattern;
    int dotsDelivered = 0;  // 0, 1 (".") or 2 ("..")
};

// The next matching entry of the listing, or false at its end.
bool next(Search &search, QuelvarFindData &entry) {
    static const char *const dots[] = {".", ".."};
    while (search.dotsDelivered < 2) {
        const char *dot = dots[search.dotsDelivered++];
        if (!wildcard::matches(search.pattern, dot)) continue;
        // A dot entry that cannot be described ends the listing: passed over, it would put ".."
        // first, where the caller takes it for an ordinary entry.
        struct stat st;
        const std::string path = search.directory + "/" + dot;
        if (osStat(path.c_str(), &st) != 0) {
            search.end();
            return false;
        }
        fill(entry, dot, st);
        return true;
    }
    if (search.dir == nullptr) return false;
    while (const dirent *d = osReaddir(search.dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        if (!wildcard::matches(search.pattern, d->d_name)) continue;
        struct stat st;
        // A link that leads nowhere is listed as itself.
        if (osFstatat(dirfd(search.dir), d->d_name, &st, 0) != 0 &&
            osFstatat(dirfd(search.dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        fill(entry, d->d_name, st);
        return true;
    }
    return false;
}

}  // namespace

FindHandle findFirst(const char *pattern, QuelvarFindData &entry) noexcept {
    try {
        const std::string whole(pattern);
        const std::size_t slash = whole.rfind('/');
        if (slash == std::string::npos) return 0;
        const std::string last = whole.substr(slash + 1);
        const std::string directory = slash == 0 ? "/" : whole.substr(0, slash);

        if (!wildcard::hasWildcard(last)) {
            // The named entry itself; a pattern ending in '/' names nothing.
            struct stat st;
            if (last.empty() || osStat(whole.c_str(), &st) != 0) return 0;
            auto *single = new (std::nothrow) Search;
            if (single == nullptr) return 0;
            single->dotsDelivered = 2;
            fill(entry, last.c_str(), st);
            return reinterpret_cast<FindHandle>(single);
        }

        std::unique_ptr<Search> search(new (std::nothrow) Search);
        if (search == nullptr) return 0;
        search->directory = directory;
        search->pattern = last;
        search->dir = osOpendir(directory.c_str());
        if (search->dir == nullptr || !next(*search, entry)) return 0;
        return reinterpret_cast<FindHandle>(search.release());
    } catch (...) {
        return 0;
    }
}

bool findNext(FindHandle handle, QuelvarFindData &entry) noexcept {
    try {
        return next(*reinterpret_cast<Search *>(handle), entry);  // NOLINT(performance-no-int-to-ptr)
    } catch (...) {
        return false;
    }
}

// The handle is the Search pointer findFirst released, kept as an integer by the platform interface.
void findClose(FindHandle handle) noexcept {
    delete reinterpret_cast<Search *>(handle);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace qv::platform
