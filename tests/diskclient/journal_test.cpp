// Volumes whose journal needs recovery, made for real by debugfs (journal_open, journal_write,
// journal_close) and read through the entry points: every listing and file equals the copy that
// e2fsprogs' own recovery made, the dirty image's bytes stay as they were, and with
// QZDISKCLIENT_JOURNAL=ignore the volume reads as it stands (as the base image it was made from).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "client_calls.h"
#include "format/ext_volume.h"
#include "io/disk_io.h"
#include "io/last_error.h"
#include "qzhdc.h"
#include "test_images.h"
#include "test_support.h"

using namespace dctest;

namespace {

// Every entry under a remote directory by its path inside the volume: kind, size, time and
// permissions, and a file's whole content.
void snapshot(const std::string &root, const std::string &inside, std::map<std::string, std::string> &out) {
    std::vector<Listed> entries;
    if (!listPath(root + inside, entries)) return;
    for (const Listed &e : entries) {
        std::string path = inside + "/" + e.name();
        std::string description = std::to_string(e.info.kind) + " " + std::to_string(e.size()) + " " +
                                  std::to_string(e.info.mtime) + " " + std::to_string(e.info.permissions);
        if (e.info.kind == QZHDC_ENTRY_FILE) {
            std::string content;
            description += readFile(root + path, content) ? " " + content : " (unreadable)";
        }
        out[path] = description;
        if (e.info.kind == QZHDC_ENTRY_DIRECTORY) snapshot(root, path, out);
    }
}

std::map<std::string, std::string> tree(const std::string &volume) {
    std::map<std::string, std::string> out;
    snapshot(volume, "", out);
    return out;
}

// The paths where two trees differ, for a readable failure.
std::string differences(const std::map<std::string, std::string> &a, const std::map<std::string, std::string> &b) {
    std::string out;
    for (const auto &entry : a) {
        auto other = b.find(entry.first);
        if (other == b.end()) out += " only-first:" + entry.first;
        else if (other->second != entry.second) out += " differs:" + entry.first;
    }
    for (const auto &entry : b)
        if (!a.count(entry.first)) out += " only-second:" + entry.first;
    return out;
}

struct Settings {
    Settings() { setVariable("QZDISKCLIENT_JOURNAL", nullptr); }
    ~Settings() { setVariable("QZDISKCLIENT_JOURNAL", nullptr); }
};

struct DirtyCase {
    const char *image;  // journal-<image>.img, with journal-<image>.replayed.img
    const char *base;   // the image the dirty one was made from
};

// Revoked blocks, revokes that an earlier write does not escape, an escaped block (a recording
// that starts with the journal's magic number) and an uncommitted last transaction are in every
// case; then each journal format: checksums v3 and v2 (64- and 32-bit
// block numbers), none, version 1, an ext3 journal whose inode is mapped by blocks, 4 KiB blocks
// (the replay rewrites the inode-table block read to find the journal), a torn last commit, a log
// that wraps around the journal's end.
const DirtyCase kDirtyCases[] = {
    {"v3", "journal-base.img"},          {"v2", "journal-base.img"},
    {"plain", "journal-base.img"},       {"32bit-v2", "journal-base-32bit.img"},
    {"32bit-plain", "journal-base-32bit.img"}, {"v1", "journal-base-32bit.img"},
    {"ext3", "journal-base-ext3.img"},        {"4k", "journal-base-4k.img"},
    {"torn", "journal-base.img"},        {"wrap", "journal-base.img"},
    {"fast-commit", "journal-base-fc.img"},
};

TEST(Journals, ADirtyVolumeReadsAsItsRecoveredCopyAndStaysUnwritten) {
    Settings settings;
    for (const DirtyCase &c : kDirtyCases) {
        SCOPED_TRACE(c.image);
        const std::string dirty = "disks/journal-" + std::string(c.image) + ".img";
        const std::string replayed = "disks/journal-" + std::string(c.image) + ".replayed.img";
        const std::string before = qvtest::readFile(imagePath(dirty));
        configureDisks({imagePath(dirty), imagePath(replayed), imagePath("disks/" + std::string(c.base))});

        std::map<std::string, std::string> recovered = tree("/hd1/p1");
        std::map<std::string, std::string> asItStands = tree("/hd2/p1");
        ASSERT_GT(recovered.size(), 10u);
        ASSERT_NE(differences(recovered, asItStands), "");  // the journal changes what the volume holds
        EXPECT_EQ(differences(tree("/hd0/p1"), recovered), "");
        EXPECT_EQ(qvtest::readFile(imagePath(dirty)), before);

        setVariable("QZDISKCLIENT_JOURNAL", "ignore");
        EXPECT_EQ(differences(tree("/hd0/p1"), asItStands), "");
        setVariable("QZDISKCLIENT_JOURNAL", nullptr);
    }
}

// The recovered copies themselves: the blocks that the transactions revoked or did not commit
// hold garbage in the journal, and must not show.
TEST(Journals, RevokedAndUncommittedBlocksAreNotReplayed) {
    Settings settings;
    configureDisks({imagePath("disks/journal-v3.img")});
    std::string content;
    ASSERT_TRUE(readFile("/hd0/p1/dir/file-3.txt", content)) << QZHDC_LastErrorText();
    EXPECT_EQ(content, "journal file 3\n");
    ASSERT_TRUE(readFile("/hd0/p1/dir/file-4.txt", content));
    EXPECT_EQ(content, "journal file 4\n");
    std::vector<std::string> names = namesOf("/hd0/p1/rec");
    EXPECT_EQ(names, (std::vector<std::string>{"rec1.bin", "rec2.bin"}));
    EXPECT_FALSE(readFile("/hd0/p1/dir/file-7.txt", content));  // removed by a replayed transaction
}

TEST(Journals, ADamagedJournalLeavesTheVolumeAsItStandsAndSaysWhy) {
    Settings settings;
    configureDisks({imagePath("disks/journal-damaged.img"), imagePath("disks/journal-base.img")});
    uint32_t search = QZHDC_OpenFindFileByRName("/hd0/p1/dir");
    ASSERT_NE(search, 0u) << QZHDC_LastErrorText();
    const std::string reason = QZHDC_LastErrorText();
    QZHDC_CloseHandle(search);
    EXPECT_NE(reason.find("journal"), std::string::npos) << reason;
    EXPECT_NE(reason.find("checksum"), std::string::npos) << reason;
    EXPECT_NE(reason.find("as it stands"), std::string::npos) << reason;
    EXPECT_EQ(differences(tree("/hd0/p1"), tree("/hd1/p1")), "");
}

TEST(Journals, FastCommitsThatAreNotReplayedAreNamed) {
    Settings settings;
    configureDisks({imagePath("disks/journal-fast-commit.img")});
    uint32_t search = QZHDC_OpenFindFileByRName("/hd0/p1/rec");
    ASSERT_NE(search, 0u) << QZHDC_LastErrorText();
    EXPECT_NE(std::string(QZHDC_LastErrorText()).find("fast commits"), std::string::npos) << QZHDC_LastErrorText();
    QZHDC_CloseHandle(search);
}

TEST(Journals, AnExternalJournalThatNeedsRecoveryIsRefused) {
    Settings settings;
    configureDisks({imagePath("disks/journal-external.img")});
    EXPECT_EQ(QZHDC_OpenFindFileByRName("/hd0/p1/dir"), 0u);
    const std::string reason = QZHDC_LastErrorText();
    EXPECT_NE(reason.find("external journal"), std::string::npos) << reason;
    EXPECT_NE(reason.find("incompatible feature"), std::string::npos) << reason;
    setVariable("QZDISKCLIENT_JOURNAL", "ignore");
    EXPECT_EQ(namesOf("/hd0/p1/dir").size(), 12u) << QZHDC_LastErrorText();
}

// The overlay holds each replaced block once, so it never outgrows the journal.
TEST(Journals, TheOverlayIsBoundedByTheJournal) {
    std::unique_ptr<qzdc::DiskFile> disk = qzdc::DiskFile::open(imagePath("disks/journal-wrap.img"));
    ASSERT_TRUE(disk);
    qzdc::ExtVolume fs;
    ASSERT_TRUE(fs.mount(*disk)) << qzdc::lastErrorText();
    EXPECT_GT(fs.replayedBlocks(), 30u);
    EXPECT_LE(fs.replayedBlocks(), 1024u);  // the journal's blocks
    EXPECT_EQ(fs.notice(), "");
}

}  // namespace
