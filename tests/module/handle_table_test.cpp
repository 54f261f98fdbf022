// The record of live handles under the uses that break a naive one: two threads closing the same
// handle, a close while another thread is inside a call on it, and a closed handle's value
// coming back as a new handle.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "interface/handle_table.h"
#include "local_paths.h"
#include "platform_handles.h"

namespace qvtest {
namespace {

// Two threads released at the same moment, each running its own body once per round.
template <typename First, typename Second>
void raceRounds(int rounds, First first, Second second) {
    std::atomic<int> arrived{0};
    auto run = [&](auto body) {
        for (int round = 0; round < rounds; ++round) {
            // Both threads meet at the start of every round.
            arrived.fetch_add(1);
            while (arrived.load() < 2 * (round + 1)) {
            }
            body(round);
        }
    };
    std::thread other([&] { run(second); });
    run(first);
    other.join();
}

TEST(Handles, OfTwoThreadsClosingOneHandleExactlyOneClosesIt) {
    TempDir dir;
    const std::string path = dir / "f";
    writeFile(path, "x");
    const std::size_t live = qv::liveHandleCount();
    // Batches of handles, so that the descriptors stay well within the process's limit.
    constexpr int kBatches = 40, kRounds = 500;
    for (int batch = 0; batch < kBatches; ++batch) {
        std::vector<IOHandle *> handles(kRounds);
        for (IOHandle *&h : handles) h = Quelvar_OpenFile(path.c_str(), lengthOf(path), QUELVAR_ACCESS_READ);
        ASSERT_EQ(qv::liveHandleCount(), live + kRounds);
        raceRounds(kRounds, [&](int round) { Quelvar_CloseHandle(handles[round]); },
                   [&](int round) { Quelvar_CloseHandle(handles[round]); });
        ASSERT_EQ(qv::liveHandleCount(), live) << "every handle closed once";
    }
    EXPECT_TRUE(platformHandlesOn(path).empty());

    // Every slot went back once: new handles are all distinct.
    std::vector<IOHandle *> again;
    for (int i = 0; i < kRounds; ++i) again.push_back(Quelvar_OpenFile(path.c_str(), lengthOf(path), QUELVAR_ACCESS_READ));
    std::sort(again.begin(), again.end());
    EXPECT_EQ(std::adjacent_find(again.begin(), again.end()), again.end());
    for (IOHandle *h : again) Quelvar_CloseHandle(h);
}

// Closing a handle while another thread is writing through it is the host's error; the write
// may land in its own file or fail, but never in another handle's file, and nothing is freed
// while in use.
TEST(Handles, AClosingRacingACallTouchesNoOtherHandle) {
    TempDir dir;
    const std::string racing = dir / "racing", bystander = dir / "bystander";
    writeFile(bystander, "");
    const std::size_t live = qv::liveHandleCount();
    constexpr int kRounds = 2000;
    std::vector<IOHandle *> handles(kRounds);
    for (IOHandle *&h : handles)
        h = Quelvar_OpenFile(racing.c_str(), lengthOf(racing), QUELVAR_ACCESS_WRITE | QUELVAR_CREATE | QUELVAR_KEEP_EXISTING);
    raceRounds(
        kRounds,
        [&](int round) {
            Quelvar_CloseHandle(handles[round]);
            // The descriptor a too-early close would free is taken at once by another file.
            IOHandle *other = Quelvar_OpenFile(bystander.c_str(), lengthOf(bystander), QUELVAR_ACCESS_WRITE);
            Quelvar_CloseHandle(other);
        },
        [&](int round) {
            for (int i = 0; i < 20; ++i) Quelvar_WriteFile(handles[round], "w", 1);
        });
    EXPECT_EQ(readFile(bystander), "") << "a write went through another handle's file";
    EXPECT_EQ(qv::liveHandleCount(), live);
    EXPECT_TRUE(platformHandlesOn(racing).empty());
}

// A closed handle's value comes back only after QUELVAR_HANDLE_REUSE_DISTANCE other handles were
// closed, and until then every call refuses it.
TEST(Handles, AClosedValueComesBackOnlyAfterTheReuseDistance) {
    TempDir dir;
    const std::string path = dir / "f";
    writeFile(path, "content");
    const int cycles = static_cast<int>(QUELVAR_HANDLE_REUSE_DISTANCE) + 2000;
    std::map<IOHandle *, int> closedAt;
    IOHandle *first = nullptr;
    int reused = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        IOHandle *h = Quelvar_OpenFile(path.c_str(), lengthOf(path), QUELVAR_ACCESS_READ);
        ASSERT_NE(h, nullptr);
        if (cycle == 0) first = h;
        const auto earlier = closedAt.find(h);
        if (earlier != closedAt.end()) {
            ++reused;
            ASSERT_GE(cycle - earlier->second - 1, static_cast<int>(QUELVAR_HANDLE_REUSE_DISTANCE))
                << "closes between a value's close and its return";
        }
        Quelvar_CloseHandle(h);
        closedAt[h] = cycle;
        if (cycle == static_cast<int>(QUELVAR_HANDLE_REUSE_DISTANCE)) {
            EXPECT_EQ(Quelvar_GetLength(first), 0) << "the first handle is still refused";
            EXPECT_EQ(Quelvar_CloseHandle(first), 0u);
        }
    }
    EXPECT_GT(reused, 0) << "slots do come back: the memory stays bounded";
}

}  // namespace
}  // namespace qvtest
