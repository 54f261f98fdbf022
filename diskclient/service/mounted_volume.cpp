#include "service/mounted_volume.h"

#include <mutex>
#include <string>
#include <vector>

#include "io/last_error.h"

namespace qzdc {

namespace {

// A few volumes: a host reads from one or two recorder disks at a time.
constexpr size_t kKeptVolumes = 4;

bool sameOptions(const MountOptions &a, const MountOptions &b) {
    return a.replayJournal == b.replayJournal && a.verifyChecksums == b.verifyChecksums;
}

// The volumes that no call is using, the one used last first. A volume in use is not here, so a
// second user of the same volume at the same time mounts its own.
class IdleVolumes {
public:
    std::unique_ptr<MountedVolume> take(const std::string &source, uint32_t number, const MountOptions &options) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = volumes_.begin(); it != volumes_.end(); ++it) {
            const MountedVolume &volume = **it;
            if (volume.disk->source == source && volume.number == number && sameOptions(volume.options, options)) {
                std::unique_ptr<MountedVolume> taken = std::move(*it);
                volumes_.erase(it);
                return taken;
            }
        }
        return nullptr;
    }

    void keep(std::unique_ptr<MountedVolume> volume) {
        std::unique_ptr<MountedVolume> dropped;  // unmounted after the lock is released
        std::lock_guard<std::mutex> lock(mutex_);
        volumes_.insert(volumes_.begin(), std::move(volume));
        if (volumes_.size() > kKeptVolumes) {
            dropped = std::move(volumes_.back());
            volumes_.pop_back();
        }
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<MountedVolume>> volumes_;
};

// Made at load time and never destroyed, so that a call during the process's exit still finds it.
IdleVolumes &idleVolumes = *new IdleVolumes;

MountOptions optionsFromSettings() {
    MountOptions options;
    options.replayJournal = environmentValue(kJournalVariable) != "ignore";
    options.verifyChecksums = environmentValue(kChecksumsVariable) != "ignore";
    return options;
}

// The call goes on and may succeed: its text then tells why the volume reads as it stands.
VolumeLease withNotice(std::unique_ptr<MountedVolume> volume, uint32_t index) {
    if (!volume->fs.notice().empty()) fail("hd%u/p%u: %s", index, volume->number, volume->fs.notice().c_str());
    return VolumeLease(volume.release());
}

}  // namespace

void ReturnVolume::operator()(MountedVolume *volume) const {
    std::unique_ptr<MountedVolume> owned(volume);
    // Whether the source is still the same is asked when the volume is taken again, not here: one
    // stat a call.
    if (owned->disk->file->keepable()) idleVolumes.keep(std::move(owned));
}

VolumeLease mountVolume(uint32_t index, uint32_t number) {
    std::vector<std::string> disks = configuredDisks(size_t(index) + 1);
    if (index >= disks.size()) return failWith(nullptr, "there is no disk hd%u", index);
    MountOptions options = optionsFromSettings();
    std::unique_ptr<MountedVolume> kept = idleVolumes.take(disks[index], number, options);
    if (kept && kept->disk->file->unchangedSinceOpen()) {
        kept->disk->index = index;
        return withNotice(std::move(kept), index);
    }
    kept.reset();

    auto volume = std::make_unique<MountedVolume>();
    volume->number = number;
    volume->options = options;
    volume->disk = openDisk(index, disks);
    if (!volume->disk) return nullptr;
    if (!volume->disk->tableOk) return failWith(nullptr, "hd%u: %s", index, std::string(lastErrorText()).c_str());
    const Partition *p = findPartition(*volume->disk, number);
    if (!p) return failWith(nullptr, "hd%u has no volume p%u", index, number);
    volume->window = std::make_unique<WindowSource>(*volume->disk->file, p->offset, p->size);
    // A volume cut short by the disk's end is served over the bytes there are; one that starts
    // past the end has nothing to serve.
    if (volume->window->present() == 0) {
        const double mib = 1024.0 * 1024.0;
        return failWith(nullptr, "hd%u/p%u lies outside the disk: the disk ends at %.1f MiB, its partition table puts it at "
                        "%.1f to %.1f MiB", index, number, double(volume->disk->file->size()) / mib,
                        double(p->offset) / mib, double(p->offset + p->size) / mib);
    }
    if (!volume->fs.mount(*volume->window, options))
        return failWith(nullptr, "hd%u/p%u: %s", index, number, std::string(lastErrorText()).c_str());
    return withNotice(std::move(volume), index);
}

}  // namespace qzdc
