// NVR files through the module's exports, against the disk-client double: what the library is
// given, how often it is called, and how its answers reach the caller.
#include <cstring>
#include <string>
#include <vector>

#include "fake_module.h"

namespace qvtest {
namespace {

// Checks how operations on NVR files become client library calls: a test sets the double's answer,
// calls an export, and compares the logged arguments and the returned value. openFile() supplies a
// handle that the library knows as kFileHandle and resets the log, so a test sees only the calls
// it makes itself. The tables pin the conversions on the way, such as negative read counts
// becoming zero and seek offsets being cut to 32 bits. Other tests cover requests that the module
// turns down by itself, shown by a call count that does not move.
constexpr uint32_t kFileHandle = 0x4711;

class NvrFileTest : public FakeModuleTest {
protected:
    // Opens a plain NVR file that the double answers with kFileHandle, then forgets the open.
    IOHandle *openFile() {
        // The answer is queued for one open only, and it must be nonzero or the module returns no
        // handle.
        fake().QueueResult(FAKE_ENTRY_OpenFileByRName, kFileHandle);
        IOHandle *h = q().Quelvar_OpenFile("QZNVR://hd0/p1/rec.avi", 22, QUELVAR_NVR_PLAIN);
        fake().Reset();
        return h;
    }
};

struct RemotePathCase {
    const char *path;
    const char *remote;
};

TEST_F(NvrFileTest, OpenGivesTheLibraryThePathFromIndexSevenInPlace) {
    const RemotePathCase cases[] = {
        {"QZNVR://a/b", "/a/b"},
        {"QZNVR://", "/"},
        {"QZNVR://hd0/p1/dir/file", "/hd0/p1/dir/file"},
        {"QZNVR:///x", "//x"},
    };
    const struct {
        uint32_t mode;
        uint32_t entry;
    } modes[] = {{QUELVAR_NVR_PLAIN, FAKE_ENTRY_OpenFileByRName}, {QUELVAR_NVR_AV, FAKE_ENTRY_OpenAVFileByRName}};
    for (const auto &m : modes) {
        for (const RemotePathCase &c : cases) {
            SCOPED_TRACE(std::string(c.path) + " mode " + std::to_string(m.mode));
            fake().Reset();
            fake().SetResult(m.entry, kFileHandle);
            IOHandle *h = q().Quelvar_OpenFile(c.path, static_cast<uint32_t>(std::strlen(c.path)), m.mode);
            ASSERT_NE(h, nullptr);
            const std::vector<FakeCall> calls = module().calls();
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].entry, m.entry);
            EXPECT_STREQ(calls[0].path, c.remote);
            // The address is compared as well as the text: the library reads the caller's own
            // string, which therefore has to be null-terminated.
            EXPECT_EQ(calls[0].pointer, c.path + 7);

            EXPECT_EQ(q().Quelvar_CloseHandle(h), 0u);
            const std::vector<FakeCall> closes = module().callsOf(FAKE_ENTRY_CloseHandle);
            ASSERT_EQ(closes.size(), 1u);
            EXPECT_EQ(closes[0].handle, kFileHandle);
            // One open and one close are the whole traffic; the module asks nothing else in
            // between.
            EXPECT_EQ(fake().CallCount(), 2u);
        }
    }
}

TEST_F(NvrFileTest, ModesOtherThanPlainAndRecordingCallNothing) {
    // Both open calls would succeed, so the null answers below come from the module's check of the
    // mode.
    fake().SetResult(FAKE_ENTRY_OpenFileByRName, kFileHandle);
    fake().SetResult(FAKE_ENTRY_OpenAVFileByRName, kFileHandle);
    // The mode is judged as a whole 32-bit value, so one with only high bits set is refused too.
    for (uint32_t mode : {2u, 3u, 0x100u, 0x8000u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(q().Quelvar_OpenFile("QZNVR://a/b", 11, mode), nullptr);
    }
    EXPECT_EQ(fake().CallCount(), 0u);
}

TEST_F(NvrFileTest, PathLengthPlaysNoPartOnceItIsFour) {
    const char *path = "QZNVR://a/b";
    // The path has 11 characters, so these lengths are too short, exact, one too many and far too
    // large; the library gets the same path each time.
    for (uint32_t length : {4u, 11u, 12u, 1000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(length);
        fake().Reset();
        fake().SetResult(FAKE_ENTRY_OpenFileByRName, kFileHandle);
        IOHandle *h = q().Quelvar_OpenFile(path, length, QUELVAR_NVR_PLAIN);
        ASSERT_NE(h, nullptr);
        const std::vector<FakeCall> opens = module().callsOf(FAKE_ENTRY_OpenFileByRName);
        ASSERT_EQ(opens.size(), 1u);
        EXPECT_STREQ(opens[0].path, "/a/b");
        q().Quelvar_CloseHandle(h);
    }
    fake().Reset();
    fake().SetResult(FAKE_ENTRY_OpenFileByRName, kFileHandle);
    // A length of 3 is refused and 4 is accepted, even though 4 does not cover the prefix.
    for (uint32_t length : {0u, 1u, 3u}) EXPECT_EQ(q().Quelvar_OpenFile(path, length, QUELVAR_NVR_PLAIN), nullptr) << length;
    EXPECT_EQ(fake().CallCount(), 0u);
}

TEST_F(NvrFileTest, PathsThatAreNotNvrNeverReachTheLibrary) {
    fake().SetResult(FAKE_ENTRY_OpenFileByRName, kFileHandle);
    fake().SetResult(FAKE_ENTRY_OpenFindFileByRName, kFileHandle);
    // The prefix has to match in upper case and with its colon and both slashes; the last two
    // paths end before the second slash. Opening and searching refuse the same paths.
    for (const char *path : {"qznvr://a/b", "Qznvr://a/b", "QZNVR:/a/b", "QZNVR//a/b", "QZNVR:", "QZNVR:/"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(q().Quelvar_OpenFile(path, static_cast<uint32_t>(std::strlen(path)), QUELVAR_NVR_PLAIN), nullptr);
        NvrFindEntry entry{};
        EXPECT_EQ(q().Quelvar_FindFirst(path, &entry), nullptr);
    }
    EXPECT_EQ(fake().CallCount(), 0u);
}

TEST_F(NvrFileTest, AnOpenTheLibraryRefusesLeavesNothingToClose) {
    fake().SetResult(FAKE_ENTRY_OpenAVFileByRName, 0);
    EXPECT_EQ(q().Quelvar_OpenFile("QZNVR://hd0/p1/missing", 22, QUELVAR_NVR_AV), nullptr);
    EXPECT_EQ(fake().CallCountOf(FAKE_ENTRY_OpenAVFileByRName), 1u);
    // The total of one call shows that the module does not try to close the zero handle.
    EXPECT_EQ(fake().CallCount(), 1u);
}

TEST_F(NvrFileTest, ReadPassesItsArgumentsAndTurnsNegativeCountsIntoZero) {
    // Without the conversion, an answer of -1 would reach the caller as 4294967295 bytes read.
    const struct {
        int64_t library;
        uint32_t expected;
    } cases[] = {{-1, 0}, {-2147483647 - 1, 0}, {-64, 0}, {0, 0}, {1, 1}, {17, 17}, {64, 64}};
    IOHandle *h = openFile();
    ASSERT_NE(h, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.library);
        fake().Reset();
        fake().SetResult(FAKE_ENTRY_ReadFile, c.library);
        // The buffer is 16 bytes longer than the request, so the last loop also notices writes
        // past byte 64.
        unsigned char buffer[80];
        std::memset(buffer, 0xEE, sizeof buffer);
        EXPECT_EQ(q().Quelvar_ReadFile(h, buffer, 64), c.expected);
        const std::vector<FakeCall> calls = module().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].entry, static_cast<uint32_t>(FAKE_ENTRY_ReadFile));
        EXPECT_EQ(calls[0].handle, kFileHandle);
        EXPECT_EQ(calls[0].pointer, buffer);
        EXPECT_EQ(calls[0].size, 64u);
        // The double fills in bytes that count up from the low byte of the handle, so 0x4711 gives
        // 0x11, 0x12, 0x13 and so on.
        for (uint32_t i = 0; i < c.expected; ++i) ASSERT_EQ(buffer[i], static_cast<unsigned char>(kFileHandle + i)) << i;
        for (uint32_t i = c.expected; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xEE) << i;
    }
    EXPECT_EQ(q().Quelvar_CloseHandle(h), 0u);
}

TEST_F(NvrFileTest, WriteIsRefusedWithoutCallingTheLibrary) {
    IOHandle *h = openFile();
    ASSERT_NE(h, nullptr);
    // The library would report all ten bytes as written, so the 0 below is the module's own
    // answer.
    fake().SetResult(FAKE_ENTRY_WriteFile, 10);
    const char data[10] = "recording";
    EXPECT_EQ(q().Quelvar_WriteFile(h, data, sizeof data), 0u);
    EXPECT_EQ(q().Quelvar_WriteFile(h, nullptr, 0), 0u);
    EXPECT_EQ(fake().CallCount(), 0u);
    q().Quelvar_CloseHandle(h);
}

TEST_F(NvrFileTest, LengthPassesTheLibraryAnswerWholeEvenNegative) {
    IOHandle *h = openFile();
    ASSERT_NE(h, nullptr);
    // A negative length is not turned into zero as it is for reads and positions, so callers must
    // be ready for one. The value 0x123456789AB shows that the upper 32 bits survive.
    for (int64_t length : {int64_t{0}, int64_t{1}, int64_t{0x123456789AB}, int64_t{-5}, INT64_MIN}) {
        SCOPED_TRACE(length);
        fake().Reset();
        fake().SetResult(FAKE_ENTRY_GetFileLength, length);
        EXPECT_EQ(q().Quelvar_GetLength(h), length);
        const std::vector<FakeCall> calls = module().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].entry, static_cast<uint32_t>(FAKE_ENTRY_GetFileLength));
        EXPECT_EQ(calls[0].handle, kFileHandle);
    }
    q().Quelvar_CloseHandle(h);
}

TEST_F(NvrFileTest, PositionTurnsNegativeAnswersIntoZero) {
    // Cut to 32 bits, 0x100000005 would come back as 5, so that case proves the full width is
    // kept.
    const struct {
        int64_t library, expected;
    } cases[] = {{0, 0}, {0x100000005, 0x100000005}, {INT64_MAX, INT64_MAX}, {-1, 0}, {INT64_MIN, 0}};
    IOHandle *h = openFile();
    ASSERT_NE(h, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.library);
        fake().Reset();
        fake().SetResult(FAKE_ENTRY_GetFileCurrentPosition, c.library);
        EXPECT_EQ(q().Quelvar_GetPosition(h), c.expected);
        const std::vector<FakeCall> calls = module().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].handle, kFileHandle);
    }
    q().Quelvar_CloseHandle(h);
}

TEST_F(NvrFileTest, SeekSendsTheLowHalfOfTheOffsetAndWidensTheAnswerUnsigned) {
    // The offset is cut to its low 32 bits, so (1 << 32) + 5 is sent as 5 and 0x7FFFFFFF00000010
    // as 0x10. The answer is widened without a sign, so 0x80000000 becomes 2147483648 and not a
    // negative number. Only 0xFFFFFFFF is taken as a failure and becomes 0, while 0xFFFFFFFE is
    // still a position.
    const struct {
        int64_t offset;
        uint32_t origin;
        int64_t library;
        uint32_t sent;
        int64_t expected;
    } cases[] = {
        {(int64_t{1} << 32) + 5, QUELVAR_SEEK_BEGIN, 5, 5, 5},
        {100, QUELVAR_SEEK_CURRENT, 300, 100, 300},
        {-1, QUELVAR_SEEK_END, 0xFFFFFFFF, 0xFFFFFFFFu, 0},
        {0, QUELVAR_SEEK_BEGIN, 0xFFFFFFFF, 0, 0},
        {0x80000000, QUELVAR_SEEK_BEGIN, 0x80000000, 0x80000000u, 2147483648},
        {0x7FFFFFFF00000010, QUELVAR_SEEK_BEGIN, 0xFFFFFFFE, 0x10, 0xFFFFFFFE},
        {7, 5, 0, 7, 0},
    };
    IOHandle *h = openFile();
    ASSERT_NE(h, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.offset);
        fake().Reset();
        fake().SetResult(FAKE_ENTRY_SeekFile, c.library);
        // An answer of 0 can mean the start of the file or a failed seek; the return value alone
        // does not tell them apart.
        EXPECT_EQ(q().Quelvar_SeekFile(h, c.offset, c.origin), c.expected);
        const std::vector<FakeCall> calls = module().calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].entry, static_cast<uint32_t>(FAKE_ENTRY_SeekFile));
        EXPECT_EQ(calls[0].handle, kFileHandle);
        EXPECT_EQ(calls[0].offset, c.sent);
        // Even the origin 5 is passed on unchanged; the module leaves it to the library to judge.
        EXPECT_EQ(calls[0].origin, c.origin);
    }
    q().Quelvar_CloseHandle(h);
}

TEST_F(NvrFileTest, CloseClosesTheLibraryHandleOnce) {
    IOHandle *h = openFile();
    ASSERT_NE(h, nullptr);
    fake().SetResult(FAKE_ENTRY_CloseHandle, 1);  // its answer is not looked at
    EXPECT_EQ(q().Quelvar_CloseHandle(h), 0u);
    const std::vector<FakeCall> calls = module().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, static_cast<uint32_t>(FAKE_ENTRY_CloseHandle));
    EXPECT_EQ(calls[0].handle, kFileHandle);
}

TEST_F(NvrFileTest, AClosedHandleNeverReachesTheLibraryAgain) {
    IOHandle *h = openFile();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(q().Quelvar_CloseHandle(h), 0u);
    EXPECT_EQ(fake().CallCount(), 1u);
    // Each entry point would now answer 9, so the zeros below show that the module stops the
    // closed handle itself.
    for (uint32_t entry = 0; entry < FAKE_ENTRY_COUNT; ++entry) fake().SetResult(entry, 9);
    char buffer[16];
    EXPECT_EQ(q().Quelvar_ReadFile(h, buffer, sizeof buffer), 0u);
    EXPECT_EQ(q().Quelvar_GetLength(h), 0);
    EXPECT_EQ(q().Quelvar_SeekFile(h, 1, QUELVAR_SEEK_BEGIN), 0);
    // A second close reports success but does not close the library's handle again.
    EXPECT_EQ(q().Quelvar_CloseHandle(h), 0u);
    EXPECT_EQ(fake().CallCount(), 1u);
}

TEST_F(NvrFileTest, NameCallsOnNvrNamesAreRefusedWithoutCallingTheLibrary) {
    TempDir dir;
    const std::string local = dir / "file.txt";
    writeFile(local, "kept");
    for (uint32_t entry = 0; entry < FAKE_ENTRY_COUNT; ++entry) fake().SetResult(entry, 1);
    // One NVR name on either side is enough for a refusal, so files cannot be moved between the
    // local disk and the recorder this way.
    EXPECT_EQ(q().Quelvar_Rename("QZNVR://hd0/p1/a", "QZNVR://hd0/p1/b"), 1u);
    EXPECT_EQ(q().Quelvar_Rename("QZNVR://hd0/p1/a", local.c_str()), 1u);
    EXPECT_EQ(q().Quelvar_Rename(local.c_str(), "QZNVR://hd0/p1/b"), 1u);
    EXPECT_EQ(q().Quelvar_Remove("QZNVR://hd0/p1/a"), 1u);
    EXPECT_EQ(q().Quelvar_Remove("QZNVR://"), 1u);
    EXPECT_EQ(q().Quelvar_CreateDirectory("QZNVR://hd0/p1/new"), 1u);
    EXPECT_EQ(fake().CallCount(), 0u);
    // The local file was the source of one rename and must still be there with its content.
    EXPECT_EQ(readFile(local), "kept");
}

}  // namespace
}  // namespace qvtest
