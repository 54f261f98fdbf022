// The service layer's own bookkeeping: the handle table, and the entry chain of a search with the
// pool its memory comes from.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "service/entry_chain.h"
#include "service/handle_table.h"
#include "service/record_pool.h"

using namespace qzdc;

namespace {

std::shared_ptr<void> object(int value) { return std::make_shared<int>(value); }

int valueOf(const std::shared_ptr<void> &p) { return *std::static_pointer_cast<int>(p); }

TEST(HandleTable, AClosedHandleIsNotHandedOutAgainForManyCycles) {
    auto table = std::make_unique<HandleTable>();
    uint32_t stale = table->add(HandleKind::File, object(0));
    ASSERT_NE(stale, 0u);
    ASSERT_TRUE(table->remove(stale));
    std::set<uint32_t> seen{stale};
    for (int i = 1; i <= 200000; ++i) {
        uint32_t h = table->add(HandleKind::File, object(i));
        ASSERT_NE(h, 0u);
        ASSERT_TRUE(seen.insert(h).second) << "handle 0x" << std::hex << h << " came back after " << std::dec << i;
        EXPECT_EQ(table->find(stale, HandleKind::File), nullptr);
        ASSERT_TRUE(table->remove(h));
    }
    EXPECT_FALSE(table->remove(stale));
}

TEST(HandleTable, HoldsMoreThanSixtyFiveThousandOpenHandles) {
    auto table = std::make_unique<HandleTable>();
    std::vector<uint32_t> handles;
    for (int i = 0; i < 70000; ++i) {
        uint32_t h = table->add(HandleKind::Search, object(i));
        ASSERT_NE(h, 0u) << "open number " << i;
        handles.push_back(h);
    }
    EXPECT_EQ(std::set<uint32_t>(handles.begin(), handles.end()).size(), handles.size());
    for (int i = 0; i < 70000; i += 997) {
        std::shared_ptr<void> found = table->find(handles[i], HandleKind::Search);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(valueOf(found), i);
    }
    for (uint32_t h : handles) ASSERT_TRUE(table->remove(h));
}

TEST(HandleTable, RefusesForgedClosedAndOtherKindsOfHandles) {
    auto table = std::make_unique<HandleTable>();
    uint32_t disk = table->add(HandleKind::Disk, object(1));
    ASSERT_NE(disk, 0u);
    EXPECT_EQ(table->find(disk, HandleKind::File), nullptr);
    EXPECT_NE(table->find(disk, HandleKind::Disk), nullptr);
    for (uint32_t forged : {0u, disk + 1, disk ^ 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(table->find(forged, HandleKind::Disk), nullptr);
        EXPECT_FALSE(table->remove(forged));
    }
    EXPECT_TRUE(table->remove(disk));
    EXPECT_FALSE(table->remove(disk));
    EXPECT_EQ(table->find(disk, HandleKind::Disk), nullptr);
}

// A call holds its object: closing the handle meanwhile frees it only when the call lets go.
// Two threads closing one handle: exactly one succeeds.
TEST(HandleTable, ConcurrentClosesOfOneHandleHaveOneWinner) {
    auto table = std::make_unique<HandleTable>();
    for (int round = 0; round < 2000; ++round) {
        uint32_t h = table->add(HandleKind::File, object(round));
        std::shared_ptr<void> held = table->find(h, HandleKind::File);
        std::atomic<int> wins{0};
        std::thread a([&] { wins += table->remove(h); });
        std::thread b([&] { wins += table->remove(h); });
        a.join();
        b.join();
        ASSERT_EQ(wins.load(), 1);
        EXPECT_EQ(valueOf(held), round);
    }
}

// Every record of a chain is reached from the first by its links, in order, and a chain holds as
// many records as it lists.
TEST(EntryChain, LinksEveryRecordAndHoldsNoMoreThanItLists) {
    for (size_t count : {1u, 2u, 3u, 127u, 128u, 129u, 4097u, 10000u}) {
        SCOPED_TRACE(count);
        EntryChain chain;
        for (size_t i = 0; i < count; ++i) {
            NvrEntryInfo info;
            std::memset(&info, 0, sizeof info);
            info.sizeLow = static_cast<uint32_t>(i);
            chain.append(info);
        }
        chain.finish();
        EXPECT_EQ(chain.capacity(), count);
        size_t seen = 0;
        for (const NvrFindEntry *e = &chain.first(); e; e = e->link, ++seen) {
            NvrEntryInfo info;
            std::memcpy(&info, e->data, sizeof info);
            ASSERT_EQ(info.sizeLow, seen);
        }
        EXPECT_EQ(seen, count);
    }
}


NvrEntryInfo infoOf(const NvrFindEntry &e) {
    NvrEntryInfo info;
    std::memcpy(&info, e.data, sizeof info);
    return info;
}

// What a record made by appendNamed and given nothing else must hold, byte for byte.
NvrEntryInfo namedOnly(const std::string &name) {
    NvrEntryInfo info;
    std::memset(&info, 0, sizeof info);
    std::memcpy(info.name, name.data(), name.size());
    return info;
}

// A slab goes back to the pool with an earlier chain's records in it: a record of the next chain
// holds its own bytes and zeros, nothing of the earlier one, whenever it is read.
TEST(EntryChain, ARecordInReusedMemoryHoldsOnlyItsOwnBytes) {
    const size_t count = 3 * RecordSlab::kRecords + 17;
    {
        EntryChain earlier;
        NvrEntryInfo filled;
        std::memset(&filled, 0xAB, sizeof filled);
        for (size_t i = 0; i < count; ++i) earlier.append(filled);
        earlier.finish();
    }
    EntryChain chain;
    for (size_t i = 0; i < count; ++i) {
        const std::string name = "n" + std::to_string(i);
        chain.appendNamed(name.data(), name.size());
    }
    chain.finish();
    // Other chains take and give back slabs meanwhile.
    for (int round = 0; round < 3; ++round) {
        EntryChain other;
        NvrEntryInfo filled;
        std::memset(&filled, 0xCD, sizeof filled);
        for (size_t i = 0; i < count; ++i) other.append(filled);
    }
    size_t i = 0;
    for (const NvrFindEntry *e = &chain.first(); e; e = e->link, ++i) {
        const NvrEntryInfo expected = namedOnly("n" + std::to_string(i));
        const NvrEntryInfo got = infoOf(*e);
        ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << "record " << i;
    }
    EXPECT_EQ(i, count);
}

// Chains made and ended on several threads at once, several alive on each: every chain keeps its
// own records, and what they give back serves the others.
TEST(EntryChain, ChainsOnManyThreadsAtOnceKeepTheirOwnRecords) {
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (uint32_t t = 0; t < 8; ++t)
        threads.emplace_back([t, &faults] {
            for (uint32_t round = 0; round < 20; ++round) {
                std::vector<std::unique_ptr<EntryChain>> alive;
                for (uint32_t c = 0; c < 4; ++c) {
                    const uint32_t count = 1 + (t * 131 + round * 37 + c * 211) % 700;
                    auto chain = std::make_unique<EntryChain>();
                    for (uint32_t i = 0; i < count; ++i) {
                        NvrEntryInfo &info = chain->appendNamed("x", 1);
                        info.sizeLow = i;
                        info.sizeHigh = t << 16 | round << 8 | c;
                    }
                    chain->finish();
                    alive.push_back(std::move(chain));
                }
                for (uint32_t c = 0; c < alive.size(); ++c) {
                    uint32_t i = 0;
                    for (const NvrFindEntry *e = &alive[c]->first(); e; e = e->link, ++i) {
                        const NvrEntryInfo info = infoOf(*e);
                        if (info.sizeLow != i || info.sizeHigh != (t << 16 | round << 8 | c)) ++faults;
                    }
                    if (i != alive[c]->capacity()) ++faults;
                }
            }
        });
    for (std::thread &thread : threads) thread.join();
    EXPECT_EQ(faults.load(), 0);
}

// The pool hands out again what it was given, and keeps no more idle slabs than its limit: the
// rest are freed (a leak of them shows under the address sanitizer).
TEST(RecordPool, ReusesSlabsAndKeepsNoMoreIdleThanItsLimit) {
    RecordPool pool;
    RecordSlab *slab = pool.take();
    pool.giveBack(slab);
    EXPECT_EQ(pool.idleSlabs(), 1u);
    EXPECT_EQ(pool.take(), slab);
    EXPECT_EQ(pool.idleSlabs(), 0u);
    pool.giveBack(slab);

    std::vector<RecordSlab *> taken;
    for (size_t i = 0; i < RecordPool::kIdleLimit + 3; ++i) taken.push_back(pool.take());
    EXPECT_EQ(pool.idleSlabs(), 0u);
    for (RecordSlab *s : taken) pool.giveBack(s);
    EXPECT_EQ(pool.idleSlabs(), RecordPool::kIdleLimit);
    EXPECT_LE(RecordPool::kIdleLimit * sizeof(RecordSlab), RecordPool::kIdleLimitBytes);
}

// A listing that fits in less than a slab holds no slab once finished: its slab waits in the pool.
TEST(EntryChain, ASmallChainGivesItsSlabBack) {
    const size_t idle = RecordPool::shared().idleSlabs();
    EntryChain chain;
    for (int i = 0; i < 5; ++i) chain.appendNamed("x", 1).sizeLow = static_cast<uint32_t>(i);
    chain.finish();
    EXPECT_EQ(chain.capacity(), 5u);
    EXPECT_GE(RecordPool::shared().idleSlabs(), idle == 0 ? 1u : idle);
}

}  // namespace
