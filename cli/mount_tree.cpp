/*
 * Turns paths of the mount into module paths and answers stat, list and open for them by walking
 * from the root entry down, one level at a time. At each level a cached listing is asked first,
 * then a cached single lookup, then the disk-client. start must succeed before the other calls,
 * and before other threads join in, because it fills the root entry where each walk ends without
 * taking the lock. The mutex covers the caches alone and is not held during disk-client calls.
 * Failures are reported but not cached, so the next request tries again.
 */
#include "mount_tree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "paths.h"
#include "qzhdc.h"
#include "system.h"

namespace qvcli {

namespace {

// Up to this size (about 1,500 entries of 4 KiB blocks) a folder is listed whole to look up a
// name in it, and the listing answers every later lookup there. In a larger one a name is
// looked up alone, which the disk-client answers from the folder's index.
const uint64_t kSmallDirectoryBytes = uint64_t(64) << 10;

// Names of up to 15 characters are counted as lying inside the string object, which sizeof(Entry)
// already covers. A longer name adds its heap block: a capacity of 30 adds 31 bytes, with the
// terminator.
size_t costOf(const Entry &e) { return sizeof(Entry) + (e.name.capacity() > 15 ? e.name.capacity() + 1 : 0); }

// The names after "QZNVR://": the disk, the volume, then the levels inside the volume.
std::vector<std::string> levelsOf(const std::string &path) {
    std::vector<std::string> levels;
    size_t at = QUELVAR_NVR_PREFIX_LENGTH;
    while (at < path.size()) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at) levels.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    return levels;
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 0 give 4294967296.
uint64_t joinHalves(uint32_t low, uint32_t high) { return (uint64_t(high) << 32) | low; }

// what, and the disk-client's reason when it gives one.
std::string withReason(const std::string &what) {
    std::string reason = diskClientErrorText();
    return reason.empty() ? what : what + ": " + reason;
}

}  // namespace

// The binary search relies on the entries being sorted by the same string comparison. lower_bound
// stops at the first name that is not smaller, so equality is still to be tested. The result
// points into the listing and is valid only while the caller keeps that listing alive.
const Entry *Listing::find(const std::string &name) const {
    auto at = std::lower_bound(entries.begin(), entries.end(), name,
                               [](const Entry &e, const std::string &n) { return e.name < n; });
    return at != entries.end() && at->name == name ? &*at : nullptr;
}

// Three quarters of the bound go to listings and one quarter to single lookups. Dividing first
// keeps the product from overflowing and rounds down: 10 bytes become 6 and 2, never more than the
// total.
MountTree::MountTree(std::string source, bool audioVideo, size_t cacheBytes)
    : source_(std::move(source)),
      audioVideo_(audioVideo),
      mountTime_(int64_t(std::time(nullptr))),
      listings_(cacheBytes / 4 * 3),
      lookups_(cacheBytes / 4) {}

std::string MountTree::modulePathOf(const std::string &path) const {
    if (path.empty() || path == "/") return source_;
    if (source_.back() == '/') return source_ + path.substr(1);
    return source_ + path;
}

void MountTree::report(const std::string &path, const std::string &what, const std::string &reason) const {
    std::fprintf(stderr, "quelvar mount: %s: %s%s%s\n", path.c_str(), what.c_str(), reason.empty() ? "" : ": ",
                 reason.c_str());
}

void MountTree::reportReadFailure(const std::string &path, uint64_t offset) const {
    report(modulePathOf(path), "read failed at byte " + std::to_string(offset), diskClientErrorText());
}

// Whether the recorder, and the disk and volume that path lies on, still answer, through the
// drive calls (which open the disk afresh: a disk image that was removed or a disk that was
// unplugged no longer opens). bytes gets the size of the deepest of them, why the reason of a no.
bool MountTree::recorderAnswers(const std::string &path, uint64_t *bytes, std::string &why) {
    std::vector<std::string> levels = levelsOf(path);
    DiskDescriptor header;
    uint32_t count = 0;
    std::vector<QuelvarDriveRecord> drives;
    // The first call asks for the count alone, the second fills an array of that size. If the
    // second fails, count drops to 0 so that both failures end in the same message below.
    if (Quelvar_GetPhysicalDrive(&header, nullptr, &count) == 0 && count > 0) {
        drives.resize(count);
        if (Quelvar_GetPhysicalDrive(nullptr, drives.data(), &count) != 0) count = 0;
    }
    if (count == 0) {
        why = withReason("no disk seen by the disk-client");
        return false;
    }
    uint64_t total = 0, diskBytes = 0;
    const QuelvarDriveRecord *disk = nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        NvrDiskEntry entry;
        // The payload is copied into a local record rather than read through a cast pointer, which
        // would depend on its alignment.
        std::memcpy(&entry, drives[i].payload, sizeof entry);
        total += joinHalves(entry.sizeLow, entry.sizeHigh);
        // The name may fill its field without a terminator, so its length is bounded by the field
        // size.
        if (!levels.empty() && std::string(entry.name, strnlen(entry.name, sizeof entry.name)) == levels[0]) {
            disk = &drives[i];
            diskBytes = joinHalves(entry.sizeLow, entry.sizeHigh);
        }
    }
    // A path with no levels stands for the whole recorder, whose size is the sum over its disks.
    if (levels.empty()) {
        if (bytes) *bytes = total;
        return true;
    }
    if (!disk) {
        why = "there is no disk " + levels[0];
        return false;
    }
    IOHandle *drive = Quelvar_OpenPhysicalDrive(&disk->head);
    if (!drive) {
        why = withReason("cannot open the disk " + levels[0]);
        return false;
    }
    std::vector<QuelvarVolumeRecord> volumes(QUELVAR_MAX_VOLUMES);
    uint32_t volumeCount = 0;
    bool listed = Quelvar_GetLogicVolume(drive, nullptr, volumes.data(), &volumeCount) == 0;
    // The reason is fetched before the handle is closed, so closing cannot change the text, and
    // the handle is closed on success and failure alike.
    if (!listed) why = withReason("cannot read the volumes of " + levels[0]);
    Quelvar_CloseHandle(drive);
    if (!listed) return false;
    if (levels.size() == 1) {
        if (bytes) *bytes = diskBytes;
        return true;
    }
    // The count comes from the disk-client, so the loop is also bounded by the size of the array.
    // Levels below the volume are not examined here: for "d1/p2/a" only d1 and p2 are checked.
    for (uint32_t i = 0; i < volumeCount && i < QUELVAR_MAX_VOLUMES; ++i) {
        NvrVolumeEntry volume;
        std::memcpy(&volume, volumes[i].payload, sizeof volume);
        // A volume's level name is "p" and its number, so number 3 answers to "p3".
        if ("p" + std::to_string(volume.number) != levels[1]) continue;
        if (bytes) *bytes = joinHalves(volume.sizeLow, volume.sizeHigh);
        return true;
    }
    why = levels[0] + " has no volume " + levels[1];
    return false;
}

TreeStatus MountTree::start(std::string &why) {
    std::vector<std::string> levels = levelsOf(source_);
    root_ = Entry();
    root_.name = baseName(source_);
    root_.kind = levels.size() == 1 ? EntryKind::Disk : levels.size() == 2 ? EntryKind::Volume : EntryKind::Directory;
    // This also sets the size that space() returns. For a folder inside a volume that is the size
    // of the volume, not of the folder.
    if (!recorderAnswers(source_, &space_.bytes, why)) return TreeStatus::Failed;
    if (levels.size() > 2) {
        // A folder inside a volume: its entry comes from the folders above it.
        std::string at = std::string(QUELVAR_NVR_PREFIX) + levels[0] + "/" + levels[1];
        Entry above = root_;
        // The walk starts at the volume, not at the source. Its kind matters: lookupIn lists
        // anything that is not a plain directory whole, whatever size its entry carries.
        above.kind = EntryKind::Volume;
        for (size_t i = 2; i < levels.size(); ++i) {
            Entry next;
            TreeStatus status = lookupIn(at, above, levels[i], next);
            if (status == TreeStatus::Ok && !next.listable()) status = TreeStatus::NotDirectory;
            if (status != TreeStatus::Ok) {
                why = status == TreeStatus::NotFound       ? "not found"
                      : status == TreeStatus::NotDirectory ? "not a directory"
                                                           : "cannot read the recorder";
                return status;
            }
            // Path and entry move down together, because lookupIn joins the next name to one and
            // chooses its method by the other. For d1/p2/a/b the loop looks up a in the volume,
            // then b in a, and b's entry becomes the root.
            at = join(at, levels[i]);
            above = next;
        }
        root_ = above;
    }
    std::shared_ptr<const Listing> listing;
    // Listing the source once shows that it can be read before the mount goes ahead, and leaves
    // the result for the first requests.
    if (listModule(source_, listing) != TreeStatus::Ok) {
        why = "cannot list it";
        return TreeStatus::Failed;
    }
    return TreeStatus::Ok;
}

// After a lookup that found nothing, or a listing that found no entry: the name is absent (the
// folder empty) only while the recorder answers for the disk and volume it lies on.
TreeStatus MountTree::absent(const std::string &path) {
    std::string why;
    if (recorderAnswers(path, nullptr, why)) return TreeStatus::NotFound;
    report(path, "cannot read", why);
    return TreeStatus::Failed;
}

// The cost is summed before the lock is taken, to keep the locked part short. kept, when given,
// receives its own reference, so the caller's listing outlives an eviction from the cache.
void MountTree::keepListing(const std::string &dir, std::vector<Entry> entries, std::shared_ptr<const Listing> *kept) {
    auto listing = std::make_shared<Listing>();
    listing->entries = std::move(entries);
    size_t cost = sizeof(Listing);
    for (const Entry &e : listing->entries) cost += costOf(e);
    std::lock_guard<std::mutex> lock(mutex_);
    listings_.put(dir, listing, cost);
    if (kept) *kept = std::move(listing);
}

// A null entry records that the name is absent, which lets lookupIn answer NotFound later without
// asking the disk-client.
void MountTree::keepLookup(const std::string &path, const Entry *entry) {
    auto lookup = std::make_shared<Lookup>();
    lookup->found = entry != nullptr;
    if (entry) lookup->entry = *entry;
    std::lock_guard<std::mutex> lock(mutex_);
    lookups_.put(path, lookup, sizeof(Lookup) + (entry ? costOf(*entry) : 0));
}

TreeStatus MountTree::listModule(const std::string &dir, std::shared_ptr<const Listing> &listing) {
    {
        // The lock ends with this block, so two threads that miss together may both read the
        // folder; each then stores a listing of its own.
        std::lock_guard<std::mutex> lock(mutex_);
        listing = listings_.find(dir);
        if (listing) return TreeStatus::Ok;
    }
    std::vector<Entry> entries;
    std::string why;
    if (!listDirectory(dir, entries, why)) {
        report(dir, "cannot read", why);
        return TreeStatus::Failed;
    }
    // A disk-client without reasons gives no entries when it cannot read the folder either.
    if (entries.empty() && absent(dir) != TreeStatus::NotFound) return TreeStatus::Failed;
    // An empty folder gets here only once absent has confirmed it, so a failed read is not
    // remembered as an empty folder.
    keepListing(dir, std::move(entries), &listing);
    return TreeStatus::Ok;
}

TreeStatus MountTree::lookupIn(const std::string &dir, const Entry &dirEntry, const std::string &name, Entry &entry) {
    std::string path = join(dir, name);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (std::shared_ptr<const Listing> listing = listings_.find(dir)) {
            const Entry *e = listing->find(name);
            // A listing is complete, so a name missing from it is settled here and the lookup
            // cache need not be asked.
            if (!e) return TreeStatus::NotFound;
            entry = *e;
            return TreeStatus::Ok;
        }
        if (std::shared_ptr<const Lookup> lookup = lookups_.find(path)) {
            if (!lookup->found) return TreeStatus::NotFound;
            entry = lookup->entry;
            return TreeStatus::Ok;
        }
    }
    // A folder of exactly 65536 bytes is still listed whole; from 65537 on, the name is looked up
    // alone.
    if (dirEntry.kind != EntryKind::Directory || dirEntry.size <= kSmallDirectoryBytes) {
        std::shared_ptr<const Listing> listing;
        TreeStatus status = listModule(dir, listing);
        if (status != TreeStatus::Ok) return status;
        const Entry *e = listing->find(name);
        if (!e) return TreeStatus::NotFound;
        entry = *e;
        return TreeStatus::Ok;
    }
    // Alone: the disk-client finds a file through the folder's index, a folder with its content.
    Resolved resolved;
    std::string why;
    if (resolve(path, resolved, why) && fillTime(path, resolved.entry, why)) {
        // When resolving a folder brought its children along, they are stored too, so listing it
        // next needs no second read.
        if (resolved.listed) keepListing(path, std::move(resolved.children), nullptr);
        entry = resolved.entry;
        keepLookup(path, &entry);
        return TreeStatus::Ok;
    }
    // The exact text decides: only "not found" leads to the check for absence, and any other
    // reason counts as a read failure.
    if (why != "not found") {
        report(path, "cannot read", why);
        return TreeStatus::Failed;
    }
    TreeStatus status = absent(path);
    // Only confirmed absence is cached. A failure stored here would hide the name even after the
    // recorder answers again.
    if (status == TreeStatus::NotFound) keepLookup(path, nullptr);
    return status;
}

// Recurses to the parent until the path equals the source, then resolves the names on the way
// back. Since each parent must be listable, a path that goes on below a file gives NotDirectory
// rather than NotFound.
TreeStatus MountTree::statModule(const std::string &path, Entry &entry) {
    if (path == source_) {
        entry = root_;
        return TreeStatus::Ok;
    }
    std::string dir = parentOf(path);
    Entry dirEntry;
    TreeStatus status = statModule(dir, dirEntry);
    if (status != TreeStatus::Ok) return status;
    if (!dirEntry.listable()) return TreeStatus::NotDirectory;
    return lookupIn(dir, dirEntry, baseName(path), entry);
}

TreeStatus MountTree::stat(const std::string &path, Entry &entry) { return statModule(modulePathOf(path), entry); }

TreeStatus MountTree::list(const std::string &path, std::shared_ptr<const Listing> &listing) {
    std::string dir = modulePathOf(path);
    Entry self;
    TreeStatus status = statModule(dir, self);
    if (status != TreeStatus::Ok) return status;
    if (!self.listable()) return TreeStatus::NotDirectory;
    return listModule(dir, listing);
}

TreeStatus MountTree::open(const std::string &path, std::unique_ptr<MountedFile> &file) {
    std::string modulePath = modulePathOf(path);
    Entry self;
    TreeStatus status = statModule(modulePath, self);
    if (status != TreeStatus::Ok) return status;
    // Directories are sorted out before the test for a file, so they get their own status and
    // NotFile is left for links and other kinds. file is set only on success.
    if (self.listable()) return TreeStatus::IsDirectory;
    if (self.kind != EntryKind::File) return TreeStatus::NotFile;
    IOHandle *handle = Quelvar_OpenFile(modulePath.c_str(), uint32_t(modulePath.size()),
                                        audioVideo_ ? QUELVAR_NVR_AV : QUELVAR_NVR_PLAIN);
    if (!handle) {
        report(modulePath, "cannot open", diskClientErrorText());
        return TreeStatus::Failed;
    }
    file.reset(new MountedFile(handle));
    return TreeStatus::Ok;
}

}  // namespace qvcli
