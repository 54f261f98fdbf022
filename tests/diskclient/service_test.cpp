// The service layer's own bookkeeping: the handle table and the entry chain of a search.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "service/entry_chain.h"
#include "service/handle_table.h"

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

}  // namespace
