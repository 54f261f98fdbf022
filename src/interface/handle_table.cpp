#include "interface/handle_table.h"

#include <mutex>
#include <new>

#include "platform/platform.h"

namespace qv {
namespace {

constexpr std::size_t kFirstChunkSlots = 256;
constexpr std::size_t kMaxChunks = 24;  // chunk k holds 256 << k slots: far past any need

std::size_t chunkSlots(std::size_t k) { return kFirstChunkSlots << k; }

// The platform's allocation gives no cache-line alignment: a chunk is over-allocated by one line
// and its slots start at the first line boundary inside.
struct Chunk {
    void *memory = nullptr;
    IOHandle *slots = nullptr;
};

class HandleTable {
public:
    // The chunks go, and the table then refuses every pointer: a host may still call the module
    // from its own exit handlers after the module's static objects are gone.
    ~HandleTable() {
        alive_.store(false);
        const std::size_t count = chunkCount_.exchange(0);
        for (std::size_t k = 0; k < count; ++k) platform::release(chunks_[k].memory);
    }

    // A slot for a new live handle; null when memory cannot be had.
    IOHandle *take() noexcept {
        if (!alive_.load(std::memory_order_relaxed)) return nullptr;
        std::lock_guard<std::mutex> lock(mutex_);
        IOHandle *slot = nullptr;
        if (freeCount_ > kReuseDistance) {
            slot = freeHead_;
            freeHead_ = slot->nextFree;
            slot->nextFree = nullptr;
            --freeCount_;
        } else {
            slot = fresh();
        }
        if (slot != nullptr) ++live_;
        return slot;
    }

    // The slot of a handle that is no longer live joins the queue.
    void give(IOHandle *slot) noexcept {
        if (!alive_.load(std::memory_order_relaxed)) return;
        std::lock_guard<std::mutex> lock(mutex_);
        if (freeCount_ > 0) freeTail_->nextFree = slot;
        else freeHead_ = slot;
        freeTail_ = slot;
        ++freeCount_;
        --live_;
    }

    std::size_t live() noexcept {
        if (!alive_.load(std::memory_order_relaxed)) return 0;
        std::lock_guard<std::mutex> lock(mutex_);
        return live_;
    }

    // Whether p is the address of a slot; compares addresses only. The newest chunks hold most
    // slots and are tried first.
    bool isSlot(const IOHandle *p) const noexcept {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        for (std::size_t k = chunkCount_.load(std::memory_order_acquire); k-- > 0;) {
            const auto base = reinterpret_cast<std::uintptr_t>(chunks_[k].slots);
            const std::uintptr_t span = chunkSlots(k) * sizeof(IOHandle);
            if (address >= base && address - base < span) return (address - base) % sizeof(IOHandle) == 0;
        }
        return false;
    }

private:
    IOHandle *fresh() noexcept {
        const std::size_t k = chunkCount_.load(std::memory_order_relaxed);
        if (k > 0 && used_ < chunkSlots(k - 1)) return &chunks_[k - 1].slots[used_++];
        if (k == kMaxChunks) return nullptr;
        void *memory = platform::allocate(chunkSlots(k) * sizeof(IOHandle) + alignof(IOHandle));
        if (memory == nullptr) return nullptr;
        const std::size_t past = reinterpret_cast<std::uintptr_t>(memory) % alignof(IOHandle);
        auto *slots = reinterpret_cast<IOHandle *>(static_cast<char *>(memory) + (past ? alignof(IOHandle) - past : 0));
        for (std::size_t i = 0; i < chunkSlots(k); ++i) new (&slots[i]) IOHandle();
        chunks_[k] = Chunk{memory, slots};
        chunkCount_.store(k + 1, std::memory_order_release);
        used_ = 1;
        return &slots[0];
    }

    std::atomic<bool> alive_{true};
    std::mutex mutex_;
    Chunk chunks_[kMaxChunks];  // written before chunkCount_ is raised to include them
    std::atomic<std::size_t> chunkCount_{0};
    std::size_t used_ = 0;  // slots handed out of the newest chunk
    IOHandle *freeHead_ = nullptr;
    IOHandle *freeTail_ = nullptr;
    std::size_t freeCount_ = 0;
    std::size_t live_ = 0;  // counted under the lock that the slot's taking and giving hold anyway
};

HandleTable table;

// The last reference is gone: the object is closed and destroyed, and the slot joins the queue.
uint32_t destroy(IOHandle *handle) noexcept {
    // The last reference is this one: no other thread reads the slot until it is handed out again.
    CBase *object = handle->object.load(std::memory_order_relaxed);
    handle->object.store(nullptr, std::memory_order_relaxed);
    handle->kind.store(0, std::memory_order_relaxed);
    table.give(handle);
    uint32_t result = 0;
    try {
        result = object->Close();
    } catch (...) {
    }
    delete object;
    return result;
}

// Gives up one reference; the one that gives up the last destroys the object.
uint32_t drop(IOHandle *handle) noexcept {
    if (handle->users.fetch_sub(1, std::memory_order_acq_rel) == 1) return destroy(handle);
    return 0;
}

}  // namespace

IOHandle *openHandle(HandleKind kind, CBase *object) noexcept {
    IOHandle *handle = table.take();
    if (handle == nullptr) return nullptr;
    handle->kind.store(static_cast<uint32_t>(kind), std::memory_order_relaxed);
    handle->object.store(object, std::memory_order_relaxed);
    handle->tag.store(IO_MAGIC, std::memory_order_relaxed);
    handle->users.store(1, std::memory_order_release);
    return handle;
}

uint32_t closeHandle(IOHandle *handle) noexcept {
    if (handle == nullptr || !table.isSlot(handle)) return 0;
    uint32_t open = IO_MAGIC;
    if (!handle->tag.compare_exchange_strong(open, 0, std::memory_order_acq_rel)) return 0;
    return drop(handle);
}

HandleUse::HandleUse(IOHandle *handle, uint32_t kinds) noexcept {
    if (handle == nullptr || !table.isSlot(handle)) return;
    // A reference is taken only while one is held already: a slot nobody holds is closed.
    uint32_t users = handle->users.load(std::memory_order_relaxed);
    do {
        if (users == 0) return;
    } while (!handle->users.compare_exchange_weak(users, users + 1, std::memory_order_acquire,
                                                  std::memory_order_relaxed));
    handle_ = handle;
    const uint32_t kind = handle->kind.load(std::memory_order_relaxed);
    if (handle->tag.load(std::memory_order_relaxed) == IO_MAGIC && (kind & kinds) != 0) {
        kind_ = static_cast<HandleKind>(kind);
        object_ = handle->object.load(std::memory_order_relaxed);
    }
}

HandleUse::~HandleUse() {
    if (handle_ != nullptr) drop(handle_);
}

std::size_t liveHandleCount() noexcept { return table.live(); }

}  // namespace qv
