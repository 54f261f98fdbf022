// NVR drives and volumes through the module's exports, against the disk-client double: the
// tagged records that reach the caller byte for byte, how often the library is asked, and what a
// library that answers more than it was given room for can and cannot do to the caller.
#include <cstring>
#include <vector>

#include "fake_module.h"

namespace qvtest {
namespace {

// Checks drive listing, drive opening and volume listing by comparing the caller's buffers with
// what the double was told to hold. entries() makes distinctive library records, output buffers
// are prefilled with kUntouched, and expectRecords() checks heads, payloads and the space after
// the last record. The double also logs its calls, so the tests pin how many there are and which
// pointers and counts they carry. Tests on an open drive take a record from the listing, pass it
// to the open call and reset the double in between, so that their own counts start at zero.
constexpr uint32_t kDiskHandle = 0xD15C;
// A byte that still holds this value counts as not written; a write of this same value would go
// unnoticed.
constexpr unsigned char kUntouched = 0xCD;

// Library records whose every byte differs from its neighbours' and from the other records'.
template <typename Entry>
std::vector<Entry> entries(uint32_t n, unsigned seed) {
    std::vector<Entry> all(n);
    for (uint32_t i = 0; i < n; ++i) {
        auto *bytes = reinterpret_cast<unsigned char *>(&all[i]);
        // With seed 10, record 0 starts with 11, 14, 17 and record 1 with 48. Sums above 255 wrap
        // when cut to a byte.
        for (std::size_t k = 0; k < sizeof(Entry); ++k) bytes[k] = static_cast<unsigned char>(seed + i * 37 + k * 3 + 1);
    }
    return all;
}

// What a drive or volume record's head must say.
void expectHead(const unsigned char *record, uint32_t payloadSize) {
    DiskDescriptor head;
    // Copying avoids reading the byte buffer through a pointer to another type.
    std::memcpy(&head, record, sizeof head);
    EXPECT_EQ(head.tag, IO_MAGIC);
    EXPECT_EQ(head.version, 1u);
    EXPECT_EQ(head.kind, QUELVAR_KIND_NVR);
    // The size covers only the bytes after the head, so a header-only answer carries 0.
    EXPECT_EQ(head.payloadSize, payloadSize);
}

// An empty range counts as untouched, which lets expectRecords() pass when the records fill the
// buffer exactly.
bool untouched(const unsigned char *from, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (from[i] != kUntouched) return false;
    return true;
}

// Compares the first n records with the library's entries in order and requires the rest of the
// buffer to be unwritten. The library vector needs at least n entries and the buffer room for n
// records; otherwise the unsigned remainder at the end would wrap to a huge size.
template <typename Entry>
void expectRecords(const std::vector<unsigned char> &out, const std::vector<Entry> &library, uint32_t n) {
    // A drive record takes 16 + 80 = 96 bytes and a volume record 16 + 16 = 32, so the third drive
    // record starts at byte 192.
    const std::size_t stride = sizeof(DiskDescriptor) + sizeof(Entry);
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        expectHead(&out[stride * i], sizeof(Entry));
        EXPECT_EQ(std::memcmp(&out[stride * i + sizeof(DiskDescriptor)], &library[i], sizeof(Entry)), 0);
    }
    EXPECT_TRUE(untouched(out.data() + stride * n, out.size() - stride * n)) << "written past record " << n;
}

using NvrDriveListTest = FakeModuleTest;

TEST_F(NvrDriveListTest, ANullCountIsRefusedBeforeAnythingIsAsked) {
    DiskDescriptor header{};
    // The module hands the caller's count pointer on to the library, so a null one has to be
    // stopped before the first call.
    EXPECT_EQ(q().Quelvar_GetPhysicalDrive(&header, nullptr, nullptr), 1u);
    EXPECT_EQ(fake().CallCount(), 0u);
}

TEST_F(NvrDriveListTest, NoDiskIsAFailureWithOrWithoutAnArray) {
    std::vector<unsigned char> out(2 * 96, kUntouched);
    DiskDescriptor header;
    std::memset(&header, kUntouched, sizeof header);
    // Starting at 9 shows that the 0 is really written. Each of the two queries ends after its
    // count call, hence two calls in all.
    uint32_t count = 9;
    EXPECT_EQ(q().Quelvar_GetPhysicalDrive(&header, nullptr, &count), 1u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(q().Quelvar_GetPhysicalDrive(&header, out.data(), &count), 1u);
    EXPECT_TRUE(untouched(out.data(), out.size()));
    EXPECT_TRUE(untouched(reinterpret_cast<unsigned char *>(&header), sizeof header));
    EXPECT_EQ(fake().CallCount(), 2u);
}

TEST_F(NvrDriveListTest, HeaderOnlyQueryAsksOnceAndTellsTheCount) {
    const auto disks = entries<NvrDiskEntry>(3, 10);
    fake().SetDisks(disks.data(), 3, 3, 3);
    DiskDescriptor header{};
    uint32_t count = 0;
    EXPECT_EQ(q().Quelvar_GetPhysicalDrive(&header, nullptr, &count), 0u);
    EXPECT_EQ(count, 3u);
    expectHead(reinterpret_cast<const unsigned char *>(&header), 0);
    const std::vector<FakeCall> calls = module().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, static_cast<uint32_t>(FAKE_ENTRY_GetHardDiskList));
    // A null array marks the library call as a count query, and the answer goes straight into the
    // caller's variable.
    EXPECT_EQ(calls[0].pointer, nullptr);
    EXPECT_EQ(calls[0].count, &count);

    // Without a header the count is still asked for, and the answer is a failure.
    count = 0;
    EXPECT_EQ(q().Quelvar_GetPhysicalDrive(nullptr, nullptr, &count), 1u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(fake().CallCount(), 2u);
}

TEST_F(NvrDriveListTest, ListingWithAnArrayAsksTwiceAndWritesNinetySixByteRecords) {
    const auto disks = entries<NvrDiskEntry>(3, 20);
    fake().SetDisks(disks.data(), 3, 3, 3);
    // There is room for five records but only three disks, so bytes 288 to 479 reveal a write past
    // the end.
    std::vector<unsigned char> out(5 * 96, kUntouched);
    // When a header and an array are both passed, the array wins and the header keeps its bytes.
    DiskDescriptor header;
    std::memset(&header, kUntouched, sizeof header);
    uint32_t count = 0;
    EXPECT_EQ(q().Quelvar_GetPhysicalDrive(&header, out.data(), &count), 0u);
    EXPECT_EQ(count, 3u);
    expectRecords(out, disks, 3);
    EXPECT_TRUE(untouched(reinterpret_cast<unsigned char *>(&header), sizeof header)) << "header written";

    const std::vector<FakeCall> calls = module().calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].pointer, nullptr);
    EXPECT_EQ(calls[0].count, &count);
    EXPECT_NE(calls[1].pointer, nullptr);
    EXPECT_NE(calls[1].pointer, out.data()) << "the library must fill the module's own zeroed array";
    EXPECT_EQ(calls[1].count, &count);
    // The 3 from the count query goes back in with the fill call, which then overwrites it with
    // its own answer.
    EXPECT_EQ(calls[1].countIn, 3u);
}

TEST_F(NvrDriveListTest, FillAnswersNeverMakeMoreRecordsThanTheCountQueryTold) {
    // The number of records is the smaller of the two answers: 2 then 5 gives 2, and 3 then 1
    // gives 1. The first answer sizes the module's array, so a larger second one must not be
    // believed. held is what the double can really copy, fillReport what it claims.
    const struct {
        const char *what;
        uint32_t countAnswer, held, fillReport;
        uint32_t records;
    } cases[] = {
        {"more disks on the fill than on the count", 2, 5, 5, 2},
        {"a fill that reports 0xFFFFFFFF", 2, 2, 0xFFFFFFFF, 2},
        {"fewer disks on the fill", 3, 1, 1, 1},
        {"no disk left on the fill", 3, 0, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake().Reset();
        const auto disks = entries<NvrDiskEntry>(c.held, 30);
        fake().SetDisks(disks.data(), c.held, c.countAnswer, c.fillReport);
        std::vector<unsigned char> out(6 * 96, kUntouched);
        uint32_t count = 0;
        // A list that is empty by the time of the fill call is still a success, unlike a count
        // query that finds no disk.
        EXPECT_EQ(q().Quelvar_GetPhysicalDrive(nullptr, out.data(), &count), 0u);
        EXPECT_EQ(count, c.records) << "the count must say how many records were written";
        expectRecords(out, disks, c.records);
        EXPECT_EQ(fake().CallCount(), 2u);
    }
}

TEST_F(NvrDriveListTest, FailedLibraryCallsWriteNoRecord) {
    const auto disks = entries<NvrDiskEntry>(2, 40);
    const struct {
        const char *what;
        int64_t countResult, fillResult;
        uint32_t calls;
    } cases[] = {
        {"count query fails", 1, 0, 1},
        {"count query answers -1", -1, 0, 1},
        {"fill call fails", 0, 1, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fake().Reset();
        fake().SetDisks(disks.data(), 2, 2, 2);
        // The queue is used in call order, so the first result belongs to the count query and the
        // second to the fill. Any nonzero answer tried here, 1 or -1, is a failure, and a failed
        // count query means that the fill is never made.
        fake().QueueResult(FAKE_ENTRY_GetHardDiskList, c.countResult);
        fake().QueueResult(FAKE_ENTRY_GetHardDiskList, c.fillResult);
        std::vector<unsigned char> out(3 * 96, kUntouched);
        uint32_t count = 0;
        // What count holds after a failure is not checked, so callers should go by the return
        // value.
        EXPECT_EQ(q().Quelvar_GetPhysicalDrive(nullptr, out.data(), &count), 1u);
        EXPECT_TRUE(untouched(out.data(), out.size()));
        EXPECT_EQ(fake().CallCount(), c.calls);
    }
}

TEST_F(NvrDriveListTest, ACountWhoseByteSizeOverflowsThirtyTwoBitsFailsCleanly) {
    // At 80 bytes an entry, 0x03333334 entries need 4294967360 bytes, which cut to 32 bits would
    // be just 64, less than one entry. For 0x10000000 the cut size would be exactly 0.
    for (uint32_t reported : {0x03333334u, 0x10000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(reported);
        fake().Reset();
        fake().SetDisks(nullptr, 0, reported, reported);
        std::vector<unsigned char> out(2 * 96, kUntouched);
        uint32_t count = 0;
        EXPECT_EQ(q().Quelvar_GetPhysicalDrive(nullptr, out.data(), &count), 1u);
        EXPECT_TRUE(untouched(out.data(), out.size()));
        EXPECT_EQ(fake().CallCount(), 1u) << "no fill call without room for the entries";
    }
}

class NvrDriveTest : public FakeModuleTest {
protected:
    // A drive record as the listing delivers it.
    std::vector<unsigned char> driveRecord() {
        fake().SetDisks(disk_.data(), 1, 1, 1);
        std::vector<unsigned char> out(96, kUntouched);
        uint32_t count = 0;
        EXPECT_EQ(q().Quelvar_GetPhysicalDrive(nullptr, out.data(), &count), 0u);
        // The listing made two library calls; they are dropped here so that a test counts only its
        // own. Tests prepare the double's answers after calling this helper.
        fake().Reset();
        return out;
    }
    // An open drive whose library handle is kDiskHandle; the fake is reset afterwards.
    IOHandle *openDrive() {
        // The record is destroyed when this function returns, so the open drive must not depend on
        // its memory.
        std::vector<unsigned char> record = driveRecord();
        fake().QueueResult(FAKE_ENTRY_OpenHardDisk, kDiskHandle);
        IOHandle *h = q().Quelvar_OpenPhysicalDrive(reinterpret_cast<const DiskDescriptor *>(record.data()));
        // From here on kDiskHandle is known only through the returned handle, so seeing it in a
        // later library call proves that the module kept it.
        fake().Reset();
        return h;
    }
    const std::vector<NvrDiskEntry> disk_ = entries<NvrDiskEntry>(1, 50);
};

TEST_F(NvrDriveTest, OpenHandsTheRecordsPayloadBackInPlace) {
    std::vector<unsigned char> record = driveRecord();
    fake().SetResult(FAKE_ENTRY_OpenHardDisk, kDiskHandle);
    IOHandle *h = q().Quelvar_OpenPhysicalDrive(reinterpret_cast<const DiskDescriptor *>(record.data()));
    ASSERT_NE(h, nullptr);
    std::vector<FakeCall> calls = module().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, static_cast<uint32_t>(FAKE_ENTRY_OpenHardDisk));
    // Byte 16 is the first one after the head, so the library works on the caller's own record and
    // not on a copy.
    EXPECT_EQ(calls[0].pointer, record.data() + 16);
    EXPECT_EQ(std::memcmp(calls[0].record, &disk_[0], sizeof(NvrDiskEntry)), 0);

    fake().Reset();
    EXPECT_EQ(q().Quelvar_CloseHandle(h), 0u);
    calls = module().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, static_cast<uint32_t>(FAKE_ENTRY_CloseHandle));
    EXPECT_EQ(calls[0].handle, kDiskHandle);
}

TEST_F(NvrDriveTest, BadDescriptorsAreRefusedWithoutAskingTheLibrary) {
    // Each case spoils one field and leaves the others valid, so that no other check can hide the
    // one being tested. Among the sizes, 16 is a volume's payload, 79 is one byte short, and 96 is
    // the whole drive record instead of its payload.
    const struct {
        const char *what;
        uint32_t tag, version, kind, payloadSize;
    } cases[] = {
        {"wrong tag", 0x5902, 1, 1, 80},
        {"zero tag", 0, 1, 1, 80},
        {"version 0", IO_MAGIC, 0, 1, 80},
        {"version 2", IO_MAGIC, 2, 1, 80},
        {"kind 0", IO_MAGIC, 1, 0, 80},
        {"kind 3", IO_MAGIC, 1, 3, 80},
        {"kind 0xFFFFFFFF", IO_MAGIC, 1, 0xFFFFFFFF, 80},
        {"local kind", IO_MAGIC, 1, QUELVAR_KIND_LOCAL, 80},
        {"header-only answer", IO_MAGIC, 1, 1, 0},
        {"volume record", IO_MAGIC, 1, 1, 16},
        {"payload of 79", IO_MAGIC, 1, 1, 79},
        {"payload of 96", IO_MAGIC, 1, 1, 96},
    };
    std::vector<unsigned char> record = driveRecord();
    // The library would accept the disk, so a null answer can only come from the module's own
    // checks.
    fake().SetResult(FAKE_ENTRY_OpenHardDisk, kDiskHandle);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const DiskDescriptor head{c.tag, c.version, c.kind, c.payloadSize};
        std::memcpy(record.data(), &head, sizeof head);
        EXPECT_EQ(q().Quelvar_OpenPhysicalDrive(reinterpret_cast<const DiskDescriptor *>(record.data())), nullptr);
    }
    EXPECT_EQ(q().Quelvar_OpenPhysicalDrive(nullptr), nullptr);
    EXPECT_EQ(fake().CallCount(), 0u);
}

TEST_F(NvrDriveTest, ADiskTheLibraryRefusesGivesNoHandle) {
    std::vector<unsigned char> record = driveRecord();
    // Zero stands for a refusal. The single call counted below shows that no close follows for a
    // disk that was never opened.
    fake().SetResult(FAKE_ENTRY_OpenHardDisk, 0);
    EXPECT_EQ(q().Quelvar_OpenPhysicalDrive(reinterpret_cast<const DiskDescriptor *>(record.data())), nullptr);
    EXPECT_EQ(fake().CallCount(), 1u);
}

TEST_F(NvrDriveTest, HeaderOnlyVolumeQueryAsksNothingAndLeavesTheCount) {
    IOHandle *h = openDrive();
    ASSERT_NE(h, nullptr);
    DiskDescriptor header{};
    // Unlike the drive listing, this query does not tell the count, so a caller cannot size its
    // array from it and brings room for 32 records instead.
    uint32_t count = 77;
    EXPECT_EQ(q().Quelvar_GetLogicVolume(h, &header, nullptr, &count), 0u);
    expectHead(reinterpret_cast<const unsigned char *>(&header), 0);
    EXPECT_EQ(count, 77u);
    // With neither a header nor an array there is nothing to fill in, which counts as a failure.
    EXPECT_EQ(q().Quelvar_GetLogicVolume(h, nullptr, nullptr, &count), 1u);
    EXPECT_EQ(fake().CallCount(), 0u);
    q().Quelvar_CloseHandle(h);
}

TEST_F(NvrDriveTest, VolumeListingWritesThirtyTwoByteRecordsOfWhatTheLibraryFilled) {
    IOHandle *h = openDrive();
    ASSERT_NE(h, nullptr);
    const auto volumes = entries<NvrVolumeEntry>(5, 60);
    fake().SetVolumes(volumes.data(), 5, 5);
    std::vector<unsigned char> out(33 * 32, kUntouched);
    uint32_t count = 12345;
    EXPECT_EQ(q().Quelvar_GetLogicVolume(h, nullptr, out.data(), &count), 0u);
    EXPECT_EQ(count, 5u);
    expectRecords(out, volumes, 5);
    const std::vector<FakeCall> calls = module().calls();
    // Volumes are fetched in one call without a count query before it, unlike drives.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, static_cast<uint32_t>(FAKE_ENTRY_GetDriverList));
    EXPECT_EQ(calls[0].handle, kDiskHandle);
    EXPECT_NE(calls[0].pointer, nullptr);
    EXPECT_NE(calls[0].pointer, out.data());
    EXPECT_EQ(calls[0].count, &count);
    EXPECT_EQ(calls[0].countIn, 12345u) << "the count reaches the library as the caller left it";
    q().Quelvar_CloseHandle(h);
}

TEST_F(NvrDriveTest, VolumeListingNeverWritesMoreThanThirtyTwoRecords) {
    // The reported number decides, capped at 32: a report of 40 gives 32 records, and so does a
    // report of 33 with only 3 filled. No volume at all is a success here, whereas no drive is a
    // failure.
    const struct {
        const char *what;
        uint32_t held, report, records;
    } cases[] = {
        {"40 volumes reported", 40, 40, 32},
        {"0xFFFFFFFF reported", 32, 0xFFFFFFFF, 32},
        {"33 reported, 3 filled", 3, 33, 32},
        {"exactly 32", 32, 32, 32},
        {"none", 0, 0, 0},
    };
    IOHandle *h = openDrive();
    ASSERT_NE(h, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto volumes = entries<NvrVolumeEntry>(c.held, 70);
        fake().SetVolumes(volumes.data(), c.held, c.report);
        std::vector<unsigned char> out(34 * 32, kUntouched);
        uint32_t count = 0;
        EXPECT_EQ(q().Quelvar_GetLogicVolume(h, nullptr, out.data(), &count), 0u);
        EXPECT_EQ(count, c.records) << "the count must say how many records were written";
        // Entries the library did not fill reach the caller as the module's zeroed scratch.
        std::vector<NvrVolumeEntry> expected(volumes);
        // This cuts 40 entries down to 32 in the first case and pads 3 up to 32 with zeroed ones
        // in the third.
        expected.resize(c.records, NvrVolumeEntry{});
        expectRecords(out, expected, c.records);
    }
    q().Quelvar_CloseHandle(h);
}

TEST_F(NvrDriveTest, FailedOrRefusedVolumeListingsWriteNothing) {
    IOHandle *h = openDrive();
    ASSERT_NE(h, nullptr);
    const auto volumes = entries<NvrVolumeEntry>(4, 80);
    fake().SetVolumes(volumes.data(), 4, 4);
    std::vector<unsigned char> out(32 * 32, kUntouched);
    uint32_t count = 0;

    // The failure is queued for one library call only. The two listings after it, one with a null
    // count and one with a null handle, are turned down by the module, so the call count stays at
    // 1.
    fake().QueueResult(FAKE_ENTRY_GetDriverList, 1);
    EXPECT_EQ(q().Quelvar_GetLogicVolume(h, nullptr, out.data(), &count), 1u);
    EXPECT_EQ(fake().CallCount(), 1u);
    EXPECT_EQ(q().Quelvar_GetLogicVolume(h, nullptr, out.data(), nullptr), 1u);
    EXPECT_EQ(q().Quelvar_GetLogicVolume(nullptr, nullptr, out.data(), &count), 1u);
    EXPECT_EQ(fake().CallCount(), 1u);
    EXPECT_TRUE(untouched(out.data(), out.size()));
    q().Quelvar_CloseHandle(h);
}

TEST_F(NvrDriveTest, AHandleOfAnotherKindIsNotADrive) {
    // The file is opened first because openDrive() resets the double at its end, which drops this
    // open from the log as well.
    fake().QueueResult(FAKE_ENTRY_OpenFileByRName, 0x77);
    IOHandle *file = q().Quelvar_OpenFile("QZNVR://hd0/p1/a", 16, QUELVAR_NVR_PLAIN);
    ASSERT_NE(file, nullptr);
    IOHandle *drive = openDrive();
    ASSERT_NE(drive, nullptr);
    std::vector<unsigned char> out(32 * 32, kUntouched);
    uint32_t count = 0;
    char buffer[8];
    // Each handle is tried where the other kind is expected. Both still close normally afterwards,
    // so a refused call does not harm the handle.
    EXPECT_EQ(q().Quelvar_GetLogicVolume(file, nullptr, out.data(), &count), 1u);
    EXPECT_EQ(q().Quelvar_ReadFile(drive, buffer, sizeof buffer), 0u);
    EXPECT_EQ(q().Quelvar_SeekFile(drive, 1, 0), 0);
    EXPECT_EQ(fake().CallCount(), 0u);
    EXPECT_EQ(q().Quelvar_CloseHandle(drive), 0u);
    EXPECT_EQ(q().Quelvar_CloseHandle(file), 0u);
}

}  // namespace
}  // namespace qvtest
