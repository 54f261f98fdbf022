// The handles the module hands out, and the record of which ones are live.
//
// Handles live in slots of chunks that the module allocates and keeps until it is unloaded, so a
// pointer can be checked against the chunks without reading memory the module does not own: a
// closed, double-closed or forged handle is refused without being dereferenced. A closed slot
// waits in a queue behind kReuseDistance others before it is handed out again, so that a stale
// handle does not soon name a new one.
//
// Every call on a handle holds a reference to its slot while it runs, and the slot's object is
// closed and destroyed when the last reference goes: the handle's own, which the one winning
// Quelvar_CloseHandle gives up, or that of a call still running on it. So a close that races
// another call on the same handle never frees an object in use nor a slot twice.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "backend/base.h"

namespace qv {
// What a handle holds; a call names the kinds it takes as a set of these bits.
enum class HandleKind : uint32_t { LocalFile = 1, NvrFile = 2, Find = 4, Drive = 8 };
constexpr uint32_t kindBit(HandleKind kind) { return static_cast<uint32_t>(kind); }
constexpr uint32_t kAnyFile = kindBit(HandleKind::LocalFile) | kindBit(HandleKind::NvrFile);

// Closed handles that are handed out again only after this many others have been closed
// (include/quelvar.h promises it to hosts).
constexpr std::size_t kReuseDistance = QUELVAR_HANDLE_REUSE_DISTANCE;
}  // namespace qv

// What a handle the module hands out points to: one slot of the handle table, a cache line of its
// own so that threads working on separate handles never share one.
struct alignas(64) IOHandle {
    std::atomic<uint32_t> tag{0};    // IO_MAGIC from the open until the close that wins
    std::atomic<uint32_t> users{0};  // 1 for the open handle itself, 1 more per call under way
    std::atomic<uint32_t> kind{0};
    std::atomic<CBase *> object{nullptr};
    IOHandle *nextFree = nullptr;
};

namespace qv {

// A new live handle of this kind that owns object; null when memory cannot be had.
IOHandle *openHandle(HandleKind kind, CBase *object) noexcept;

// Claims the handle for Quelvar_CloseHandle: of two closers exactly one wins. Gives up the handle's
// own reference; the object is closed and destroyed now, or when the last call under way ends.
// Answers the object's Close result when it closed it here, 0 otherwise.
uint32_t closeHandle(IOHandle *handle) noexcept;

// A reference to the object of a live handle of one of the given kinds (kindBit values) for the
// length of one call; no object for a pointer that is no live handle of those kinds. Reads
// nothing behind a pointer that is not one of the module's slots.
class HandleUse {
public:
    HandleUse(IOHandle *handle, uint32_t kinds) noexcept;
    ~HandleUse();
    HandleUse(const HandleUse &) = delete;
    HandleUse &operator=(const HandleUse &) = delete;
    CBase *object() const noexcept { return object_; }
    HandleKind kind() const noexcept { return kind_; }

private:
    IOHandle *handle_ = nullptr;
    CBase *object_ = nullptr;
    HandleKind kind_ = HandleKind::LocalFile;
};

// Live handles, for tests and leak checks.
std::size_t liveHandleCount() noexcept;

}  // namespace qv
