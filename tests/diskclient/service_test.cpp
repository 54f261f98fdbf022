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

// What a call holds through a Use: a file-kind object that counts how many of it are alive.
struct Counted {
    static const HandleKind kKind = HandleKind::File;
    explicit Counted(int v, std::atomic<int> &alive) : value(v), alive_(alive) { ++alive_; }
    ~Counted() { --alive_; }
    Counted(const Counted &) = delete;
    Counted &operator=(const Counted &) = delete;
    int value;
    std::atomic<int> &alive_;
};

// A call's hold outlives a close made meanwhile, and the object goes when the last of the two
// lets go: the close, or the call.
TEST(HandleTable, AUseKeepsItsObjectUntilItEndsAndNoLonger) {
    auto table = std::make_unique<HandleTable>();
    std::atomic<int> alive{0};
    uint32_t h = table->add(HandleKind::File, std::make_shared<Counted>(7, alive));
    {
        const HandleTable::Use<Counted> use(*table, h);
        ASSERT_TRUE(use);
        EXPECT_TRUE(table->remove(h));
        EXPECT_EQ(alive.load(), 1) << "closed under a call";
        EXPECT_EQ(use->value, 7);
        EXPECT_FALSE(HandleTable::Use<Counted>(*table, h)) << "a closed handle is held again";
        EXPECT_FALSE(table->remove(h));
    }
    EXPECT_EQ(alive.load(), 0) << "the object outlived its last call";
    h = table->add(HandleKind::File, std::make_shared<Counted>(8, alive));
    { EXPECT_EQ(HandleTable::Use<Counted>(*table, h)->value, 8); }
    EXPECT_TRUE(table->remove(h));
    EXPECT_EQ(alive.load(), 0) << "a close with no call under way kept the object";
    const uint32_t search = table->add(HandleKind::Search, object(1));
    EXPECT_FALSE(HandleTable::Use<Counted>(*table, search)) << "a search handle held as a file";
    EXPECT_TRUE(table->remove(search));
}

// Handles opened while an older one stays open: some share its place in the table and are kept
// elsewhere; every one is found, held and closed as its own, and the old one stays intact.
TEST(HandleTable, HandlesOpenedPastALongOpenOneAreAllKeptApart) {
    auto table = std::make_unique<HandleTable>();
    std::atomic<int> alive{0};
    const uint32_t old = table->add(HandleKind::File, std::make_shared<Counted>(-1, alive));
    for (int round = 0; round < 3; ++round) {
        std::vector<uint32_t> handles;
        for (int i = 0; i < 3000; ++i) handles.push_back(table->add(HandleKind::File, std::make_shared<Counted>(i, alive)));
        for (int i = 0; i < 3000; i += 2) ASSERT_TRUE(table->remove(handles[i]));
        for (int i = 1; i < 3000; i += 2) {
            const HandleTable::Use<Counted> use(*table, handles[i]);
            ASSERT_TRUE(use);
            ASSERT_EQ(use->value, i);
            ASSERT_FALSE(HandleTable::Use<Counted>(*table, handles[i - 1]));
        }
        for (int i = 1; i < 3000; i += 2) ASSERT_TRUE(table->remove(handles[i]));
        EXPECT_EQ(alive.load(), 1);
        EXPECT_EQ(HandleTable::Use<Counted>(*table, old)->value, -1);
    }
    EXPECT_TRUE(table->remove(old));
    EXPECT_EQ(alive.load(), 0);
}

// Calls on one handle from several threads while another thread closes it: every call either
// holds the live object or is refused, and the object goes exactly once.
TEST(HandleTable, CallsRacingACloseNeverMeetAFreedObject) {
    auto table = std::make_unique<HandleTable>();
    std::atomic<int> alive{0};
    for (int round = 0; round < 300; ++round) {
        const uint32_t h = table->add(HandleKind::File, std::make_shared<Counted>(round, alive));
        std::atomic<bool> closed{false};
        std::vector<std::thread> callers;
        for (int t = 0; t < 3; ++t)
            callers.emplace_back([&] {
                for (;;) {
                    const HandleTable::Use<Counted> use(*table, h);
                    if (!use) break;
                    EXPECT_EQ(use->value, round);
                }
                EXPECT_TRUE(closed.load());
            });
        std::this_thread::yield();
        closed = true;
        EXPECT_TRUE(table->remove(h));
        for (std::thread &caller : callers) caller.join();
        ASSERT_EQ(alive.load(), 0);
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
