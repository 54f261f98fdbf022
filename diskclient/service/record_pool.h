// The memory of search chains, in slabs of records that go back to a process-wide pool when their
// search is closed and serve the next search from there. A listing of many entries then writes
// into memory the process already has, instead of having the system hand out and clear fresh
// pages for every record and take them back at the close (for large listings that was a third of
// their time). The pool keeps at most kIdleLimitBytes of slabs no search uses; past that, a slab
// given back is freed.
//
// Any thread may take and give back slabs at once.
#pragma once

#include <cstddef>
#include <mutex>

#include "qzhdc.h"

namespace qzdc {

struct RecordSlab {
    static constexpr size_t kRecords = 256;
    NvrFindEntry records[kRecords];
    RecordSlab *nextIdle;  // while the slab waits in the pool
};

class RecordPool {
public:
    static constexpr size_t kIdleLimitBytes = size_t(64) << 20;
    static constexpr size_t kIdleLimit = kIdleLimitBytes / sizeof(RecordSlab);

    RecordPool() = default;
    ~RecordPool();
    RecordPool(const RecordPool &) = delete;
    RecordPool &operator=(const RecordPool &) = delete;

    // A slab whose records hold anything; throws std::bad_alloc when memory cannot be had.
    RecordSlab *take();
    void giveBack(RecordSlab *slab);
    size_t idleSlabs();

    // The process's pool.
    static RecordPool &shared();

private:
    std::mutex mutex_;
    RecordSlab *idle_ = nullptr;
    size_t idleCount_ = 0;
    bool ended_ = false;  // destroyed at the process's end: slabs given back later are freed
};

}  // namespace qzdc
