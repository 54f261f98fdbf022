#include "service/handle_table.h"

#include "io/last_error.h"

namespace qzdc {

namespace {
// Low 16 bits: slot index + 1 (never 0); high 16 bits: the slot's generation (never 0).
const size_t kMaxSlots = 0xFFFF;
}  // namespace

HandleTable &HandleTable::instance() {
    static HandleTable table;
    return table;
}

uint32_t HandleTable::add(HandleKind kind, std::shared_ptr<void> object) {
    std::lock_guard<std::mutex> hold(lock_);
    size_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else if (slots_.size() < kMaxSlots) {
        index = slots_.size();
        slots_.emplace_back();
    } else {
        fail("too many open handles");
        return 0;
    }
    Slot &slot = slots_[index];
    slot.kind = kind;
    slot.object = std::move(object);
    return (static_cast<uint32_t>(slot.generation) << 16) | static_cast<uint32_t>(index + 1);
}

bool HandleTable::decode(uint32_t handle, size_t &index) const {
    uint32_t low = handle & 0xFFFFu;
    if (low == 0 || low > slots_.size()) return false;
    index = low - 1;
    const Slot &slot = slots_[index];
    return slot.object && slot.generation == (handle >> 16);
}

std::shared_ptr<void> HandleTable::find(uint32_t handle, HandleKind kind) const {
    std::lock_guard<std::mutex> hold(lock_);
    size_t index;
    if (!decode(handle, index) || slots_[index].kind != kind)
        return failWith(nullptr, "0x%08x is not an open handle of this kind", handle);
    return slots_[index].object;
}

bool HandleTable::remove(uint32_t handle) {
    std::shared_ptr<void> released;  // destroyed after the lock is let go
    std::lock_guard<std::mutex> hold(lock_);
    size_t index;
    if (!decode(handle, index)) return fail("0x%08x is not an open handle", handle);
    Slot &slot = slots_[index];
    released = std::move(slot.object);
    slot.object.reset();
    slot.generation = static_cast<uint16_t>(slot.generation == 0xFFFF ? 1 : slot.generation + 1);
    free_.push_back(index);
    return true;
}

}  // namespace qzdc
