// The handles the module hands out, and the record of which ones are live.
//
// Handles live in slots of chunks that the module allocates and keeps until it is unloaded, so a
// pointer can be checked against the chunks without reading memory the module does not own: a
// closed, double-closed or forged handle is refused without being dereferenced. A closed slot
// waits in a queue behind many others before it is handed out again, so that a stale handle
// does not soon name a new one.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "backend/base.h"

namespace qv {
enum class HandleKind : uint32_t { File = 1, Find = 2, Drive = 3 };
}

// What a handle the module hands out points to: one slot of the handle table.
struct IOHandle {
    std::atomic<uint32_t> tag{0};
    std::atomic<uint32_t> kind{0};
    std::atomic<CBase *> object{nullptr};
    IOHandle *nextFree = nullptr;
};

namespace qv {

// A new live handle of this kind that owns object; null when memory cannot be had.
IOHandle *openHandle(HandleKind kind, CBase *object) noexcept;
// The object of a live handle of this kind, or null. Reads nothing behind a pointer that is not
// one of the module's slots.
CBase *objectOf(const IOHandle *handle, HandleKind kind) noexcept;
// The object of a live handle of any kind, or null.
CBase *objectOfAny(const IOHandle *handle) noexcept;
// Retires a live handle; its slot is reused only much later.
void retireHandle(IOHandle *handle) noexcept;
// Live handles, for tests and leak checks.
std::size_t liveHandleCount() noexcept;

}  // namespace qv
