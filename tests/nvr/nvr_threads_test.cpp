// NVR and local handles side by side, used from several threads at once, each thread with handles
// of its own: every thread must see its own data, and every handle the library gave is closed once.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fake_module.h"

namespace qvtest {
namespace {

constexpr int kThreadsOfEachKind = 4;
constexpr int kRounds = 150;

// Worker threads report through check and fail, which collect messages under lock_; the test
// thread turns them into test failures after the joins. A failed check does not stop a round, but
// a file that does not open ends that thread's run.
class NvrThreadsTest : public FakeModuleTest {
protected:
    void fail(const std::string &what) {
        std::lock_guard<std::mutex> guard(lock_);
        // Keeps the first 20 messages, as one fault could otherwise repeat in every round of every
        // thread.
        if (failures_.size() < 20) failures_.push_back(what);
    }
    void check(bool ok, const std::string &what) {
        if (!ok) fail(what);
    }

    void nvrRounds(int k) {
        const std::string name = "t" + std::to_string(k);
        const std::string path = "QZNVR://" + name + "/file";
        const std::string remote = "/" + name + "/file";
        for (int round = 0; round < kRounds; ++round) {
            // Alternates the two modes by thread and round: thread 0 starts with QUELVAR_NVR_PLAIN
            // and thread 1 with QUELVAR_NVR_AV, so files of both kinds can be open at the same
            // time.
            const uint32_t mode = (k + round) % 2 == 0 ? QUELVAR_NVR_PLAIN : QUELVAR_NVR_AV;
            IOHandle *file = q().Quelvar_OpenFile(path.c_str(), static_cast<uint32_t>(path.size()), mode);
            check(file != nullptr, name + ": open");
            if (file == nullptr) return;
            unsigned char buffer[64] = {};
            check(q().Quelvar_ReadFile(file, buffer, sizeof buffer) == sizeof buffer, name + ": read count");
            // A read is expected to hold the remote path over and over. For "/t2/file", eight
            // characters long, byte 10 must equal remote[2], the digit 2, which is the only
            // character that differs between the threads' paths.
            for (std::size_t i = 0; i < sizeof buffer; ++i)
                if (buffer[i] != static_cast<unsigned char>(remote[i % remote.size()])) {
                    fail(name + ": read another handle's data");
                    break;
                }
            check(q().Quelvar_GetLength(file) == 1000, name + ": length");

            NvrFindEntry entry{};
            IOHandle *search = q().Quelvar_FindFirst(("QZNVR://" + name).c_str(), &entry);
            check(search != nullptr, name + ": find first");
            if (search != nullptr) {
                int delivered = 1;
                while (q().Quelvar_FindNext(search, &entry) == 0) ++delivered;
                check(delivered == 3, name + ": chain walked");
                check(q().Quelvar_CloseHandle(search) == 0, name + ": close search");
            }

            std::vector<QuelvarDriveRecord> drives(2);
            uint32_t count = 0;
            check(q().Quelvar_GetPhysicalDrive(nullptr, drives.data(), &count) == 0 && count == 2, name + ": drives");
            IOHandle *drive = q().Quelvar_OpenPhysicalDrive(&drives[round % 2].head);
            check(drive != nullptr, name + ": open drive");
            if (drive != nullptr) {
                std::vector<QuelvarVolumeRecord> volumes(QUELVAR_MAX_VOLUMES);
                // count still holds 2 from the drive query, so this passes only if the call stores
                // 1.
                check(q().Quelvar_GetLogicVolume(drive, nullptr, volumes.data(), &count) == 0 && count == 1,
                      name + ": volumes");
                check(q().Quelvar_CloseHandle(drive) == 0, name + ": close drive");
            }
            // The file stays open while the search and then the drive come and go, so a thread
            // holds two library handles for part of each round.
            check(q().Quelvar_CloseHandle(file) == 0, name + ": close file");
        }
    }

    // The local threads share one directory, but each works on a file named after its k, so they
    // never touch each other's file.
    void localRounds(int k, const TempDir &dir) {
        const std::string name = "local" + std::to_string(k) + ".bin";
        const std::string path = dir / name;
        std::vector<unsigned char> data(256);
        // Shifts the byte pattern by thread: thread 1 starts at 31 and thread 2 at 62, wrapping
        // past 255, so data from another thread's file fails the comparison.
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(k * 31 + i);
        for (int round = 0; round < kRounds; ++round) {
            IOHandle *file = q().Quelvar_OpenFile(path.c_str(), static_cast<uint32_t>(path.size()),
                                                  QUELVAR_ACCESS_READWRITE | QUELVAR_CREATE);
            check(file != nullptr, name + ": open");
            if (file == nullptr) return;
            check(q().Quelvar_WriteFile(file, data.data(), 256) == 256, name + ": write");
            // Writing left the position at 256; without going back, the read would start at the
            // end of the file.
            check(q().Quelvar_SeekFile(file, 0, QUELVAR_SEEK_BEGIN) == 0, name + ": seek");
            std::vector<unsigned char> back(256);
            check(q().Quelvar_ReadFile(file, back.data(), 256) == 256 && back == data, name + ": read back");
            check(q().Quelvar_GetLength(file) == 256, name + ": length");
            check(q().Quelvar_CloseHandle(file) == 0, name + ": close");

            QuelvarFindData found{};
            IOHandle *search = q().Quelvar_FindFirst(path.c_str(), &found);
            check(search != nullptr && name == found.cFileName, name + ": find");
            if (search != nullptr) q().Quelvar_CloseHandle(search);
            check(q().Quelvar_Remove(path.c_str()) == 0, name + ": remove");
        }
    }

    std::mutex lock_;
    std::vector<std::string> failures_;
};

TEST_F(NvrThreadsTest, NvrAndLocalHandlesWorkSideBySideOnSeveralThreads) {
    // Each open must give a different handle number, because the check for double closes at the
    // end looks for repeated numbers.
    fake().SetFreshHandles(0x1000);
    fake().SetResult(FAKE_ENTRY_ReadFile, 64);
    fake().SetResult(FAKE_ENTRY_GetFileLength, 1000);
    const std::vector<NvrDiskEntry> disks(2);
    fake().SetDisks(disks.data(), 2, 2, 2);
    const NvrVolumeEntry volume{1, 4, 0, 1};
    fake().SetVolumes(&volume, 1, 1);
    const std::vector<NvrFindEntry> chain(3);
    fake().SetFindChain(chain.data(), 3);

    // Declared before the threads, which use it by reference; the joins below end them before it
    // is destroyed.
    TempDir dir;
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreadsOfEachKind; ++k) {
        threads.emplace_back([this, k] { nvrRounds(k); });
        threads.emplace_back([this, k, &dir] { localRounds(k, dir); });
    }
    for (std::thread &t : threads) t.join();
    for (const std::string &failure : failures_) ADD_FAILURE() << failure;

    // Every handle the library handed out was closed exactly once.
    const uint32_t opens = fake().CallCountOf(FAKE_ENTRY_OpenFileByRName) + fake().CallCountOf(FAKE_ENTRY_OpenAVFileByRName) +
                           fake().CallCountOf(FAKE_ENTRY_OpenFindFileByRName) + fake().CallCountOf(FAKE_ENTRY_OpenHardDisk);
    // A round opens a file, a search and a drive, so 4 threads * 150 rounds * 3 gives 1800. A
    // thread that stopped early makes the count fall short.
    EXPECT_EQ(opens, uint32_t{kThreadsOfEachKind} * kRounds * 3);
    std::vector<uint32_t> closed;
    for (const FakeCall &call : module().callsOf(FAKE_ENTRY_CloseHandle)) closed.push_back(call.handle);
    // adjacent_find compares neighbours only, so equal numbers have to be brought together first.
    std::sort(closed.begin(), closed.end());
    EXPECT_EQ(closed.size(), opens);
    EXPECT_EQ(std::adjacent_find(closed.begin(), closed.end()), closed.end()) << "a handle was closed twice";
    EXPECT_TRUE(listDirectory(dir.path()).empty());
}

}  // namespace
}  // namespace qvtest
