// Local files through the module's exports: the bits of the open mode, reading, writing, seeking
// (64-bit, past 4 GiB, on sparse files), length, position and close results.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "local_paths.h"
#include "platform_handles.h"

namespace qvtest {
namespace {

// The lowest value with a nonzero high 32-bit half, so results at or above it show whether both
// halves survive. The operand is 64-bit before the shift because shifting a 32-bit int by 32 is
// undefined.
constexpr int64_t k4GiB = int64_t{1} << 32;

// Bits the local open never looks at: everything but 0-1, 7, 12 and 13.
constexpr uint32_t kIgnoredBits = ~(QUELVAR_ACCESS_MASK | QUELVAR_NO_INHERIT | QUELVAR_CREATE | QUELVAR_KEEP_EXISTING);

// One open mode and what the handle may then do. The two flags pick the expected byte counts and
// file contents in the loop below.
struct AccessCase {
    uint32_t mode;
    bool reads;
    bool writes;
};

// Each mode runs the same write, seek and read, so one sequence shows what is allowed and what is
// refused. The kIgnoredBits cases set every ignored bit at once; that mask leaves out
// QUELVAR_CREATE, which would empty the file and break the length check of 10.
TEST(LocalFile, AccessBitsDecideWhatTheHandleMayDo) {
    const AccessCase cases[] = {
        {QUELVAR_ACCESS_READ, true, false},
        {QUELVAR_ACCESS_WRITE, false, true},
        {QUELVAR_ACCESS_READWRITE, true, true},
        {QUELVAR_ACCESS_READ | 0x4000u, true, false},
        {QUELVAR_ACCESS_WRITE | 0x8000u, false, true},
        {QUELVAR_ACCESS_READWRITE | 0x4000u | 0x8000u, true, true},
        {QUELVAR_ACCESS_READ | kIgnoredBits, true, false},
        {QUELVAR_ACCESS_READWRITE | kIgnoredBits, true, true},
    };
    TempDir dir;
    const std::string path = dir / "data.bin";
    for (const AccessCase &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // Rewritten for each case, because a case that writes leaves "ab23456789" behind.
        writeFile(path, "0123456789");
        OpenedFile file(path, c.mode);
        ASSERT_TRUE(file);
        EXPECT_EQ(file.length(), 10);
        // A handle without write access reports 0 bytes moved rather than some separate error
        // value.
        EXPECT_EQ(file.write("ab"), c.writes ? 2u : 0u);
        // After a successful write the position is 2, so the rewind lets every case read from the
        // same place.
        EXPECT_EQ(file.seek(0, QUELVAR_SEEK_BEGIN), 0);
        // A read-write handle sees its own two bytes followed by the old ones, "ab23"; a read-only
        // one sees "0123"; a write-only one gets nothing.
        EXPECT_EQ(file.read(4), c.reads ? (c.writes ? "ab23" : "0123") : "");
        EXPECT_EQ(file.close(), 0u);
        EXPECT_EQ(readFile(path), c.writes ? "ab23456789" : "0123456789");
    }
}

// The refusal has to come before the platform's open has any effect. Otherwise a mode with
// QUELVAR_CREATE would leave missing.bin behind, or empty existing.bin, even though the caller got
// null.
TEST(LocalFile, AccessValueThreeIsRefusedWhateverTheOtherBitsSay) {
    const uint32_t modes[] = {3u, 3u | QUELVAR_CREATE, 3u | QUELVAR_CREATE | QUELVAR_KEEP_EXISTING,
                              3u | QUELVAR_CREATE | QUELVAR_NO_INHERIT, 0xFFFFFFFFu};
    TempDir dir;
    const std::string missing = dir / "missing.bin";
    const std::string existing = dir / "existing.bin";
    writeFile(existing, "keep me");
    for (uint32_t mode : modes) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        EXPECT_EQ(Quelvar_OpenFile(missing.c_str(), lengthOf(missing), mode), nullptr);
        EXPECT_FALSE(exists(missing));
        EXPECT_EQ(Quelvar_OpenFile(existing.c_str(), lengthOf(existing), mode), nullptr);
        EXPECT_EQ(readFile(existing), "keep me");
        // A null result must not hide a platform handle that was opened and then forgotten.
        EXPECT_TRUE(platformHandlesOn(existing).empty());
    }
}

// A mode without its access bits, whether the file exists beforehand, and the expected outcome.
// The content also gives the expected length right after the open.
struct DispositionCase {
    uint32_t mode;
    bool fileBefore;
    bool opens;
    const char *contentAfter;  // null: no file afterwards
};

// Without QUELVAR_CREATE a missing file stays missing and the keep bit changes nothing. With it a
// missing file is made, and an existing one is emptied unless QUELVAR_KEEP_EXISTING is set too.
TEST(LocalFile, CreateAndKeepBitsChooseTheDisposition) {
    const DispositionCase cases[] = {
        {0, false, false, nullptr},
        {QUELVAR_KEEP_EXISTING, false, false, nullptr},
        {0, true, true, "hello"},
        {QUELVAR_KEEP_EXISTING, true, true, "hello"},
        {QUELVAR_CREATE, false, true, ""},
        {QUELVAR_CREATE, true, true, ""},
        {QUELVAR_CREATE | QUELVAR_KEEP_EXISTING, false, true, ""},
        {QUELVAR_CREATE | QUELVAR_KEEP_EXISTING, true, true, "hello"},
        {QUELVAR_CREATE | 0x4000u | 0x8000u, true, true, ""},
    };
    // The disposition must not depend on the access: even a read-only open with QUELVAR_CREATE
    // empties an existing file.
    const uint32_t accesses[] = {QUELVAR_ACCESS_READ, QUELVAR_ACCESS_WRITE, QUELVAR_ACCESS_READWRITE};
    TempDir dir;
    const std::string path = dir / "file.txt";
    for (const DispositionCase &c : cases) {
        for (uint32_t access : accesses) {
            const uint32_t mode = c.mode | access;
            SCOPED_TRACE("mode " + std::to_string(mode) + (c.fileBefore ? ", file there" : ", no file"));
            if (c.fileBefore) writeFile(path, "hello");
            {
                // The inner scope ends this object's life before the content is checked and the
                // path removed.
                OpenedFile file(path, mode);
                EXPECT_EQ(bool(file), c.opens);
                if (file) {
                    EXPECT_EQ(file.position(), 0);
                    // For "hello" this is 5 when the content is kept, and 0 when the open emptied
                    // or made the file.
                    EXPECT_EQ(file.length(), int64_t(std::string(c.contentAfter).size()));
                }
            }
            if (c.contentAfter == nullptr) {
                EXPECT_FALSE(exists(path));
            } else {
                EXPECT_EQ(readFile(path), c.contentAfter);
            }
            // The next round may need the file to be absent. The result is ignored because there
            // is nothing to remove after a refused open of a missing file.
            std::remove(path.c_str());
        }
    }
}

// Inheritance is the default and the bit turns it off, whatever the access and disposition bits
// are. The state is read from the platform's own handle, not from the module.
TEST(LocalFile, NoInheritBitDecidesWhetherChildProcessesGetTheHandle) {
    TempDir dir;
    const std::string path = dir / "inherit.bin";
    writeFile(path, "x");
    const uint32_t modes[] = {QUELVAR_ACCESS_READ, QUELVAR_ACCESS_READ | QUELVAR_NO_INHERIT,
                              QUELVAR_ACCESS_READWRITE | QUELVAR_CREATE | QUELVAR_KEEP_EXISTING,
                              QUELVAR_ACCESS_READWRITE | QUELVAR_CREATE | QUELVAR_KEEP_EXISTING | QUELVAR_NO_INHERIT,
                              QUELVAR_ACCESS_WRITE | 0x4000u | 0x8000u};
    for (uint32_t mode : modes) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        OpenedFile file(path, mode);
        ASSERT_TRUE(file);
        const std::vector<PlatformHandle> handles = platformHandlesOn(path);
        // Exactly one handle must be found before its first element is read; a second would mean
        // that the open left an extra one behind.
        ASSERT_EQ(handles.size(), 1u);
        EXPECT_EQ(handles[0].inheritable, (mode & QUELVAR_NO_INHERIT) == 0);
        EXPECT_EQ(file.close(), 0u);
        EXPECT_TRUE(platformHandlesOn(path).empty()) << "the close released the platform's handle";
    }
}

// On POSIX a plain read-only open of a directory succeeds, so the refusal needs a check after it
// and a close of the descriptor. The platformHandlesOn check catches a descriptor kept by mistake.
TEST(LocalFile, ADirectoryOrAMissingFolderDoesNotOpenAndLeavesNothingOpen) {
    TempDir dir;
    const std::string sub = dir / "sub";
    makeDirectories(sub);
    const uint32_t modes[] = {QUELVAR_ACCESS_READ, QUELVAR_ACCESS_READWRITE | QUELVAR_CREATE | QUELVAR_KEEP_EXISTING};
    for (uint32_t mode : modes) {
        EXPECT_EQ(Quelvar_OpenFile(sub.c_str(), lengthOf(sub), mode), nullptr);
        EXPECT_TRUE(platformHandlesOn(sub).empty());
        const std::string deep = join(dir / "missing", "file");
        EXPECT_EQ(Quelvar_OpenFile(deep.c_str(), lengthOf(deep), mode), nullptr);
        // QUELVAR_CREATE makes only the last component; it must not make the missing parent
        // folder.
        EXPECT_FALSE(exists(dir / "missing"));
    }
    EXPECT_TRUE(isDirectory(sub));
}

#if !defined(_WIN32)
// A named pipe with no writer would block an open that waits for one; the open comes back at
// once, and reading then waits for data as a pipe does.
TEST(LocalFile, ANamedPipeWithNoPeerDoesNotHangTheOpen) {
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader comes first on purpose: a POSIX open for writing that does not wait fails when no
    // reader has the pipe open.
    OpenedFile reader(fifo, QUELVAR_ACCESS_READ);
    ASSERT_TRUE(reader);
    {
        OpenedFile writer(fifo, QUELVAR_ACCESS_WRITE);
        ASSERT_TRUE(writer);
        EXPECT_EQ(Quelvar_WriteFile(writer.get(), "abc", 3), 3u);
    }
    // The writer's scope has ended by now, but the three bytes stay in the pipe as long as the
    // reader holds it open.
    EXPECT_EQ(reader.read(3), "abc");
}

// The open's no-wait flag is gone once a pipe is open: a read on the empty pipe waits for the
// writer's data, and a write on the other end waits for room as well.
TEST(LocalFile, ANamedPipeOpenedByTheModuleWaitsForData) {
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    OpenedFile reader(fifo, QUELVAR_ACCESS_READ);
    ASSERT_TRUE(reader);
    OpenedFile writer(fifo, QUELVAR_ACCESS_WRITE);
    ASSERT_TRUE(writer);
    // The delay gives the main thread time to enter its read while the pipe is still empty. A
    // descriptor still in no-wait mode would return nothing at once instead of "late".
    std::thread late([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_EQ(Quelvar_WriteFile(writer.get(), "late", 4), 4u);
    });
    EXPECT_EQ(reader.read(4), "late") << "the read did not wait for the writer";
    // Joined before the second half starts, so that the two writes through this handle do not
    // overlap.
    late.join();
    // More than the pipe holds: the write waits while the reader drains it.
    const std::string lot(1 << 20, 'x');
    // Draining starts late so that the writer fills the pipe first. The text is 1 MiB, while a
    // Linux pipe holds 64 KiB by default.
    std::thread drain([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::size_t got = 0;
        while (got < lot.size()) {
            // One read may return fewer bytes than asked, so the loop adds up the parts. An empty
            // part ends it, and a shortfall then shows in the count instead of as an endless loop.
            const std::string part = reader.read(65536);
            if (part.empty()) break;
            got += part.size();
        }
        EXPECT_EQ(got, lot.size());
    });
    // The whole 1048576 bytes must be reported by one call, although they can only go through in
    // pieces as the other thread makes room.
    EXPECT_EQ(writer.write(lot), lot.size()) << "the write did not wait for room";
    drain.join();
}
#endif

// The length argument is only a lower-bound check: 0 to 3 are refused even with a valid path, and
// a larger value need not match the string.
TEST(LocalFile, PathLengthBelowFourIsRefusedAndOtherwiseNotCompared) {
    TempDir dir;
    const std::string path = dir / "made.txt";
    const uint32_t create = QUELVAR_ACCESS_READWRITE | QUELVAR_CREATE;
    for (uint32_t length = 0; length < 4; ++length) {
        EXPECT_EQ(Quelvar_OpenFile(path.c_str(), length, create), nullptr);
        EXPECT_FALSE(exists(path));
    }
    // The whole string is used, whatever length the caller gave.
    const uint32_t lengths[] = {4u, 5u, lengthOf(path) + 100u, 0xFFFFFFFFu};
    for (uint32_t length : lengths) {
        IOHandle *h = Quelvar_OpenFile(path.c_str(), length, create);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Quelvar_CloseHandle(h), 0u);
        EXPECT_TRUE(exists(path));
        // Removed each time, so that the next round's existence check proves that its own open
        // made the file.
        ASSERT_EQ(Quelvar_Remove(path.c_str()), 0u);
    }
}

// Follows one handle through writes, reads and seeks. The position advances by the bytes really
// moved, not by the bytes asked for.
TEST(LocalFile, ReadAndWriteCountWhatTheyMoved) {
    TempDir dir;
    const std::string path = dir / "rw.bin";
    OpenedFile file(path, QUELVAR_ACCESS_READWRITE | QUELVAR_CREATE);
    ASSERT_TRUE(file);
    EXPECT_EQ(file.write(std::string(100, 'w')), 100u);
    EXPECT_EQ(file.position(), 100);
    EXPECT_EQ(file.read(10), "") << "at the end";
    EXPECT_EQ(file.seek(70, QUELVAR_SEEK_BEGIN), 70);
    // From 70 in a file of 100 bytes only 30 are left, so the call returns those and stops at 100.
    EXPECT_EQ(file.read(100), std::string(30, 'w')) << "fewer bytes near the end";
    EXPECT_EQ(file.position(), 100);

    // A null buffer or a size of 0 moves nothing, and the position stays.
    char buffer[8];
    // A position away from both 0 and the end, so that a reset or a stray move would show in the
    // check after the four empty calls.
    EXPECT_EQ(file.seek(40, QUELVAR_SEEK_BEGIN), 40);
    EXPECT_EQ(Quelvar_ReadFile(file.get(), nullptr, 8), 0u);
    EXPECT_EQ(Quelvar_ReadFile(file.get(), buffer, 0), 0u);
    EXPECT_EQ(Quelvar_WriteFile(file.get(), nullptr, 8), 0u);
    EXPECT_EQ(Quelvar_WriteFile(file.get(), buffer, 0), 0u);
    EXPECT_EQ(file.position(), 40);
    EXPECT_EQ(file.length(), 100);

    // Writing in the middle overwrites; reading goes on from the new position.
    EXPECT_EQ(file.write("MID"), 3u);
    // "MID" covers offsets 40 to 42, so this read starts at 43 without a seek in between.
    EXPECT_EQ(file.read(4), "wwww");
    EXPECT_EQ(file.close(), 0u);
    EXPECT_EQ(readFile(path), std::string(40, 'w') + "MID" + std::string(57, 'w'));
}

// The file has 1000 bytes, so each expected answer is the origin plus the offset, for example 1000
// - 10 = 990 and then 990 + 5 = 995.
TEST(LocalFile, SeekMovesFromEachOriginAndRefusesWhatThePlatformRefuses) {
    TempDir dir;
    const std::string path = dir / "seek.bin";
    writeFile(path, std::string(1000, 's'));
    OpenedFile file(path, QUELVAR_ACCESS_READWRITE);
    ASSERT_TRUE(file);
    EXPECT_EQ(file.seek(0, QUELVAR_SEEK_END), 1000);
    EXPECT_EQ(file.position(), 1000);
    EXPECT_EQ(file.seek(-10, QUELVAR_SEEK_END), 990);
    EXPECT_EQ(file.seek(5, QUELVAR_SEEK_CURRENT), 995);
    // A successful move to the start also answers 0, the same as a refusal. That is why the
    // refusals below are followed by a check of the position.
    EXPECT_EQ(file.seek(-995, QUELVAR_SEEK_CURRENT), 0);
    EXPECT_EQ(file.seek(123, QUELVAR_SEEK_BEGIN), 123);

    // Refusals answer 0 and leave the position where it was.
    EXPECT_EQ(file.seek(-1, QUELVAR_SEEK_BEGIN), 0);
    EXPECT_EQ(file.seek(-2000, QUELVAR_SEEK_END), 0);
    // From 123 this would land at -1, one byte before the start.
    EXPECT_EQ(file.seek(-124, QUELVAR_SEEK_CURRENT), 0);
    // Origins other than the three defined ones are refused, even with an offset that would be
    // valid.
    EXPECT_EQ(file.seek(10, 3), 0);
    EXPECT_EQ(file.seek(10, 0xFFFFFFFFu), 0);
    EXPECT_EQ(file.position(), 123);

    // Past the end: the length changes only when data lands there; the gap reads as zeros.
    EXPECT_EQ(file.seek(5000, QUELVAR_SEEK_BEGIN), 5000);
    EXPECT_EQ(file.length(), 1000);
    EXPECT_EQ(file.write("end"), 3u);
    // The write starts at 5000 and adds three bytes, which makes the length 5003.
    EXPECT_EQ(file.length(), 5003);
    EXPECT_EQ(file.seek(1000, QUELVAR_SEEK_BEGIN), 1000);
    // The gap runs from the old end at 1000 up to 5000, which is 4000 bytes.
    EXPECT_EQ(file.read(4000), std::string(4000, '\0'));
}

// Sparse files: the data past 4 GiB costs no disk space.
TEST(LocalFile, LengthsAndPositionsPastFourGiBAreWhole) {
    TempDir dir;
    const std::string path = dir / "big.bin";
    OpenedFile file(path, QUELVAR_ACCESS_READWRITE | QUELVAR_CREATE);
    ASSERT_TRUE(file);
    const int64_t far = 5 * (k4GiB / 4);  // 5 GiB
    EXPECT_EQ(file.seek(far, QUELVAR_SEEK_BEGIN), far);
    EXPECT_EQ(file.write("tail"), 4u);
    EXPECT_EQ(file.length(), far + 4);
    EXPECT_EQ(file.position(), far + 4);

    EXPECT_EQ(file.seek(k4GiB, QUELVAR_SEEK_BEGIN), k4GiB) << "high half 1, low half 0";
    EXPECT_EQ(file.position(), k4GiB);
    // The length is far + 4, so four bytes back from the end is the start of "tail".
    EXPECT_EQ(file.seek(-4, QUELVAR_SEEK_END), far);
    EXPECT_EQ(file.read(8), "tail");
    // The read ended at far + 4, so this offset, itself wider than 32 bits, leads back to 0.
    EXPECT_EQ(file.seek(-(far + 4), QUELVAR_SEEK_CURRENT), 0);
    EXPECT_EQ(file.seek(far + k4GiB, QUELVAR_SEEK_CURRENT), far + k4GiB);
    EXPECT_EQ(file.length(), far + 4);
}

// A position or a length whose low 32 bits are all ones is a value like any other.
TEST(LocalFile, ValuesWithTheLowHalfAllOnesAreNotFailures) {
    TempDir dir;
    const std::string path = dir / "ones.bin";
    OpenedFile file(path, QUELVAR_ACCESS_READWRITE | QUELVAR_CREATE);
    ASSERT_TRUE(file);
    const int64_t ones = 0xFFFFFFFF;
    EXPECT_EQ(file.seek(ones, QUELVAR_SEEK_BEGIN), ones);
    EXPECT_EQ(file.position(), ones);
    EXPECT_EQ(file.length(), 0);
    EXPECT_EQ(file.seek(ones - 1, QUELVAR_SEEK_BEGIN), ones - 1);
    // One byte at offset 4294967294 makes the file 4294967295 bytes long, so that the length as
    // well as the position has this low half.
    EXPECT_EQ(file.write("X"), 1u);
    EXPECT_EQ(file.position(), ones);
    EXPECT_EQ(file.length(), ones) << "a file of exactly 4 GiB - 1 bytes";
    EXPECT_EQ(file.seek(0, QUELVAR_SEEK_END), ones);
    EXPECT_EQ(file.write("Y"), 1u);
    // "Y" went to offset 4294967295 and left the position at 4 GiB; one step back lands on the
    // all-ones value again.
    EXPECT_EQ(file.seek(-1, QUELVAR_SEEK_CURRENT), ones);
    EXPECT_EQ(file.read(1), "Y");
    EXPECT_EQ(file.seek(ones + k4GiB, QUELVAR_SEEK_BEGIN), ones + k4GiB) << "high half 1, low half all ones";
    EXPECT_EQ(file.position(), ones + k4GiB);
}

// Calls on a closed handle must be harmless and give the same answers as for a handle that never
// was one. A second close also answers 0, so its result does not tell the two closes apart.
TEST(LocalFile, CloseAnswersZeroOnceAndTheHandleIsThenGone) {
    TempDir dir;
    const std::string path = dir / "close.bin";
    writeFile(path, "content");
    IOHandle *h = Quelvar_OpenFile(path.c_str(), lengthOf(path), QUELVAR_ACCESS_READWRITE);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(Quelvar_CloseHandle(h), 0u);
    EXPECT_TRUE(platformHandlesOn(path).empty());

    // The handle is no longer one: every call answers its invalid-handle result.
    char buffer[8];
    EXPECT_EQ(Quelvar_CloseHandle(h), 0u);
    EXPECT_EQ(Quelvar_ReadFile(h, buffer, sizeof buffer), 0u);
    EXPECT_EQ(Quelvar_WriteFile(h, "zz", 2), 0u);
    EXPECT_EQ(Quelvar_GetLength(h), 0);
    EXPECT_EQ(Quelvar_SeekFile(h, 3, QUELVAR_SEEK_BEGIN), 0);
    // The file was open for writing, so this shows that the "zz" after the close did not reach it.
    EXPECT_EQ(readFile(path), "content");
}

// An open handle must not shut out later opens, for reading or for writing. Data written through
// one handle is visible to the others without a close in between.
TEST(LocalFile, SeveralHandlesOnOneFileShareReadingAndWriting) {
    TempDir dir;
    const std::string path = dir / "shared.bin";
    OpenedFile writer(path, QUELVAR_ACCESS_READWRITE | QUELVAR_CREATE);
    ASSERT_TRUE(writer);
    OpenedFile reader(path, QUELVAR_ACCESS_READ);
    ASSERT_TRUE(reader);
    // QUELVAR_KEEP_EXISTING stops this open from emptying a file that other handles are using.
    OpenedFile second(path, QUELVAR_ACCESS_WRITE | QUELVAR_CREATE | QUELVAR_KEEP_EXISTING);
    ASSERT_TRUE(second);
    EXPECT_EQ(writer.write("abcdef"), 6u);
    EXPECT_EQ(reader.read(3), "abc");
    EXPECT_EQ(second.seek(3, QUELVAR_SEEK_BEGIN), 3);
    EXPECT_EQ(second.write("XYZ"), 3u);
    // The reader stands at 3 after "abc", so it gets the three bytes that the second handle has
    // just replaced, though it asked for ten.
    EXPECT_EQ(reader.read(10), "XYZ") << "each handle keeps its own position";
    EXPECT_EQ(writer.position(), 6);
}

}  // namespace
}  // namespace qvtest
