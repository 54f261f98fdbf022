// quelvar disks --scan finds the sample disk behind a loop device among the machine's disks, with
// its volumes, whatever QZDISKCLIENT_DISKS names.
#include <gtest/gtest.h>

#include "cli_fixture.h"
#include "loop_device.h"

namespace qvtest {
namespace {

TEST(QuelvarScan, ListsTheSampleDiskBehindALoopDevice) {
    std::string why = dctest::loopDevicesUnavailable();
    if (!why.empty()) GTEST_SKIP() << why;
    dctest::LoopDevice loop(QUELVAR_CLI_SAMPLE_DIR "/sample-disk.img", 512);
    ASSERT_NE(loop.path(), "") << loop.error();
    setEnvironment("QZDISKCLIENT_DISKS", "/no/such/disk.img");

    // The listing is one look at the machine: when another test's loop device comes or goes during
    // it, the numbers move under it and it fails; another look then tells.
    ProgramResult r;
    for (int attempt = 0; attempt < 5; ++attempt) {
        r = quelvar({"disks", "--scan"});
        if (r.exitCode == 0) break;
    }
    ASSERT_EQ(r.exitCode, 0) << r.err;
    size_t line = r.out.find(loop.name() + " (sample-disk.img)");
    ASSERT_NE(line, std::string::npos) << r.out;
    size_t start = r.out.rfind('\n', line) + 1;
    std::string disk = r.out.substr(start, r.out.find(' ', start) - start);
    EXPECT_NE(r.out.find("GPT", start), std::string::npos) << r.out;
    for (const char *volume : {"/p1", "/p2"})
        EXPECT_NE(r.out.find("QZNVR://" + disk + volume, start), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("disk.img\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace qvtest
