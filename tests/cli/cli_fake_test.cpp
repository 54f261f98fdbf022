// quelvar's copy against a disk-client double that answers what each case needs: a read that
// fails midway, or a source that reads back other bytes the second time. The command runs in
// this process, with the module and the double beside this program.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "commands.h"
#include "progress.h"
#include "storage.h"
#include "fake_controls.h"
#include "test_support.h"

#if defined(_WIN32)
#include <io.h>
#define qv_dup _dup
#define qv_dup2 _dup2
#define qv_close _close
#define qv_fileno _fileno
#else
#include <unistd.h>
#define qv_dup dup
#define qv_dup2 dup2
#define qv_close close
#define qv_fileno fileno
#endif

namespace qvtest {
namespace {

struct Output {
    int exitCode;
    std::string out, err;
};

// Runs quelvar with args in this process, its standard output and error caught in files.
Output runInProcess(const std::vector<std::string> &args) {
    TempDir dir;
    std::string outPath = dir / "out", errPath = dir / "err";
    std::fflush(stdout);
    std::fflush(stderr);
    int savedOut = qv_dup(1), savedErr = qv_dup(2);
    std::FILE *out = std::fopen(outPath.c_str(), "wb");
    std::FILE *err = std::fopen(errPath.c_str(), "wb");
    qv_dup2(qv_fileno(out), 1);
    qv_dup2(qv_fileno(err), 2);
    int code = qvcli::runQuelvar(args);
    std::fflush(stdout);
    std::fflush(stderr);
    qv_dup2(savedOut, 1);
    qv_dup2(savedErr, 2);
    qv_close(savedOut);
    qv_close(savedErr);
    std::fclose(out);
    std::fclose(err);
    return Output{code, readFile(outPath), readFile(errPath)};
}

const uint32_t kChunk = 65536;
const uint32_t kLength = 3 * kChunk;
const char kSource[] = "QZNVR://hd0/p1/ch01/rec.264";

class CopyWithDouble : public ::testing::Test {
protected:
    void SetUp() override {
        // Any module call makes the module load; the double is the library beside it.
        uint32_t count = 0;
        Quelvar_GetPhysicalDrive(nullptr, nullptr, &count);
        ASSERT_TRUE(fake.resolve()) << "the double is not loaded beside the module";
        fake.Reset();
        // The channel holds one recording of kLength bytes.
        NvrFindEntry entry = fakeEntry("rec.264", QZHDC_ENTRY_FILE, kLength);
        fake.SetFindChain(&entry, 1);
        fake.SetResult(FAKE_ENTRY_OpenFindFileByRName, 40);
        fake.SetResult(FAKE_ENTRY_GetFileLength, kLength);
    }
    void TearDown() override { fake.Reset(); }

    void queueReads(int chunks) {
        for (int i = 0; i < chunks; ++i) fake.QueueResult(FAKE_ENTRY_ReadFile, kChunk);
    }

    FakeControls fake;
    TempDir local;
};

TEST_F(CopyWithDouble, AReadFailingMidwayLeavesNothingUnderTheDestination) {
    fake.SetResult(FAKE_ENTRY_OpenAVFileByRName, 7);
    queueReads(1);
    fake.QueueResult(FAKE_ENTRY_ReadFile, -1);
    Output r = runInProcess({"cp", "--av", kSource, local.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, std::string("quelvar cp: ") + kSource + ": read failed after 65536 of 196608 bytes\n");
    EXPECT_EQ(listDirectory(local.path()), std::vector<std::string>{}) << "a partial file or its temporary is left";
    EXPECT_EQ(fake.CallCountOf(FAKE_ENTRY_OpenAVFileByRName), 1u);
    EXPECT_EQ(fake.CallCountOf(FAKE_ENTRY_OpenFileByRName), 0u) << "--av opens the recording as audio-video";
}

TEST_F(CopyWithDouble, AReadFailingMidwayKeepsAnExistingFileWithForce) {
    writeFile(local / "rec.264", "the old copy");
    fake.SetResult(FAKE_ENTRY_OpenFileByRName, 7);
    queueReads(2);
    fake.QueueResult(FAKE_ENTRY_ReadFile, -1);
    Output r = runInProcess({"cp", "--force", kSource, local.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(readFile(local / "rec.264"), "the old copy");
    EXPECT_EQ(listDirectory(local.path()), std::vector<std::string>{"rec.264"});
}

// The double fills a read of handle h with bytes (h + i) & 0xFF: a source opened once as 7 and
// once as 8 reads back other bytes the second time, as a disk that changed under the copy would.
TEST_F(CopyWithDouble, VerifyCatchesASourceThatReadsBackDifferently) {
    fake.QueueResult(FAKE_ENTRY_OpenFileByRName, 7);
    fake.QueueResult(FAKE_ENTRY_OpenFileByRName, 8);
    queueReads(3);
    fake.QueueResult(FAKE_ENTRY_ReadFile, 0);
    queueReads(3);
    Output r = runInProcess({"cp", "--verify", kSource, local.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err,
              "quelvar cp: " + (local / "rec.264") + ": verify failed: the copy differs from the source at byte 0\n");
    EXPECT_EQ(listDirectory(local.path()), std::vector<std::string>{});
}

TEST_F(CopyWithDouble, VerifyPassesWhenTheSourceReadsBackTheSame) {
    fake.SetResult(FAKE_ENTRY_OpenFileByRName, 7);
    queueReads(3);
    fake.QueueResult(FAKE_ENTRY_ReadFile, 0);
    queueReads(3);
    Output r = runInProcess({"cp", "--verify", kSource, local.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string copy = readFile(local / "rec.264");
    ASSERT_EQ(copy.size(), kLength);
    for (uint32_t i = 0; i < kLength; ++i)
        if (static_cast<unsigned char>(copy[i]) != ((7 + i) & 0xFF)) FAIL() << "byte " << i;
    EXPECT_EQ(fake.CallCountOf(FAKE_ENTRY_OpenFileByRName), 2u) << "the source is read twice";
}

// Recorder seeks carry only the low 32 bits each way: a position past 4 GiB is reached in steps
// and settled by the position read back, the answer of the last seek being only its low half.
TEST_F(CopyWithDouble, ASeekPast4GiBIsReachedInStepsAndCheckedByThePosition) {
    const uint64_t far = (uint64_t(5) << 30) + 100;
    fake.SetResult(FAKE_ENTRY_GetFileLength, int64_t(far) + kLength);
    fake.SetResult(FAKE_ENTRY_OpenFileByRName, 7);
    fake.SetResult(FAKE_ENTRY_SeekFile, int64_t(far & 0xFFFFFFFFu));
    fake.SetResult(FAKE_ENTRY_GetFileCurrentPosition, int64_t(far));
    qvcli::OpenFile file = qvcli::OpenFile::forReading(kSource, false);
    ASSERT_TRUE(file.isOpen());
    EXPECT_TRUE(file.seekTo(far));
    uint64_t sent = 0;
    bool first = true;
    for (uint32_t i = 0; i < fake.CallCount(); ++i) {
        FakeCall record{};
        if (fake.Call(i, &record) != 1 || record.entry != FAKE_ENTRY_SeekFile) continue;
        EXPECT_EQ(record.origin, first ? QUELVAR_SEEK_BEGIN : QUELVAR_SEEK_CURRENT);
        EXPECT_LE(record.offset, 1u << 30);
        sent += record.offset;
        first = false;
    }
    EXPECT_EQ(sent, far);
    fake.SetResult(FAKE_ENTRY_GetFileCurrentPosition, int64_t(far) - 4096);
    EXPECT_FALSE(file.seekTo(far)) << "the file's position is elsewhere";
}

// One file's lookup searches its own path (the disk-client finds it through the folder's index)
// and never lists its folder, whatever the folder holds.
TEST_F(CopyWithDouble, OneFilesLookupNeverListsItsFolder) {
    fake.SetResult(FAKE_ENTRY_OpenFileByRName, 7);
    queueReads(3);
    for (const std::vector<std::string> &args : {std::vector<std::string>{"stat", kSource},
                                                 std::vector<std::string>{"cat", kSource}}) {
        fake.Reset();
        NvrFindEntry entry = fakeEntry("rec.264", QZHDC_ENTRY_FILE, kLength);
        fake.SetFindChain(&entry, 1);
        fake.SetResult(FAKE_ENTRY_OpenFindFileByRName, 40);
        fake.SetResult(FAKE_ENTRY_OpenFileByRName, 7);
        fake.SetResult(FAKE_ENTRY_GetFileLength, kLength);
        queueReads(3);
        Output r = runInProcess(args);
        EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
        const std::vector<std::string> searched = fake.searchedSince(0);
        for (const std::string &path : searched)
            EXPECT_EQ(path.find('*'), std::string::npos) << args[0] << " listed a folder: " << path;
        ASSERT_FALSE(searched.empty()) << args[0];
        EXPECT_EQ(searched.front(), "/hd0/p1/ch01/rec.264") << args[0];
    }
}

// A length that no file can have is an error, never a short or empty copy with success.
TEST_F(CopyWithDouble, ALengthThatIsNoFileSizeIsAnError) {
    struct Case {
        int64_t length;
        std::string error;
    };
    const std::vector<Case> cases = {
        {-281474976702325, "its length is not a size a file can have (-281474976702325)"},
        {int64_t(1) << 62, "its length is not a size a file can have (4611686018427387904)"},
        {0, "its length cannot be read (the listing says 196608 bytes)"},
    };
    for (const Case &c : cases) {
        fake.SetResult(FAKE_ENTRY_OpenFileByRName, 7);
        fake.SetResult(FAKE_ENTRY_GetFileLength, c.length);
        for (const char *command : {"cp", "cat"}) {
            std::vector<std::string> args = {command, kSource};
            if (std::string(command) == "cp") args.push_back(local.path());
            Output r = runInProcess(args);
            EXPECT_EQ(r.exitCode, 1) << command << " " << c.length;
            EXPECT_EQ(r.err, std::string("quelvar ") + command + ": " + kSource + ": " + c.error + "\n");
            EXPECT_EQ(r.out.find(" -> "), std::string::npos) << r.out;
        }
        EXPECT_EQ(listDirectory(local.path()), std::vector<std::string>{});
    }
}

// The columns a line of the test's names takes: two for each character of the CJK blocks.
size_t columnsOf(const std::string &line) {
    size_t columns = 0;
    for (unsigned char c : line)
        if ((c & 0xC0) != 0x80) columns += c >= 0xE3 && c <= 0xED ? 2 : 1;
    return columns;
}

// The bars fit the terminal, down to 50 columns, however long the file's name, and line up.
TEST(ProgressBars, FitTheTerminalWidth) {
    for (const std::string &name : {std::string("a.264"), std::string(200, 'r') + ".264",
                                    std::string("\xe6\x9d\xb1\xe4\xba\xac\xe3\x83\x95\xe3\x82\xa1.264")}) {
        for (int width : {50, 80, 132}) {
            qvcli::Progress progress(false, width);
            progress.begin(3, 4ull << 30);
            progress.startFile(name, 2ull << 30);
            progress.advance(1ull << 30);
            std::string file = progress.fileLine(width), total = progress.totalLine(width);
            for (const std::string &line : {file, total}) {
                EXPECT_LE(columnsOf(line), size_t(width - 1)) << width << ": " << line;
                EXPECT_NE(line.find("%"), std::string::npos) << line;
            }
            EXPECT_NE(file.find(" 50%"), std::string::npos) << file;
            EXPECT_NE(total.find(" 25%"), std::string::npos) << total;
            EXPECT_EQ(columnsOf(file.substr(0, file.find(" ["))), columnsOf(total.substr(0, total.find(" ["))))
                << file << "\n" << total;
        }
    }
}

}  // namespace
}  // namespace qvtest
