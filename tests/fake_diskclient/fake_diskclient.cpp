// The programmable disk-client library of the tests: records every call, answers as programmed.
#include "fake_diskclient.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace {

// All that the double remembers and answers with, guarded by one lock. What it reports is
// programmed apart from what it holds, so a test can make the counts disagree with the data.
struct State {
    std::mutex lock;
    // Holds the first FAKE_MAX_RECORDED_CALLS calls only; the two counters below go on past that.
    std::vector<FakeCall> calls;
    uint32_t callCount = 0;
    uint32_t callCountOf[FAKE_ENTRY_COUNT] = {};
    // The answer given whenever nothing is queued for the entry; 0 until programmed.
    int64_t standing[FAKE_ENTRY_COUNT] = {};
    // Answers used once each, in order, before the standing one.
    std::deque<int64_t> queued[FAKE_ENTRY_COUNT];
    uint32_t nextFreshHandle = 0;             // 0: fresh handles off
    std::map<uint32_t, std::string> openedBy;  // fresh handle -> the remote path that opened it
    std::vector<NvrDiskEntry> disks;
    // Given as the count when the caller passes no array; the next field is given when it passes
    // one.
    uint32_t diskCountAnswer = 0;
    uint32_t diskFillReport = 0;
    std::vector<NvrVolumeEntry> volumes;
    uint32_t volumeReport = 0;
    // The links of the entries point into this vector, so it must not grow or move while a caller
    // still follows them.
    std::vector<NvrFindEntry> chain;
};

// Made on first use, so a call during the start of the program still finds it built.
State &state() {
    static State s;
    return s;
}

using Guard = std::lock_guard<std::mutex>;

// Records one call (the lock held) and gives its answer.
int64_t answer(State &s, const FakeCall &call) {
    ++s.callCount;
    ++s.callCountOf[call.entry];
    if (s.calls.size() < FAKE_MAX_RECORDED_CALLS) s.calls.push_back(call);
    // With 5 and 6 queued and 9 standing, successive calls answer 5, 6, 9, 9.
    std::deque<int64_t> &queue = s.queued[call.entry];
    if (queue.empty()) return s.standing[call.entry];
    const int64_t value = queue.front();
    queue.pop_front();
    return value;
}

FakeCall callOf(uint32_t entry) {
    FakeCall call;
    // Clearing the whole record leaves the fields that a call does not use at zero and its path
    // terminated.
    std::memset(&call, 0, sizeof call);
    call.entry = entry;
    return call;
}

void notePath(FakeCall &call, const char *path) {
    // The pointer is kept for comparison, while the text is copied because the caller's string may
    // be gone when the test looks.
    call.pointer = path;
    if (path == nullptr) return;
    call.hasPath = 1;
    // Copies one byte less than the limit, so the zero from callOf still ends a path that is cut.
    std::strncpy(call.path, path, FAKE_MAX_PATH - 1);
}

void noteCount(FakeCall &call, const uint32_t *count) {
    call.count = count;
    if (count == nullptr) return;
    call.hasCount = 1;
    // Taken before the entry writes its answer to the same variable.
    call.countIn = *count;
}

// An open by remote path: a fresh handle when they are on, else the programmed answer.
uint32_t openByPath(uint32_t entry, const char *path) {
    State &s = state();
    Guard guard(s.lock);
    FakeCall call = callOf(entry);
    notePath(call, path);
    // Has to be asked before answer(), which takes the value off the queue.
    const bool queued = !s.queued[entry].empty();
    const int64_t value = answer(s, call);
    // A queued answer wins over fresh handles: queuing 0 makes one open return 0 while the opens
    // after it go on numbering, and no number is used up for it.
    if (queued || s.nextFreshHandle == 0) return static_cast<uint32_t>(value);
    const uint32_t handle = s.nextFreshHandle++;
    s.openedBy[handle] = path != nullptr ? path : "";
    return handle;
}

// A call that carries a handle and nothing else the double looks at.
int64_t onHandle(uint32_t entry, uint32_t handle) {
    State &s = state();
    Guard guard(s.lock);
    FakeCall call = callOf(entry);
    call.handle = handle;
    return answer(s, call);
}

}  // namespace

extern "C" {

uint32_t QZHDC_CALL QZHDC_GetHardDiskList(NvrDiskEntry *array, uint32_t *count) {
    State &s = state();
    Guard guard(s.lock);
    FakeCall call = callOf(FAKE_ENTRY_GetHardDiskList);
    call.pointer = array;
    noteCount(call, count);
    const int64_t value = answer(s, call);
    if (count == nullptr) return static_cast<uint32_t>(value);
    if (array == nullptr) {
        *count = s.diskCountAnswer;
    } else {
        // The incoming count is the room in the caller's array: with room for 4 and 6 disks held,
        // 4 are copied. The count written back is the programmed one, whatever was copied.
        const std::size_t filled = std::min<std::size_t>(*count, s.disks.size());
        std::copy(s.disks.begin(), s.disks.begin() + static_cast<std::ptrdiff_t>(filled), array);
        *count = s.diskFillReport;
    }
    return static_cast<uint32_t>(value);
}

uint32_t QZHDC_CALL QZHDC_OpenHardDisk(const NvrDiskEntry *disk) {
    State &s = state();
    Guard guard(s.lock);
    FakeCall call = callOf(FAKE_ENTRY_OpenHardDisk);
    call.pointer = disk;
    // Keeps the bytes of the disk entry, so a test can check what was passed after the caller's
    // copy is gone.
    if (disk != nullptr) std::memcpy(call.record, disk, sizeof call.record);
    const bool queued = !s.queued[FAKE_ENTRY_OpenHardDisk].empty();
    const int64_t value = answer(s, call);
    if (queued || s.nextFreshHandle == 0) return static_cast<uint32_t>(value);
    // Goes on with the same numbering as the opens by path, but notes no path, so reads on this
    // handle use the pattern made from the handle.
    return s.nextFreshHandle++;
}

uint32_t QZHDC_CALL QZHDC_OpenHardDiskByRName(const char *remotePath) {
    return openByPath(FAKE_ENTRY_OpenHardDiskByRName, remotePath);
}

uint32_t QZHDC_CALL QZHDC_OpenHardDiskByDir(const char *remotePath) {
    return openByPath(FAKE_ENTRY_OpenHardDiskByDir, remotePath);
}

uint32_t QZHDC_CALL QZHDC_GetDriverList(uint32_t disk, NvrVolumeEntry *area, uint32_t *count) {
    State &s = state();
    Guard guard(s.lock);
    FakeCall call = callOf(FAKE_ENTRY_GetDriverList);
    call.handle = disk;
    call.pointer = area;
    noteCount(call, count);
    const int64_t value = answer(s, call);
    if (area != nullptr) {
        // The incoming count is recorded but does not limit the copy, so the area must have room
        // for QUELVAR_MAX_VOLUMES entries or at least for those held.
        const std::size_t filled = std::min<std::size_t>(QUELVAR_MAX_VOLUMES, s.volumes.size());
        std::copy(s.volumes.begin(), s.volumes.begin() + static_cast<std::ptrdiff_t>(filled), area);
    }
    if (count != nullptr) *count = s.volumeReport;
    return static_cast<uint32_t>(value);
}

// Only records and answers: neither the area nor the count is written.
uint32_t QZHDC_CALL QZHDC_GetDriverListByRName(const char *remotePath, NvrVolumeEntry *, uint32_t *count) {
    State &s = state();
    Guard guard(s.lock);
    FakeCall call = callOf(FAKE_ENTRY_GetDriverListByRName);
    notePath(call, remotePath);
    noteCount(call, count);
    return static_cast<uint32_t>(answer(s, call));
}

uint32_t QZHDC_CALL QZHDC_OpenFindFileByRName(const char *remotePath) {
    return openByPath(FAKE_ENTRY_OpenFindFileByRName, remotePath);
}

uint32_t QZHDC_CALL QZHDC_GetFindFile(uint32_t search, NvrFindEntry *first) {
    State &s = state();
    Guard guard(s.lock);
    FakeCall call = callOf(FAKE_ENTRY_GetFindFile);
    call.handle = search;
    call.pointer = first;
    const int64_t value = answer(s, call);
    // The caller gets a copy of the first entry, but its link leads into the double's own chain.
    // Any answer other than 0, or an empty chain, leaves the caller's entry untouched.
    if (value == 0 && first != nullptr && !s.chain.empty()) *first = s.chain.front();
    return static_cast<uint32_t>(value);
}

uint32_t QZHDC_CALL QZHDC_OpenFileByRName(const char *remotePath) {
    return openByPath(FAKE_ENTRY_OpenFileByRName, remotePath);
}

uint32_t QZHDC_CALL QZHDC_OpenAVFileByRName(const char *remotePath) {
    return openByPath(FAKE_ENTRY_OpenAVFileByRName, remotePath);
}

int32_t QZHDC_CALL QZHDC_ReadFile(uint32_t file, void *buffer, uint32_t size) {
    State &s = state();
    Guard guard(s.lock);
    FakeCall call = callOf(FAKE_ENTRY_ReadFile);
    call.handle = file;
    call.pointer = buffer;
    call.size = size;
    // The answer is the number of bytes to claim as read. Zero or a negative value is returned
    // with the buffer untouched.
    const int32_t value = static_cast<int32_t>(answer(s, call));
    if (value <= 0 || buffer == nullptr) return value;
    auto *out = static_cast<unsigned char *>(buffer);
    // An answer larger than the buffer fills only the buffer, yet is returned whole, so a test can
    // have a read claim more than was asked.
    const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(value), size);
    const auto opened = s.openedBy.find(file);
    for (uint32_t i = 0; i < n; ++i) {
        // A handle opened by path reads as that path repeated, from its start in each call: "/a"
        // gives "/a/a" for 4 bytes. Other handles count up from their own number: 7 gives 7, 8, 9.
        // Data from two handles can so be told apart. The check for an empty path also keeps the
        // remainder from dividing by zero.
        if (opened != s.openedBy.end() && !opened->second.empty())
            out[i] = static_cast<unsigned char>(opened->second[i % opened->second.size()]);
        else
            out[i] = static_cast<unsigned char>(file + i);
    }
    return value;
}

int32_t QZHDC_CALL QZHDC_WriteFile(uint32_t file, const void *buffer, uint32_t size) {
    State &s = state();
    Guard guard(s.lock);
    FakeCall call = callOf(FAKE_ENTRY_WriteFile);
    call.handle = file;
    call.pointer = buffer;
    call.size = size;
    return static_cast<int32_t>(answer(s, call));
}

int64_t QZHDC_CALL QZHDC_GetFileLength(uint32_t file) { return onHandle(FAKE_ENTRY_GetFileLength, file); }

int64_t QZHDC_CALL QZHDC_GetFileCurrentPosition(uint32_t file) {
    return onHandle(FAKE_ENTRY_GetFileCurrentPosition, file);
}

uint32_t QZHDC_CALL QZHDC_SeekFile(uint32_t file, uint32_t offset, uint32_t origin) {
    State &s = state();
    Guard guard(s.lock);
    FakeCall call = callOf(FAKE_ENTRY_SeekFile);
    call.handle = file;
    call.offset = offset;
    call.origin = origin;
    return static_cast<uint32_t>(answer(s, call));
}

// The path noted for the handle is kept, so closing does not change what a later read on that
// number gives.
uint32_t QZHDC_CALL QZHDC_CloseHandle(uint32_t handle) {
    return static_cast<uint32_t>(onHandle(FAKE_ENTRY_CloseHandle, handle));
}

// ---- controls ----------------------------------------------------------------------------

void Fake_Reset(void) {
    // Cleared field by field because the lock inside the state cannot be assigned, and is held
    // meanwhile. Pointers into the old find chain are dead after this.
    State &s = state();
    Guard guard(s.lock);
    s.calls.clear();
    s.callCount = 0;
    for (uint32_t i = 0; i < FAKE_ENTRY_COUNT; ++i) {
        s.callCountOf[i] = 0;
        s.standing[i] = 0;
        s.queued[i].clear();
    }
    s.nextFreshHandle = 0;
    s.openedBy.clear();
    s.disks.clear();
    s.diskCountAnswer = 0;
    s.diskFillReport = 0;
    s.volumes.clear();
    s.volumeReport = 0;
    s.chain.clear();
}

void Fake_SetResult(uint32_t entry, int64_t value) {
    State &s = state();
    Guard guard(s.lock);
    // An entry number out of range is ignored, since it would index past the arrays.
    if (entry < FAKE_ENTRY_COUNT) s.standing[entry] = value;
}

void Fake_QueueResult(uint32_t entry, int64_t value) {
    State &s = state();
    Guard guard(s.lock);
    if (entry < FAKE_ENTRY_COUNT) s.queued[entry].push_back(value);
}

void Fake_SetFreshHandles(uint32_t first) {
    State &s = state();
    Guard guard(s.lock);
    // Each later open without a queued answer takes the next number: 100 gives 100, 101, 102. Zero
    // turns them off again.
    s.nextFreshHandle = first;
}

void Fake_SetDisks(const NvrDiskEntry *disks, uint32_t held, uint32_t countAnswer, uint32_t fillReport) {
    State &s = state();
    Guard guard(s.lock);
    // With a null array the held count is taken as 0, which leaves the list empty.
    s.disks.assign(disks, disks + (disks != nullptr ? held : 0));
    s.diskCountAnswer = countAnswer;
    s.diskFillReport = fillReport;
}

void Fake_SetVolumes(const NvrVolumeEntry *volumes, uint32_t held, uint32_t report) {
    State &s = state();
    Guard guard(s.lock);
    s.volumes.assign(volumes, volumes + (volumes != nullptr ? held : 0));
    s.volumeReport = report;
}

void Fake_SetFindChain(const NvrFindEntry *entries, uint32_t held) {
    State &s = state();
    Guard guard(s.lock);
    s.chain.assign(entries, entries + (entries != nullptr ? held : 0));
    // Linked only after the copy is complete, as the addresses are final then. The links in the
    // given entries are overwritten, and the last one gets null.
    for (std::size_t i = 0; i < s.chain.size(); ++i)
        s.chain[i].link = i + 1 < s.chain.size() ? &s.chain[i + 1] : nullptr;
}

// Gives the address in the double's own chain, for comparison with the links a caller followed. It
// holds until the chain is set again or reset.
const NvrFindEntry *Fake_FindChainEntry(uint32_t i) {
    State &s = state();
    Guard guard(s.lock);
    return i < s.chain.size() ? &s.chain[i] : nullptr;
}

uint32_t Fake_CallCount(void) {
    State &s = state();
    Guard guard(s.lock);
    return s.callCount;
}

uint32_t Fake_CallCountOf(uint32_t entry) {
    State &s = state();
    Guard guard(s.lock);
    return entry < FAKE_ENTRY_COUNT ? s.callCountOf[entry] : 0;
}

uint32_t Fake_Call(uint32_t i, FakeCall *record) {
    State &s = state();
    Guard guard(s.lock);
    // Calls past the recording limit are counted but answer 0 here, as do numbers not reached yet.
    if (record == nullptr || i >= s.calls.size()) return 0;
    *record = s.calls[i];
    return 1;
}

}  // extern "C"
