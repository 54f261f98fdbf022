// A disk image cut short (a copy that stopped early), made from the GPT sample during the run:
// partitions before the cut read as on the whole disk, the partition across it reads what lies
// before the cut and fails with the reason past it, a partition past the end is refused.
#include <gtest/gtest.h>

#include <algorithm>

#include "client_calls.h"
#include "qzhdc.h"
#include "test_images.h"
#include "test_support.h"

using namespace dctest;

namespace {

const uint64_t kMiB = 1024 * 1024;

std::string lastError() { return QZHDC_LastErrorText(); }

// The whole file, or false with the disk-client's reason.
bool readWhole(const std::string &remotePath, std::string &content, std::string &why) {
    content.clear();
    uint32_t file = QZHDC_OpenFileByRName(remotePath.c_str());
    if (file == 0) {
        why = lastError();
        return false;
    }
    std::string buffer(1 << 20, '\0');
    int32_t got;
    while ((got = QZHDC_ReadFile(file, &buffer[0], static_cast<uint32_t>(buffer.size()))) > 0)
        content.append(buffer, 0, static_cast<size_t>(got));
    why = got < 0 ? lastError() : "";
    QZHDC_CloseHandle(file);
    return got == 0;
}

const VolumeLayout &gptVolume(uint32_t number) {
    for (const VolumeLayout &v : layout())
        if (v.disk == "gpt.img" && v.number == number) return v;
    throw std::runtime_error("the layout has no gpt.img volume");
}

class TruncatedDisk : public ::testing::Test {
protected:
    // Configures a copy of the GPT sample cut at `size` bytes as hd0.
    void cutAt(uint64_t size) {
        std::vector<uint8_t> bytes = loadImage("gpt.img");
        ASSERT_GT(bytes.size(), size);
        qvtest::writeFile(dir / "cut.img", std::string(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(size)));
        configureDisks({dir / "cut.img"});
    }
    qvtest::TempDir dir;
};

// The files of the tree on volume p<number>: how many read byte for byte and how many failed,
// each failure with a reason that says where the image ends.
void readTree(uint32_t number, const std::string &endText, size_t &whole, size_t &failed) {
    whole = failed = 0;
    for (const TreeEntry &e : manifest()) {
        // The thousands of small files of many/ and the 5 GiB sparse file add time, not cases.
        if (e.type != 'f' || e.path.rfind("many/", 0) == 0 || e.size > 8 * kMiB) continue;
        std::string content, why, path = "/hd0/p" + std::to_string(number) + "/" + e.path;
        if (readWhole(path, content, why)) {
            ++whole;
            EXPECT_EQ(content.size(), e.size) << path;
            EXPECT_TRUE(content == readSource(e.path, 0, static_cast<size_t>(e.size))) << path;
        } else {
            ++failed;
            EXPECT_NE(why.find(endText), std::string::npos) << path << ": " << why;
        }
    }
}

TEST_F(TruncatedDisk, PartitionsBeforeTheCutReadAndTheCutOneReadsUpToIt) {
    const VolumeLayout &p1 = gptVolume(1), &p2 = gptVolume(2);
    ASSERT_EQ(p1.offset + p1.size, p2.offset);
    // 6 MiB into p2: through the file data, after the metadata.
    const uint64_t cut = p2.offset + 6 * kMiB;
    cutAt(cut);
    const std::string ends = "the disk image ends at " + std::to_string(cut / kMiB) + ".0 MiB";

    // The disk lists both volumes at the table's sizes, and says that it is shorter than its table.
    NvrVolumeEntry volumes[QUELVAR_MAX_VOLUMES];
    uint32_t count = 0;
    ASSERT_EQ(QZHDC_GetDriverListByRName("/hd0", volumes, &count), 0u) << lastError();
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(volumes[1].sizeLow | uint64_t(volumes[1].sizeHigh) << 32, p2.size);
    EXPECT_EQ(volumes[1].fsKind, QZHDC_FS_EXT4);
    EXPECT_NE(lastError().find("partition 2 lies outside the disk: the disk ends at " + std::to_string(cut / kMiB) + ".0 MiB"),
              std::string::npos)
        << lastError();
    EXPECT_EQ(namesOf("/hd0/*"), (std::vector<std::string>{"p1", "p2"}));

    size_t whole = 0, failed = 0;
    readTree(1, ends, whole, failed);
    EXPECT_EQ(failed, 0u) << "p1 lies wholly before the cut";
    EXPECT_GT(whole, 0u);

    // p2 mounts and lists; what lies before the cut reads, what needs bytes past it fails.
    EXPECT_FALSE(namesOf("/hd0/p2/*").empty()) << lastError();
    readTree(2, ends, whole, failed);
    EXPECT_GT(whole, 0u);
    EXPECT_GT(failed, 0u);
}

TEST_F(TruncatedDisk, APartitionPastTheEndIsRefusedAndTheOthersServed) {
    const VolumeLayout &p2 = gptVolume(2);
    cutAt(p2.offset);
    std::vector<Listed> listed;
    EXPECT_FALSE(listPath("/hd0/p2/*", listed));
    EXPECT_NE(lastError().find("hd0/p2 lies outside the disk: the disk ends at"), std::string::npos) << lastError();
    size_t whole = 0, failed = 0;
    readTree(1, "-", whole, failed);
    EXPECT_EQ(failed, 0u);
    EXPECT_GT(whole, 0u);
}

}  // namespace
