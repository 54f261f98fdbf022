// The installed package as a host's build meets it: the files in their places, the CMake
// package and the pkg-config file, and the example host built against them and run.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "test_support.h"

namespace qvtest {
namespace {

// The status is what pclose gives, a wait status and not a plain exit code; 0 means that the
// command exited with 0, and -1 that no pipe could be opened.
struct ShellRun {
    int status;
    std::string output;  // standard output and error together
};

ShellRun shell(const std::string &command) {
    // Errors join the output, so a failed check can print what the tool said. The redirection
    // binds to the last command of the line only.
    std::string line = command + " 2>&1";
    ShellRun run{-1, ""};
    std::FILE *pipe = popen(line.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
    // The pipe is read to its end before this, so the command never stalls on a full pipe while
    // pclose waits for it.
    run.status = pclose(pipe);
    return run;
}

// Single quotes keep spaces and dollar signs literal for the shell. The string itself must hold no
// single quote, which would end the quoting early.
std::string shellQuoted(const std::string &s) { return "'" + s + "'"; }

class InstalledPackage : public ::testing::Test {
protected:
    // Installs once for the whole suite, since the tests only read the installed tree and build in
    // folders of their own.
    static void SetUpTestSuite() {
        prefix_ = new TempDir;
        ShellRun install = shell(std::string(QUELVAR_CMAKE) + " --install " + shellQuoted(QUELVAR_BUILD_DIR) +
                                 " --prefix " + shellQuoted(prefix_->path()));
        ASSERT_EQ(install.status, 0) << install.output;
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    static std::string installed(const std::string &inside) { return prefix_->path() + "/" + inside; }
    // The environment setting that points the disk-client at the sample disk, for a command line.
    static std::string withSampleDisk() {
        // The trailing space lets this stand straight before a command, and the shell then sets
        // the variable for that command alone.
        return "QZDISKCLIENT_DISKS=" + shellQuoted(std::string(QUELVAR_CLI_SAMPLE_DIR) + "/sample-disk.img") + " ";
    }

    // Static, because the suite's set-up runs before any test object exists.
    static TempDir *prefix_;
};

TempDir *InstalledPackage::prefix_ = nullptr;

TEST_F(InstalledPackage, HoldsTheModuleTheDiskClientBesideItTheHeadersAndTheCommand) {
    for (const char *file : {"include/quelvar.h", "include/qzhdc.h", "lib/libquelvar.so", "lib/libqzdiskclient.so",
                             "bin/quelvar", "lib/cmake/Quelvar/QuelvarConfig.cmake",
                             "lib/cmake/Quelvar/QuelvarConfigVersion.cmake", "lib/pkgconfig/quelvar.pc"})
        EXPECT_TRUE(exists(installed(file))) << file;
}

TEST_F(InstalledPackage, InstalledCommandFindsTheModuleAndTheDiskClient) {
    // No library path is set here: the command has to find the installed libraries by itself.
    ShellRun run = shell(withSampleDisk() + shellQuoted(installed("bin/quelvar")) + " disks");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("QZNVR://hd0/p2"), std::string::npos) << run.output;
}

TEST_F(InstalledPackage, PkgConfigNamesTheHeadersAndTheLibrary) {
    ShellRun run = shell("PKG_CONFIG_PATH=" + shellQuoted(installed("lib/pkgconfig")) + " " + QUELVAR_PKG_CONFIG +
                    " --cflags --libs quelvar");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("-I"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("/include"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("-lquelvar"), std::string::npos) << run.output;

    // A host built by hand with those flags links and runs.
    TempDir work;
    std::string program = work.path() + "/host";
    // The substitution stands outside quotes so that the shell splits the flags into separate
    // arguments. It sets PKG_CONFIG_PATH again because the setting of the earlier command ended
    // with that command.
    ShellRun build = shell(std::string(QUELVAR_C_COMPILER) + " -o " + shellQuoted(program) + " " +
                      shellQuoted(sourceDir() + "/examples/list_recorder.c") + " $(PKG_CONFIG_PATH=" +
                      shellQuoted(installed("lib/pkgconfig")) + " " + QUELVAR_PKG_CONFIG + " --cflags --libs quelvar)");
    ASSERT_EQ(build.status, 0) << build.output;
    // The host's own folder holds no libraries, so the loader is given the installed lib folder.
    ShellRun host =
        shell("LD_LIBRARY_PATH=" + shellQuoted(installed("lib")) + " " + withSampleDisk() + shellQuoted(program));
    EXPECT_EQ(host.status, 0) << host.output;
    EXPECT_NE(host.output.find("hd0 (2 volumes)"), std::string::npos) << host.output;
}

TEST_F(InstalledPackage, ExampleBuildsWithFindPackageAndListsTheSampleDisk) {
    TempDir work;
    // The prefix path leads find_package to the package files under lib/cmake in the installed
    // tree.
    ShellRun configure = shell(std::string(QUELVAR_CMAKE) + " -S " + shellQuoted(sourceDir() + "/examples") + " -B " +
                          shellQuoted(work.path()) + " -DCMAKE_C_COMPILER=" + shellQuoted(QUELVAR_C_COMPILER) +
                          " -DCMAKE_PREFIX_PATH=" + shellQuoted(prefix_->path()));
    ASSERT_EQ(configure.status, 0) << configure.output;
    ShellRun build = shell(std::string(QUELVAR_CMAKE) + " --build " + shellQuoted(work.path()));
    ASSERT_EQ(build.status, 0) << build.output;

    // Runs without LD_LIBRARY_PATH, unlike the host built by hand above.
    ShellRun run = shell(withSampleDisk() + shellQuoted(work.path() + "/list-recorder"));
    // The four spaces after each volume's line break belong to the next line, so these strings
    // also prove that an entry follows directly under each volume.
    ASSERT_EQ(run.status, 0) << run.output;
    // Folders come in the order the file system keeps them.
    std::string expected[] = {"hd0 (2 volumes)\n", "  QZNVR://hd0/p1\n    ", "  QZNVR://hd0/p2\n    ",
                              "    ch01/\n",       "    ch02/\n",              "    ch03/\n",
                              "    ch04/\n",       "    logs/\n"};
    for (const std::string &line : expected) EXPECT_NE(run.output.find(line), std::string::npos) << line << run.output;
    EXPECT_LT(run.output.find("ch02/"), run.output.find("QZNVR://hd0/p2")) << run.output;
    // find gives the first match, so ch02 is listed before the heading of p2 and ch03 not until
    // after it. A missing ch03 would give npos, which is greater than any position; the loop above
    // has already caught that case.
    EXPECT_GT(run.output.find("ch03/"), run.output.find("QZNVR://hd0/p2")) << run.output;
}

}  // namespace
}  // namespace qvtest
