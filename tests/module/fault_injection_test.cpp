// Every platform call an export makes can fail, and memory for handles and objects can be refused.
// Each operation is run with its 1st, 2nd, ... platform call failing until a run meets no
// failure: every run must answer a result that tells the truth about what happened, no handle
// may stay live, and no platform handle may stay open (the sanitizer build reports leaked memory).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "interface/handle_table.h"
#include "local_paths.h"
#include "platform/fault.h"
#include "platform_handles.h"

namespace qvtest {
namespace {

namespace fault = qv::platform::fault;

// What one run saw: whether the injected failure was met, and whether the call answered failure.
struct Outcome {
    bool hit;
    bool failed;
};

// Ends the armed stretch of a run: the failure is no longer pending; answers whether it was met.
bool disarm() {
    const bool hit = fault::injected();
    fault::failNthCall(0);
    return hit;
}

// Runs op(n) for n = 1, 2, ... until a run meets no failure. op prepares, arms the nth platform
// call from there to fail (fault::failNthCall(n)), makes the call under test, calls disarm(), and
// then checks and cleans up.
void underEveryFault(const std::function<Outcome(uint32_t)> &op) {
    const std::size_t live = qv::liveHandleCount();
    int failures = 0;
    for (uint32_t n = 1;; ++n) {
        SCOPED_TRACE("platform call " + std::to_string(n) + " fails");
        const Outcome run = op(n);
        fault::failNthCall(0);
        EXPECT_EQ(qv::liveHandleCount(), live);
        if (!run.hit) {
            EXPECT_FALSE(run.failed) << "the call fails with no failure injected";
            break;
        }
        if (run.failed) ++failures;
        if (n == 200) {
            ADD_FAILURE() << "the call never ran without meeting the failure";
            break;
        }
    }
    EXPECT_GT(failures, 0) << "no injected failure made the call fail";
}

class FaultInjection : public ::testing::Test {
protected:
    void TearDown() override { fault::failNthCall(0); }
    IOHandle *open(const std::string &path, uint32_t mode) const {
        return Quelvar_OpenFile(path.c_str(), lengthOf(path), mode);
    }
    TempDir dir_;
};

TEST_F(FaultInjection, OpeningAnExistingFile) {
    const std::string path = dir_ / "existing.txt";
    writeFile(path, "content");
    underEveryFault([&](uint32_t n) {
        fault::failNthCall(n);
        IOHandle *h = open(path, QUELVAR_ACCESS_READ);
        const bool hit = disarm();
        if (h != nullptr) {
            char data[16] = {0};
            EXPECT_EQ(Quelvar_ReadFile(h, data, sizeof data), 7u);
            EXPECT_STREQ(data, "content");
            EXPECT_EQ(Quelvar_CloseHandle(h), 0u);
        }
        EXPECT_TRUE(platformHandlesOn(path).empty());
        return Outcome{hit, h == nullptr};
    });
}

TEST_F(FaultInjection, CreatingAFile) {
    const std::string path = dir_ / "created.txt";
    underEveryFault([&](uint32_t n) {
        fault::failNthCall(n);
        IOHandle *h = open(path, QUELVAR_ACCESS_READWRITE | QUELVAR_CREATE);
        const bool hit = disarm();
        if (h != nullptr) {
            EXPECT_EQ(Quelvar_WriteFile(h, "new", 3), 3u);
            EXPECT_EQ(Quelvar_CloseHandle(h), 0u);
            EXPECT_EQ(readFile(path), "new");
        }
        EXPECT_TRUE(platformHandlesOn(path).empty());
        std::remove(path.c_str());
        return Outcome{hit, h == nullptr};
    });
}

// The calls on an open file: each answers its failure result or its true result.
TEST_F(FaultInjection, ReadingWritingSeekingAndAskingForLengthOrPosition) {
    const std::string path = dir_ / "data.txt";
    writeFile(path, "content");
    IOHandle *h = open(path, QUELVAR_ACCESS_READWRITE);
    ASSERT_NE(h, nullptr);
    const int64_t start = 3;

    underEveryFault([&](uint32_t n) {
        EXPECT_EQ(Quelvar_SeekFile(h, start, QUELVAR_SEEK_BEGIN), start);
        fault::failNthCall(n);
        char data[8] = {0};
        const uint32_t count = Quelvar_ReadFile(h, data, 4);
        const bool hit = disarm();
        EXPECT_TRUE(count == 0 || (count == 4 && std::string(data) == "tent")) << count;
        EXPECT_EQ(Quelvar_GetPosition(h), start + count) << "a failed read moves nothing";
        return Outcome{hit, count == 0};
    });
    underEveryFault([&](uint32_t n) {
        EXPECT_EQ(Quelvar_SeekFile(h, start, QUELVAR_SEEK_BEGIN), start);
        fault::failNthCall(n);
        const uint32_t count = Quelvar_WriteFile(h, "TENT", 4);
        const bool hit = disarm();
        EXPECT_TRUE(count == 0 || count == 4) << count;
        EXPECT_EQ(Quelvar_GetPosition(h), start + count);
        return Outcome{hit, count == 0};
    });
    EXPECT_EQ(readFile(path), "conTENT");

    underEveryFault([&](uint32_t n) {
        EXPECT_EQ(Quelvar_SeekFile(h, 0, QUELVAR_SEEK_BEGIN), 0);
        fault::failNthCall(n);
        const int64_t moved = Quelvar_SeekFile(h, 5, QUELVAR_SEEK_BEGIN);
        const bool hit = disarm();
        EXPECT_TRUE(moved == 0 || moved == 5) << moved;
        EXPECT_EQ(Quelvar_GetPosition(h), moved);
        return Outcome{hit, moved == 0};
    });
    underEveryFault([&](uint32_t n) {
        EXPECT_EQ(Quelvar_SeekFile(h, start, QUELVAR_SEEK_BEGIN), start);
        fault::failNthCall(n);
        const int64_t position = Quelvar_GetPosition(h);
        const bool hit = disarm();
        EXPECT_TRUE(position == 0 || position == start) << position;
        return Outcome{hit, position == 0};
    });
    // A size that cannot be had is 0, not a made-up length.
    underEveryFault([&](uint32_t n) {
        fault::failNthCall(n);
        const int64_t length = Quelvar_GetLength(h);
        const bool hit = disarm();
        EXPECT_TRUE(length == 0 || length == 7) << length;
        return Outcome{hit, length == 0};
    });
    EXPECT_EQ(Quelvar_CloseHandle(h), 0u);
    EXPECT_TRUE(platformHandlesOn(path).empty());
}

// A failing platform may shorten a listing but never makes up or repeats an entry.
TEST_F(FaultInjection, SearchingADirectory) {
    writeFile(dir_ / "a", "1");
    writeFile(dir_ / "b", "2");
    const std::string pattern = everythingIn(dir_.path());
    const std::set<std::string> possible = {".", "..", "a", "b"};
    underEveryFault([&](uint32_t n) {
        QuelvarFindData entry;
        fault::failNthCall(n);
        IOHandle *search = Quelvar_FindFirst(pattern.c_str(), &entry);
        const bool hit = disarm();
        std::set<std::string> names;
        if (search != nullptr) {
            do {
                EXPECT_EQ(possible.count(entry.cFileName), 1u) << entry.cFileName;
                EXPECT_TRUE(names.insert(entry.cFileName).second) << "delivered twice: " << entry.cFileName;
            } while (Quelvar_FindNext(search, &entry) == 0);
            EXPECT_EQ(Quelvar_CloseHandle(search), 0u);
        }
        if (!hit) {
            EXPECT_EQ(names, (std::set<std::string>{"a", "b"}));
        }
        return Outcome{hit, search == nullptr};
    });

    underEveryFault([&](uint32_t n) {
        QuelvarFindData entry;
        IOHandle *search = Quelvar_FindFirst(pattern.c_str(), &entry);
        EXPECT_NE(search, nullptr);
        const std::string first = entry.cFileName;
        fault::failNthCall(n);
        QuelvarFindData next;
        std::memset(&next, 0xCD, sizeof next);
        const uint32_t result = Quelvar_FindNext(search, &next);
        const bool hit = disarm();
        if (result == 0) {
            EXPECT_EQ(possible.count(next.cFileName), 1u);
            EXPECT_NE(first, next.cFileName);
        } else {
            EXPECT_EQ(static_cast<unsigned char>(next.cFileName[0]), 0xCDu) << "a failed FindNext wrote the record";
        }
        EXPECT_EQ(Quelvar_CloseHandle(search), 0u);
        return Outcome{hit, result != 0};
    });
}

TEST_F(FaultInjection, CreatingADirectoryChain) {
    int round = 0;
    underEveryFault([&](uint32_t n) {
        const std::string base = dir_ / ("round" + std::to_string(round++));
        makeDirectories(base);
        const std::string chain = levelsUnder(base, "a/b/c");
        fault::failNthCall(n);
        const uint32_t result = Quelvar_CreateDirectory(chain.c_str());
        const bool hit = disarm();
        EXPECT_LE(result, 1u);
        if (result == 0) {
            EXPECT_TRUE(isDirectory(chain)) << "0 means every level is there";
        }
        return Outcome{hit, result != 0};
    });
}

TEST_F(FaultInjection, RenamingAndRemovingAFile) {
    const std::string from = dir_ / "from.txt";
    const std::string to = dir_ / "to.txt";
    underEveryFault([&](uint32_t n) {
        writeFile(from, "moving");
        fault::failNthCall(n);
        const uint32_t result = Quelvar_Rename(from.c_str(), to.c_str());
        const bool hit = disarm();
        EXPECT_LE(result, 1u);
        EXPECT_EQ(exists(from), result == 1) << "1 means nothing moved";
        EXPECT_EQ(exists(to), result == 0);
        std::remove(from.c_str());
        std::remove(to.c_str());
        return Outcome{hit, result != 0};
    });
    // A folder: where the no-replace rename is refused, the fallback must leave one name only.
    const std::string folder = dir_ / "folder", moved = dir_ / "moved";
    underEveryFault([&](uint32_t n) {
        makeDirectories(folder);
        writeFile(join(folder, "inside"), "i");
        fault::failNthCall(n);
        const uint32_t result = Quelvar_Rename(folder.c_str(), moved.c_str());
        const bool hit = disarm();
        EXPECT_LE(result, 1u);
        EXPECT_EQ(exists(join(folder, "inside")), result == 1) << "1 means nothing moved";
        EXPECT_EQ(exists(moved), result == 0);
        std::remove(join(folder, "inside").c_str());
        std::remove(join(moved, "inside").c_str());
        std::remove(folder.c_str());
        std::remove(moved.c_str());
        return Outcome{hit, result != 0};
    });
    underEveryFault([&](uint32_t n) {
        writeFile(from, "going");
        fault::failNthCall(n);
        const uint32_t result = Quelvar_Remove(from.c_str());
        const bool hit = disarm();
        EXPECT_LE(result, 1u);
        EXPECT_EQ(exists(from), result == 1);
        std::remove(from.c_str());
        return Outcome{hit, result != 0};
    });
}

// Handles come and go one by one with their opens and closes; refused opens leave none.
TEST_F(FaultInjection, TheModuleCountsItsLiveHandles) {
    const std::size_t live = qv::liveHandleCount();
    writeFile(dir_ / "f", "x");
    const std::string path = dir_ / "f";
    std::vector<IOHandle *> handles;
    for (int i = 0; i < 300; ++i) {  // more than one chunk of handle slots
        handles.push_back(open(path, QUELVAR_ACCESS_READ));
        ASSERT_NE(handles.back(), nullptr);
        EXPECT_EQ(qv::liveHandleCount(), live + handles.size());
    }
    QuelvarFindData entry;
    IOHandle *search = Quelvar_FindFirst(path.c_str(), &entry);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(qv::liveHandleCount(), live + handles.size() + 1);

    EXPECT_EQ(open(dir_ / "missing", QUELVAR_ACCESS_READ), nullptr);
    EXPECT_EQ(open(path, 3), nullptr);
    EXPECT_EQ(Quelvar_FindFirst((dir_ / "*.none").c_str(), &entry), nullptr);
    QuelvarDriveRecord drive{};
    drive.head = DiskDescriptor{IO_MAGIC, 1, QUELVAR_KIND_LOCAL, QUELVAR_DISK_ENTRY_SIZE};
    EXPECT_EQ(Quelvar_OpenPhysicalDrive(&drive.head), nullptr);
    drive.head.kind = QUELVAR_KIND_NVR;
    EXPECT_EQ(Quelvar_OpenPhysicalDrive(&drive.head), nullptr) << "no disk-client library in this process";
    EXPECT_EQ(qv::liveHandleCount(), live + handles.size() + 1);

    EXPECT_EQ(Quelvar_CloseHandle(search), 0u);
    EXPECT_EQ(Quelvar_CloseHandle(search), 0u);
    for (IOHandle *h : handles) EXPECT_EQ(Quelvar_CloseHandle(h), 0u);
    EXPECT_EQ(qv::liveHandleCount(), live);
    for (IOHandle *h : handles) EXPECT_EQ(Quelvar_GetLength(h), 0) << "closed";
    EXPECT_TRUE(platformHandlesOn(path).empty());
}

// The drive calls have nothing of the platform's to fail on without a library, but their
// temporary and refused objects go through the same memory and must not stay behind.
TEST_F(FaultInjection, RefusedDriveCalls) {
    const std::size_t live = qv::liveHandleCount();
    QuelvarDriveRecord drive{};
    drive.head = DiskDescriptor{IO_MAGIC, 1, QUELVAR_KIND_LOCAL, QUELVAR_DISK_ENTRY_SIZE};
    for (uint32_t n = 1; n < 100; ++n) {
        SCOPED_TRACE("platform call " + std::to_string(n) + " fails");
        DiskDescriptor header{};
        uint32_t count = 0;
        fault::failNthCall(n);
        IOHandle *h = Quelvar_OpenPhysicalDrive(&drive.head);
        const uint32_t listed = Quelvar_GetPhysicalDrive(&header, nullptr, &count);
        const bool hit = disarm();
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(listed, 1u) << "no disk-client library in this process";
        EXPECT_EQ(qv::liveHandleCount(), live);
        if (!hit) break;
    }
}

}  // namespace
}  // namespace qvtest
