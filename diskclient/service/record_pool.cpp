#include "service/record_pool.h"

namespace qzdc {

namespace {
// Made when the library is loaded, so destroyed after every object made on first use later (the
// handle table and the searches it holds among them).
RecordPool sharedPool;
}  // namespace

RecordPool &RecordPool::shared() { return sharedPool; }

RecordPool::~RecordPool() {
    std::lock_guard<std::mutex> lock(mutex_);
    while (idle_) {
        RecordSlab *slab = idle_;
        idle_ = slab->nextIdle;
        delete slab;
    }
    idleCount_ = 0;
    ended_ = true;
}

RecordSlab *RecordPool::take() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (idle_) {
            RecordSlab *slab = idle_;
            idle_ = slab->nextIdle;
            --idleCount_;
            return slab;
        }
    }
    return new RecordSlab;
}

void RecordPool::giveBack(RecordSlab *slab) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!ended_ && idleCount_ < kIdleLimit) {
            slab->nextIdle = idle_;
            idle_ = slab;
            ++idleCount_;
            return;
        }
    }
    delete slab;
}

size_t RecordPool::idleSlabs() {
    std::lock_guard<std::mutex> lock(mutex_);
    return idleCount_;
}

}  // namespace qzdc
