// Binding the disk-client's entry points by name: builds of the double that lack some of the 16
// names, loaded by the module for real. Every NVR operation works when its entry points are there
// and answers its failure value, calling nothing, when one is missing.
#include <bitset>
#include <cstring>
#include <string>
#include <vector>

#include "fake_module.h"

namespace qvtest {
namespace {

// Runs the module against several builds of the client double and checks that an operation works
// exactly when the entry points it needs are exported. variants() pairs each build's folder with a
// bitset of its missing names; SetUp loads that build, and the tests derive their expected answers
// from has(). One index serves the bitset, kEntryNames and the FAKE_ENTRY_ constants, so all three
// must keep the same order. Calls are mostly counted as differences around an operation, which
// shows that a missing entry point leads to no call.
const char *const kEntryNames[] = {
#define QVTEST_ENTRY_NAME(name, result, params) #name,
    QZHDC_ENTRY_POINTS(QVTEST_ENTRY_NAME)
#undef QVTEST_ENTRY_NAME
};
// Only the number of names is checked; a changed order would still compile and give the bits
// another meaning.
static_assert(sizeof kEntryNames / sizeof kEntryNames[0] == FAKE_ENTRY_COUNT, "one name per entry point");

using Missing = std::bitset<FAKE_ENTRY_COUNT>;

struct Variant {
    std::string folder;
    Missing missing;
};

std::vector<Variant> variants() {
    std::vector<Variant> all{{"fake", Missing{}}};
    Missing odd;
    // Indexes 1, 3, 5 and so on up to 15 are missing, so half of the names remain.
    for (uint32_t i = 1; i < FAKE_ENTRY_COUNT; i += 2) odd.set(i);
    all.push_back({"fake-partial", odd});
    // Each of these builds lacks a single name, so a failing test points straight at one entry
    // point.
    for (uint32_t i = 0; i < FAKE_ENTRY_COUNT; ++i) all.push_back({std::string("fake-without-") + kEntryNames[i], Missing{}.set(i)});
    return all;
}

// These are nonzero because a zero answer from an open call means that the library refused.
constexpr uint32_t kDisk = 0x100, kFile = 0x200, kRecording = 0x300, kSearch = 0x400;

class NvrBindingTest : public ::testing::TestWithParam<Variant> {
protected:
    void SetUp() override {
        module_ = std::make_unique<FakeModule>(GetParam().folder);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use module_
        // without checking it.
        ASSERT_TRUE(module_->ok()) << GetParam().folder;
        const FakeControls &f = module_->fake();
        f.Reset();
        disks_.resize(2);
        std::memset(disks_.data(), 0x5A, disks_.size() * sizeof(NvrDiskEntry));
        f.SetDisks(disks_.data(), 2, 2, 2);
        const NvrVolumeEntry volumes[3] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}};
        f.SetVolumes(volumes, 3, 3);
        // FindFirst delivers the first entry and one FindNext the second; the FindNext after that
        // reports the end.
        const NvrFindEntry chain[2] = {};
        f.SetFindChain(chain, 2);
        f.SetResult(FAKE_ENTRY_OpenHardDisk, kDisk);
        f.SetResult(FAKE_ENTRY_OpenFileByRName, kFile);
        f.SetResult(FAKE_ENTRY_OpenAVFileByRName, kRecording);
        f.SetResult(FAKE_ENTRY_OpenFindFileByRName, kSearch);
        f.SetResult(FAKE_ENTRY_ReadFile, 8);
        f.SetResult(FAKE_ENTRY_GetFileLength, 1000);
        f.SetResult(FAKE_ENTRY_GetFileCurrentPosition, 40);
        f.SetResult(FAKE_ENTRY_SeekFile, 50);
    }

    bool has(uint32_t entry) const { return !GetParam().missing.test(entry); }
    const ModuleApi &q() const { return module_->api(); }
    uint32_t calls() const { return module_->fake().CallCount(); }

    std::unique_ptr<FakeModule> module_;
    std::vector<NvrDiskEntry> disks_;
};

TEST_P(NvrBindingTest, TheDoubleExportsExactlyTheNamesOfItsBuild) {
    for (uint32_t i = 0; i < FAKE_ENTRY_COUNT; ++i) {
        const std::string name = std::string("QZHDC_") + kEntryNames[i];
        // This must hold in both directions, or has() would give the other tests wrong
        // expectations.
        EXPECT_EQ(LoadedModule::symbolOf(kClientFile, name.c_str()) != nullptr, has(i)) << name;
    }
}

TEST_P(NvrBindingTest, DriveCallsNeedTheirEntryPoints) {
    const bool list = has(FAKE_ENTRY_GetHardDiskList);
    DiskDescriptor header{};
    uint32_t count = 0;
    uint32_t before = calls();
    // The header query asks the library once and the array listing twice, first for the count and
    // then for the entries, which makes the three calls expected below.
    EXPECT_EQ(q().Quelvar_GetPhysicalDrive(&header, nullptr, &count), list ? 0u : 1u);
    std::vector<unsigned char> drives(2 * 96);
    EXPECT_EQ(q().Quelvar_GetPhysicalDrive(nullptr, drives.data(), &count), list ? 0u : 1u);
    EXPECT_EQ(calls() - before, list ? 3u : 0u);

    // The record is put together by hand, so that opening can also be tested in builds that cannot
    // list drives.
    QuelvarDriveRecord record{{IO_MAGIC, 1, QUELVAR_KIND_NVR, 80}, {}};
    std::memcpy(record.payload, &disks_[0], sizeof record.payload);
    before = calls();
    IOHandle *drive = q().Quelvar_OpenPhysicalDrive(&record.head);
    ASSERT_EQ(drive != nullptr, has(FAKE_ENTRY_OpenHardDisk));
    if (drive == nullptr) {
        EXPECT_EQ(calls(), before);
        return;
    }
    const bool volumes = has(FAKE_ENTRY_GetDriverList);
    std::vector<unsigned char> out(32 * 32);
    before = calls();
    // The header-only query fails without GetDriverList although it would not call it; only the
    // array query adds to the call count.
    EXPECT_EQ(q().Quelvar_GetLogicVolume(drive, &header, nullptr, &count), volumes ? 0u : 1u);
    EXPECT_EQ(q().Quelvar_GetLogicVolume(drive, nullptr, out.data(), &count), volumes ? 0u : 1u);
    if (volumes) {
        EXPECT_EQ(count, 3u);
    }
    EXPECT_EQ(calls() - before, volumes ? 1u : 0u);

    before = calls();
    // Closing a drive answers 0 even when CloseHandle is missing, whereas files and searches
    // answer 1 in that case.
    EXPECT_EQ(q().Quelvar_CloseHandle(drive), 0u);
    EXPECT_EQ(calls() - before, has(FAKE_ENTRY_CloseHandle) ? 1u : 0u);
}

TEST_P(NvrBindingTest, FileCallsNeedTheirEntryPoints) {
    const char *path = "QZNVR://hd0/p1/rec";
    uint32_t before = calls();
    IOHandle *plain = q().Quelvar_OpenFile(path, 18, QUELVAR_NVR_PLAIN);
    IOHandle *recording = q().Quelvar_OpenFile(path, 18, QUELVAR_NVR_AV);
    EXPECT_EQ(plain != nullptr, has(FAKE_ENTRY_OpenFileByRName));
    EXPECT_EQ(recording != nullptr, has(FAKE_ENTRY_OpenAVFileByRName));
    EXPECT_EQ(calls() - before, (plain ? 1u : 0u) + (recording ? 1u : 0u));

    for (IOHandle *h : {plain, recording}) {
        if (h == nullptr) continue;
        char buffer[8];
        EXPECT_EQ(q().Quelvar_ReadFile(h, buffer, sizeof buffer), has(FAKE_ENTRY_ReadFile) ? 8u : 0u);
        EXPECT_EQ(q().Quelvar_GetLength(h), has(FAKE_ENTRY_GetFileLength) ? 1000 : 0);
        EXPECT_EQ(q().Quelvar_GetPosition(h), has(FAKE_ENTRY_GetFileCurrentPosition) ? 40 : 0);
        EXPECT_EQ(q().Quelvar_SeekFile(h, 50, QUELVAR_SEEK_BEGIN), has(FAKE_ENTRY_SeekFile) ? 50 : 0);
        // The expected value does not depend on has(): a write is refused even in builds that
        // export WriteFile.
        EXPECT_EQ(q().Quelvar_WriteFile(h, buffer, sizeof buffer), 0u);
        EXPECT_EQ(q().Quelvar_CloseHandle(h), has(FAKE_ENTRY_CloseHandle) ? 0u : 1u);
    }
    EXPECT_EQ(module_->fake().CallCountOf(FAKE_ENTRY_WriteFile), 0u);
}

TEST_P(NvrBindingTest, SearchCallsNeedTheirEntryPoints) {
    // CloseHandle is not among the conditions; without it the search still opens and runs, and
    // only the close at the end answers 1.
    const bool search = has(FAKE_ENTRY_OpenFindFileByRName) && has(FAKE_ENTRY_GetFindFile);
    NvrFindEntry entry{};
    const uint32_t before = calls();
    IOHandle *h = q().Quelvar_FindFirst("QZNVR://hd0/p1", &entry);
    ASSERT_EQ(h != nullptr, search);
    if (h == nullptr) {
        EXPECT_EQ(calls(), before) << "a search that cannot be read must not be opened";
        return;
    }
    EXPECT_EQ(q().Quelvar_FindNext(h, &entry), 0u);
    EXPECT_EQ(q().Quelvar_FindNext(h, &entry), 1u);
    EXPECT_EQ(q().Quelvar_CloseHandle(h), has(FAKE_ENTRY_CloseHandle) ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Builds, NvrBindingTest, ::testing::ValuesIn(variants()),
                         [](const ::testing::TestParamInfo<Variant> &info) {
                             // GoogleTest does not accept hyphens in parameter names, so
                             // fake-partial becomes fake_partial.
                             std::string name = info.param.folder;
                             for (char &c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace qvtest
