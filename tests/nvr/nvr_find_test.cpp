// NVR directory search through the module's exports, against the disk-client double, which keeps
// the chain of entries in its own memory: only the start and the end of a search call the library,
// and every entry reaches the caller whole, link included.
#include <cstring>
#include <vector>

#include "fake_module.h"

namespace qvtest {
namespace {

constexpr uint32_t kSearchHandle = 0x5EA4;
constexpr unsigned char kUntouched = 0xCD;

// Room for one entry and a guard behind it, to see that exactly one record is written.
struct EntryBuffer {
    EntryBuffer() { std::memset(bytes, kUntouched, sizeof bytes); }
    void *entry() { return bytes; }
    // Looks only at the 16 bytes behind the entry; a module that wrote a second record or ran past
    // the first would change them.
    bool guardUntouched() const {
        for (std::size_t i = sizeof(NvrFindEntry); i < sizeof bytes; ++i)
            if (bytes[i] != kUntouched) return false;
        return true;
    }
    // Compares raw bytes, so the link pointer has to match as well as the data; a copy with its
    // link cleared would fail here.
    bool holds(const NvrFindEntry *libraryEntry) const {
        return std::memcmp(bytes, libraryEntry, sizeof(NvrFindEntry)) == 0 && guardUntouched();
    }
    bool untouched() const {
        for (unsigned char b : bytes)
            if (b != kUntouched) return false;
        return true;
    }
    unsigned char bytes[sizeof(NvrFindEntry) + 16];
};

// Byte k of entry i is i * 50 + k + 1 cut to eight bits, so entry 0 starts with 1, entry 1 with 51
// and entry 2 with 101. Neighbours therefore differ, but the pattern repeats after 128 entries,
// because 128 * 50 is a multiple of 256.
std::vector<NvrFindEntry> chainOf(uint32_t n) {
    std::vector<NvrFindEntry> all(n);
    for (uint32_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < sizeof all[i].data; ++k) all[i].data[k] = static_cast<unsigned char>(i * 50 + k + 1);
    return all;
}

class NvrFindTest : public FakeModuleTest {
protected:
    // The local vector may go when this returns, as the double keeps a chain of its own. Compare
    // results with libraryEntry, whose entries are linked, and not with chainOf, whose links are
    // null.
    void holdChain(uint32_t n) {
        const std::vector<NvrFindEntry> chain = chainOf(n);
        fake().SetFindChain(chain.data(), n);
        fake().SetResult(FAKE_ENTRY_OpenFindFileByRName, kSearchHandle);
    }
    const NvrFindEntry *libraryEntry(uint32_t i) { return fake().FindChainEntry(i); }
};

TEST_F(NvrFindTest, FindFirstGivesTheLibraryTheRemotePathAndDeliversTheFirstEntry) {
    holdChain(1);
    const char *path = "QZNVR://hd0/p1/dir/*";
    EntryBuffer first;
    IOHandle *h = q().Quelvar_FindFirst(path, first.entry());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(first.holds(libraryEntry(0)));

    const std::vector<FakeCall> calls = module().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].entry, static_cast<uint32_t>(FAKE_ENTRY_OpenFindFileByRName));
    EXPECT_STREQ(calls[0].path, "/hd0/p1/dir/*");
    // The prefix is eight characters long and its second slash, at index 7, doubles as the root of
    // the remote path. The pointer check shows that the library gets a place inside the caller's
    // string and not a copy.
    EXPECT_EQ(calls[0].pointer, path + 7);
    EXPECT_EQ(calls[1].entry, static_cast<uint32_t>(FAKE_ENTRY_GetFindFile));
    EXPECT_EQ(calls[1].handle, kSearchHandle);
    EXPECT_NE(calls[1].pointer, first.entry()) << "the library writes into the search's own entry";

    EXPECT_EQ(q().Quelvar_CloseHandle(h), 0u);
    const std::vector<FakeCall> closes = module().callsOf(FAKE_ENTRY_CloseHandle);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].handle, kSearchHandle);
}

TEST_F(NvrFindTest, TheBarePrefixSearchesTheRoot) {
    holdChain(1);
    NvrFindEntry entry{};
    IOHandle *h = q().Quelvar_FindFirst("QZNVR://", &entry);
    ASSERT_NE(h, nullptr);
    const std::vector<FakeCall> opens = module().callsOf(FAKE_ENTRY_OpenFindFileByRName);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_STREQ(opens[0].path, "/");
    q().Quelvar_CloseHandle(h);
}

TEST_F(NvrFindTest, AChainOfOneEndsAtTheFirstFindNext) {
    holdChain(1);
    EntryBuffer entry;
    IOHandle *h = q().Quelvar_FindFirst("QZNVR://hd0/p1", entry.entry());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(reinterpret_cast<const NvrFindEntry *>(entry.bytes)->link, nullptr);
    EntryBuffer next;
    EXPECT_EQ(q().Quelvar_FindNext(h, next.entry()), 1u);
    // Asking again past the end has to give 1 again, still without writing to the buffer.
    EXPECT_EQ(q().Quelvar_FindNext(h, next.entry()), 1u);
    EXPECT_TRUE(next.untouched());
    EXPECT_EQ(q().Quelvar_CloseHandle(h), 0u);
}

TEST_F(NvrFindTest, FindNextWalksTheLibrarysChainWithoutCallingIt) {
    holdChain(3);
    EntryBuffer entry;
    IOHandle *h = q().Quelvar_FindFirst("QZNVR://hd0/p1/dir", entry.entry());
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(entry.holds(libraryEntry(0)));
    EXPECT_EQ(reinterpret_cast<const NvrFindEntry *>(entry.bytes)->link, libraryEntry(1))
        << "the caller's copy carries the library's link";
    // Taken after FindFirst, so it covers the open and the fetch of the first entry; the steps
    // below must add nothing to it.
    const uint32_t callsAfterFirst = fake().CallCount();

    for (uint32_t i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        // What the caller does to its copy does not change which entry comes next.
        std::memset(entry.bytes, 0, sizeof(NvrFindEntry));
        ASSERT_EQ(q().Quelvar_FindNext(h, entry.entry()), 0u);
        EXPECT_TRUE(entry.holds(libraryEntry(i)));
    }
    EXPECT_EQ(reinterpret_cast<const NvrFindEntry *>(entry.bytes)->link, nullptr);
    EntryBuffer after;
    EXPECT_EQ(q().Quelvar_FindNext(h, after.entry()), 1u);
    EXPECT_EQ(q().Quelvar_FindNext(h, after.entry()), 1u);
    EXPECT_TRUE(after.untouched());
    EXPECT_EQ(fake().CallCount(), callsAfterFirst) << "FindNext called the library";
    EXPECT_EQ(q().Quelvar_CloseHandle(h), 0u);
    EXPECT_EQ(fake().CallCountOf(FAKE_ENTRY_CloseHandle), 1u);
}

TEST_F(NvrFindTest, ALongChainCostsTwoLibraryCallsToWalk) {
    holdChain(500);
    NvrFindEntry entry{};
    IOHandle *h = q().Quelvar_FindFirst("QZNVR://hd0/p1/big", &entry);
    ASSERT_NE(h, nullptr);
    // FindFirst counts as the first delivery, so 499 successful FindNext calls bring this to 500.
    uint32_t delivered = 1;
    while (q().Quelvar_FindNext(h, &entry) == 0) ++delivered;
    EXPECT_EQ(delivered, 500u);
    // Data patterns repeat along so long a chain (entry 115 has the same data as entry 499), so it
    // is the null link that proves this is the last entry.
    EXPECT_EQ(std::memcmp(&entry, libraryEntry(499), sizeof entry), 0);
    // Read before CloseHandle, which would add a third call.
    EXPECT_EQ(fake().CallCount(), 2u);
    q().Quelvar_CloseHandle(h);
}

TEST_F(NvrFindTest, SearchesThatYieldNoFirstEntryGiveNoHandleAndLeaveNothingOpen) {
    // An open that answers 0 must lead to no fetch and no close. Once the open has given a handle,
    // a fetch that answers 1 or -1 must lead to exactly one close of that handle.
    const struct {
        const char *what;
        int64_t openResult, getResult;
        uint32_t gets, closes;
    } cases[] = {
        {"the library cannot open the search", 0, 0, 0, 0},
        {"the search opens but has no first entry", kSearchHandle, 1, 1, 1},
        {"the search opens, first entry answers -1", kSearchHandle, -1, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake().Reset();
        // The chain is present in every row, so a failure comes from the answers set below and not
        // from missing entries.
        const std::vector<NvrFindEntry> chain = chainOf(2);
        fake().SetFindChain(chain.data(), 2);
        fake().SetResult(FAKE_ENTRY_OpenFindFileByRName, c.openResult);
        fake().SetResult(FAKE_ENTRY_GetFindFile, c.getResult);
        EntryBuffer entry;
        EXPECT_EQ(q().Quelvar_FindFirst("QZNVR://hd0/p1/empty", entry.entry()), nullptr);
        EXPECT_TRUE(entry.untouched());
        EXPECT_EQ(fake().CallCountOf(FAKE_ENTRY_OpenFindFileByRName), 1u);
        EXPECT_EQ(fake().CallCountOf(FAKE_ENTRY_GetFindFile), c.gets);
        const std::vector<FakeCall> closes = module().callsOf(FAKE_ENTRY_CloseHandle);
        ASSERT_EQ(closes.size(), c.closes);
        if (c.closes == 1) {
            EXPECT_EQ(closes[0].handle, kSearchHandle);
        }
    }
}

TEST_F(NvrFindTest, NullArgumentsAreFailuresAndLeaveNoSearchOpen) {
    holdChain(2);
    EXPECT_EQ(q().Quelvar_FindFirst(nullptr, nullptr), nullptr);
    EXPECT_EQ(q().Quelvar_FindFirst("QZNVR://hd0/p1", nullptr), nullptr);
    // Compares the two counts with each other, so it holds whether the module refuses the null
    // entry before opening or opens the search and then closes it again.
    EXPECT_EQ(fake().CallCountOf(FAKE_ENTRY_OpenFindFileByRName), fake().CallCountOf(FAKE_ENTRY_CloseHandle));

    NvrFindEntry entry{};
    IOHandle *h = q().Quelvar_FindFirst("QZNVR://hd0/p1", &entry);
    ASSERT_NE(h, nullptr);
    // A null argument gives the same 1 as the end of a search, so the return value alone does not
    // tell the two apart.
    EXPECT_EQ(q().Quelvar_FindNext(h, nullptr), 1u);
    EXPECT_EQ(q().Quelvar_FindNext(nullptr, &entry), 1u);
    EXPECT_EQ(q().Quelvar_CloseHandle(h), 0u);
}

}  // namespace
}  // namespace qvtest
