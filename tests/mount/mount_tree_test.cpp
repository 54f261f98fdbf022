// The mount's tree over a disk-client double that records what each lookup asks of the recorder:
// a name in a large folder is looked up alone, a small folder is listed once for all its names,
// and a recorder that stops answering fails a lookup instead of making the name absent. Also the
// bound of the caches.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_controls.h"
#include "mount_cache.h"
#include "mount_tree.h"
#include "test_support.h"

namespace qvtest {
namespace {

using qvcli::Entry;
using qvcli::EntryKind;
using qvcli::MountTree;
using qvcli::TreeStatus;
using Paths = std::vector<std::string>;

const uint32_t kLargeFolder = 1 << 20;  // bytes of directory blocks: tens of thousands of names
const uint32_t kSmallFolder = 4096;

class TreeWithDouble : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t count = 0;
        Quelvar_GetPhysicalDrive(nullptr, nullptr, &count);  // loads the double beside the module
        ASSERT_TRUE(fake.resolve()) << "the double is not loaded beside the module";
        fake.Reset();
        // One disk hd0 with one volume p1, which answers every open and search.
        NvrDiskEntry disk{};
        std::strcpy(disk.name, "hd0");
        disk.sizeLow = 1u << 30;
        fake.SetDisks(&disk, 1, 1, 1);
        NvrVolumeEntry volume{};
        volume.number = 1;
        volume.sizeLow = 1u << 29;
        fake.SetVolumes(&volume, 1, 1);
        fake.SetResult(FAKE_ENTRY_OpenHardDisk, 9);
        fake.SetResult(FAKE_ENTRY_OpenFindFileByRName, 40);
    }
    void TearDown() override { fake.Reset(); }

    // Every search answers these entries.
    void answer(const std::vector<NvrFindEntry> &entries) { fake.SetFindChain(entries.data(), uint32_t(entries.size())); }

    // A tree on the volume whose root holds the one folder given.
    void startWithFolder(const char *name, uint32_t size) {
        answer({fakeEntry(name, QZHDC_ENTRY_DIRECTORY, size)});
        std::string why;
        ASSERT_EQ(tree.start(why), TreeStatus::Ok) << why;
        EXPECT_EQ(tree.space().bytes, 1u << 29) << "the volume record's size";
    }

    FakeControls fake;
    MountTree tree{"QZNVR://hd0/p1", false, 1 << 20};
};

TEST_F(TreeWithDouble, ANameInALargeFolderIsLookedUpAloneAndThenCached) {
    startWithFolder("big", kLargeFolder);
    answer({fakeEntry("rec.264", QZHDC_ENTRY_FILE, 123)});
    fake.QueueResult(FAKE_ENTRY_OpenFindFileByRName, 40);  // the path itself: the file's entry
    fake.QueueResult(FAKE_ENTRY_OpenFindFileByRName, 0);   // the path as a folder: it is none
    uint32_t from = fake.CallCount();
    Entry e;
    ASSERT_EQ(tree.stat("/big/rec.264", e), TreeStatus::Ok);
    EXPECT_EQ(e.kind, EntryKind::File);
    EXPECT_EQ(e.size, 123u);
    EXPECT_EQ(fake.searchedSince(from), (Paths{"/hd0/p1/big/rec.264", "/hd0/p1/big/rec.264/"}));

    from = fake.CallCount();
    ASSERT_EQ(tree.stat("/big/rec.264", e), TreeStatus::Ok);
    EXPECT_EQ(fake.CallCount(), from) << "asked again, the recorder is not";
}

TEST_F(TreeWithDouble, ASmallFolderIsListedOnceForAllItsNames) {
    startWithFolder("ch01", kSmallFolder);
    answer({fakeEntry("a.264", QZHDC_ENTRY_FILE, 1), fakeEntry("b.264", QZHDC_ENTRY_FILE, 2)});
    uint32_t from = fake.CallCount();
    Entry e;
    EXPECT_EQ(tree.stat("/ch01/a.264", e), TreeStatus::Ok);
    EXPECT_EQ(tree.stat("/ch01/b.264", e), TreeStatus::Ok);
    EXPECT_EQ(e.size, 2u);
    EXPECT_EQ(tree.stat("/ch01/c.264", e), TreeStatus::NotFound);
    EXPECT_EQ(tree.stat("/ch01/a.264/x", e), TreeStatus::NotDirectory);
    std::shared_ptr<const qvcli::Listing> listing;
    ASSERT_EQ(tree.list("/ch01", listing), TreeStatus::Ok);
    EXPECT_EQ(listing->entries.size(), 2u);
    EXPECT_EQ(fake.searchedSince(from), (Paths{"/hd0/p1/ch01/*"}));
}

TEST_F(TreeWithDouble, AMissingNameIsAbsentOnlyWhileTheRecorderAnswers) {
    startWithFolder("big", kLargeFolder);
    fake.SetResult(FAKE_ENTRY_OpenFindFileByRName, 0);  // nothing matches any search now
    uint32_t from = fake.CallCount();
    Entry e;
    EXPECT_EQ(tree.stat("/big/rec.srt", e), TreeStatus::NotFound);
    EXPECT_EQ(fake.searchedSince(from), (Paths{"/hd0/p1/big/rec.srt", "/hd0/p1/big/rec.sr?"}))
        << "the folder itself is never listed";

    fake.SetResult(FAKE_ENTRY_OpenHardDisk, 0);  // the disk is gone
    EXPECT_EQ(tree.stat("/big/rec.idx", e), TreeStatus::Failed);
    EXPECT_EQ(tree.stat("/big/rec.srt", e), TreeStatus::NotFound) << "what was learnt stays";
    std::shared_ptr<const qvcli::Listing> listing;
    EXPECT_EQ(tree.list("/big", listing), TreeStatus::Failed) << "an unreadable folder is not an empty one";
}

TEST(BoundedCache, DropsTheLeastRecentlyUsedToStayWithinItsBound) {
    qvcli::BoundedCache<std::string> cache(1000);
    auto value = std::make_shared<const std::string>("v");
    cache.put("a", value, 200);
    cache.put("b", value, 200);
    ASSERT_NE(cache.find("a"), nullptr);  // now b is the least recently used
    cache.put("c", value, 200);
    EXPECT_LE(cache.bytes(), 1000u);
    EXPECT_EQ(cache.find("b"), nullptr);
    EXPECT_NE(cache.find("a"), nullptr);
    EXPECT_NE(cache.find("c"), nullptr);

    cache.put("huge", value, 5000);
    EXPECT_EQ(cache.find("huge"), nullptr) << "a value over the whole bound is not kept";
    EXPECT_NE(cache.find("c"), nullptr) << "... nor does it push others out";
    cache.put("c", value, 10);
    EXPECT_EQ(cache.size(), 2u) << "a key put again replaces its value";
}

}  // namespace
}  // namespace qvtest
