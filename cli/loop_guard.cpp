/*
 * Keeps the chain of folders from the start of a walk down to the current one and refuses a folder
 * that is already in it. Local folders are compared by the identity the system gives, recorder
 * folders by a hash over their own entry and their listing. A caller pairs each successful enter
 * with one leave.
 */
#include "loop_guard.h"

#include "paths.h"

namespace qvcli {

// FNV-1a over the bytes of each value.
static void mix(uint64_t &hash, const void *data, size_t size) {
    const unsigned char *at = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ at[i]) * 1099511628211ull;
}

static void mixEntry(uint64_t &hash, const Entry &e) {
    // The size plus one takes in the terminating zero, which marks where the name ends and the
    // next field begins.
    mix(hash, e.name.data(), e.name.size() + 1);
    int kind = int(e.kind);
    mix(hash, &kind, sizeof kind);
    mix(hash, &e.size, sizeof e.size);
    mix(hash, &e.modified, sizeof e.modified);
    mix(hash, &e.permissions, sizeof e.permissions);
}

static uint64_t signatureOf(const Entry &self, const std::vector<Entry> &children) {
    uint64_t hash = 14695981039346656037ull;
    Entry own = self;
    own.name.clear();  // the same folder reached under another name
    mixEntry(hash, own);
    for (const Entry &e : children) mixEntry(hash, e);
    return hash;
}

bool LoopGuard::enter(const std::string &path, const Entry &self, const std::vector<Entry> &children,
                      std::string &above) {
    Folder folder{path, !isNvrPath(path), LocalIdentity(), 0};
    // An empty recorder folder is not compared: two of them may look alike, and it has nothing
    // below it to loop through.
    bool known = folder.local ? localIdentity(path, folder.identity) : !children.empty();
    if (!folder.local && known) folder.signature = signatureOf(self, children);
    if (known)
        for (const Folder &f : path_)
            if (f.local == folder.local &&
                (folder.local ? f.identity == folder.identity : f.signature == folder.signature)) {
                above = f.path;
                return false;
            }
    // A folder that could not be identified is added too, so that leave removes the right one.
    path_.push_back(folder);
    return true;
}

bool isLocalLink(const std::string &path) {
    LocalIdentity identity;
    return !isNvrPath(path) && localIdentity(path, identity) && identity.link;
}

}  // namespace qvcli
