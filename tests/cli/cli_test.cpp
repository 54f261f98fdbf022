// quelvar end to end: the real program, the real module and disk-client, a sample recorder disk
// made by mke2fs and sfdisk for the run, and real local folders.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_fixture.h"

namespace qvtest {
namespace {

// Each test starts the built quelvar as its own process and judges it by exit code, output, error
// text and the files it leaves behind. Exit codes form the contract: 0 for success, 1 for a
// command that failed, 2 for wrong usage and 130 for an interrupted copy. The fixture points
// QZDISKCLIENT_DISKS at the sample disk before a test, so hd0 is that disk unless the test sets
// the variable again. Recordings copied out are compared with the content the disk was made from,
// and local work happens in a temporary folder.
const char kChannel[] = "QZNVR://hd0/p1/ch01";
const char kRecording[] = "rec-20240501-080000.264";
// In name order, which for these names is also time order. The listing is compared with this list
// element by element, so a new recording in the sample has to be added at its sorted place.
const std::vector<std::string> kChannelFiles = {"rec-20240501-080000.264", "rec-20240501-100000.264",
                                                "rec-20240501-120000.264"};

std::string recordingPath() { return std::string(kChannel) + "/" + kRecording; }
// Read from the content folder, not through quelvar, so that a fault in reading the disk cannot
// appear on both sides of a comparison.
std::string recordingContent() { return readFile(sampleContent(std::string("p1/ch01/") + kRecording)); }

// gtest builds a new fixture for each test, so a variable changed by one test is set again by the
// SetUp of the next.
class Quelvar : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps gtest from running the test body, so a missing sample
        // gives this one message instead of a string of misleading ones.
        ASSERT_TRUE(exists(sampleImage())) << "the sample disk is made before the tests: " << sampleImage();
        setEnvironment("QZDISKCLIENT_DISKS", sampleImage());
    }
    TempDir local;
};

TEST_F(Quelvar, EveryCommandHasHelpAndUsageErrorsExitWith2) {
    // Help counts as success and goes to standard output. rfind with position 0 matches at the
    // very start or not at all, so nothing may come before the usage line.
    for (const char *command : {"disks", "ls", "stat", "cat", "cp", "mkdir", "mv", "rm"}) {
        ProgramResult help = quelvar({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_EQ(help.out.rfind(std::string("usage: quelvar ") + command, 0), 0u) << help.out;
    }
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // A case holds the arguments and a piece of the expected error. The option cases carry
    // otherwise valid paths, so that only the option can be at fault.
    const std::vector<Case> cases = {
        {{}, "usage: quelvar COMMAND"},
        {{"frobnicate"}, "quelvar: unknown command frobnicate"},
        {{"ls", "-x", kChannel}, "quelvar ls: unknown option -x (see quelvar ls --help)"},
        {{"ls"}, "quelvar ls: missing PATH"},
        {{"cp", recordingPath()}, "quelvar cp: needs a SOURCE and a DEST"},
        {{"cp", "--fast", recordingPath(), local.path()}, "quelvar cp: unknown option --fast"},
        {{"mv", "onlyone"}, "quelvar mv: needs a SOURCE and a DEST"},
    };
    for (const Case &c : cases) {
        ProgramResult r = quelvar(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.error;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// The whole table is compared, column widths included. The sizes follow from the sectors: p1 runs
// from 2048 to 83967, both counted, which is 81920 sectors of 512 bytes or 40.0 MiB, and p2 starts
// at the next sector.
TEST_F(Quelvar, DisksShowsTheDiskAndItsTwoVolumes) {
    ProgramResult r = quelvar({"disks"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // As partition tools list them: each volume's start and end sector, type and UUID, aligned.
    EXPECT_EQ(linesOf(r.out),
              (std::vector<std::string>{
                  "DISK  SIZE      TABLE  VOLUMES  SOURCE",
                  "hd0   82.0 MiB  GPT    2        sample-disk.img",
                  "  VOLUME  SIZE      FS    START  END     TYPE              UUID                                  PATH",
                  "  p1      40.0 MiB  ext4  2048   83967   Linux filesystem  0c0ffee0-0000-4000-8000-000000000001  "
                  "QZNVR://hd0/p1",
                  "  p2      40.0 MiB  ext4  83968  165887  Linux filesystem  0c0ffee0-0000-4000-8000-000000000002  "
                  "QZNVR://hd0/p2"}));
}

TEST_F(Quelvar, DisksWithoutAnyDiskFails) {
    setEnvironment("QZDISKCLIENT_DISKS", "");
    ProgramResult r = quelvar({"disks"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("quelvar disks: QZNVR://: no disk seen by the disk-client", 0), 0u) << r.err;
    // It says how to name one.
    EXPECT_NE(r.err.find("name the disk images or devices in QZDISKCLIENT_DISKS"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("quelvar disks --scan"), std::string::npos) << r.err;
}

TEST_F(Quelvar, LsListsAChannelSortedWithSizesAndTimes) {
    ProgramResult plain = quelvar({"ls", kChannel});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_EQ(linesOf(plain.out), kChannelFiles);

    // The trailing slash must make no difference: the long listing has to show the same entries in
    // the same order as the plain one.
    ProgramResult full = quelvar({"ls", "-l", std::string(kChannel) + "/"});
    ASSERT_EQ(full.exitCode, 0) << full.err;
    std::vector<std::string> lines = linesOf(full.out);
    // Fatal, since the loop below uses the line number as an index into kChannelFiles and more
    // lines than files would read past its end.
    ASSERT_EQ(lines.size(), kChannelFiles.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string size = std::to_string(readFile(sampleContent("p1/ch01/" + kChannelFiles[i])).size());
        EXPECT_EQ(lines[i].rfind("file", 0), 0u) << lines[i];
        // The blanks around the size keep it from matching inside a longer number: 3145728 is not
        // accepted where 13145728 is shown.
        EXPECT_NE(lines[i].find(" " + size + " "), std::string::npos) << lines[i];
        // The last digit of the day is left open, as this listing is made without --utc:
        // 2024-05-01 and 2024-05-02 both pass.
        EXPECT_NE(lines[i].find("2024-05-0"), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].find(kChannelFiles[i]), std::string::npos) << lines[i];
    }
}

TEST_F(Quelvar, LsOfTheRootVolumesWildcardsAndFiles) {
    struct Case {
        std::string path;
        std::vector<std::string> lines;
    };
    // The paths go one level deeper at a time: the root lists disks, a disk its volumes, a volume
    // its folders, and a file lists itself by name. The pattern *-1?0000.264 takes 100000 and
    // 120000 but not 080000, whose time begins with 0.
    const std::vector<Case> cases = {
        {"QZNVR://", {"hd0"}},
        {"QZNVR://hd0", {"p1", "p2"}},
        {"QZNVR://hd0/p2", {"ch03", "ch04", "logs", "lost+found"}},
        {"QZNVR://hd0/p1/ch01/*-1?0000.264", {"rec-20240501-100000.264", "rec-20240501-120000.264"}},
        {recordingPath(), {kRecording}},
    };
    for (const Case &c : cases) {
        ProgramResult r = quelvar({"ls", c.path});
        EXPECT_EQ(r.exitCode, 0) << c.path << ": " << r.err;
        EXPECT_EQ(linesOf(r.out), c.lines) << c.path;
    }
}

TEST_F(Quelvar, LsOfLocalFoldersInEitherSeparator) {
    makeDirectories(local / "sub");
    writeFile(local / "a.txt", "a");
    std::string slashed = local.path();
    // On Windows this writes the same folder with forward slashes. Where the path has no
    // backslash, the first two cases of the loop are equal and only the trailing slash adds
    // something.
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    for (const std::string &dir : {local.path(), slashed, slashed + "/"}) {
        ProgramResult r = quelvar({"ls", dir});
        EXPECT_EQ(r.exitCode, 0) << dir << ": " << r.err;
        EXPECT_EQ(linesOf(r.out), (std::vector<std::string>{"a.txt", "sub"})) << dir;
    }
    // An empty folder is a success without any output, not even a blank line.
    ProgramResult empty = quelvar({"ls", local / "sub"});
    EXPECT_EQ(empty.exitCode, 0) << empty.err;
    EXPECT_EQ(empty.out, "");
}

TEST_F(Quelvar, MissingPathsFailWithOneLineNamingCommandAndPath) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    std::string missing = local / "missing";
    // The last cases show that a recorder disk is only ever a source: copying to it, removing from
    // it and making a folder on it are all refused as not a local path.
    const std::vector<Case> cases = {
        {{"ls", "QZNVR://hd0/p1/nothing"}, "quelvar ls: QZNVR://hd0/p1/nothing: not found"},
        {{"ls", "QZNVR://hd7"}, "quelvar ls: QZNVR://hd7: not found"},
        {{"stat", missing}, "quelvar stat: " + missing + ": not found"},
        {{"cat", "QZNVR://hd0/p1/ch01"}, "quelvar cat: QZNVR://hd0/p1/ch01: is a directory"},
        {{"cp", "QZNVR://hd0/p1/nothing", local.path()}, "quelvar cp: QZNVR://hd0/p1/nothing: not found"},
        {{"cp", recordingPath(), "QZNVR://hd0/p1/copy"}, "quelvar cp: QZNVR://hd0/p1/copy: not a local path"},
        {{"cp", kChannel, local.path()}, "quelvar cp: QZNVR://hd0/p1/ch01: is a directory (use -r to copy a tree)"},
        {{"rm", recordingPath()}, "quelvar rm: " + recordingPath() + ": not a local path"},
        {{"mkdir", "QZNVR://hd0/p1/new"}, "quelvar mkdir: QZNVR://hd0/p1/new: not a local path"},
    };
    for (const Case &c : cases) {
        ProgramResult r = quelvar(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.error;
        // Compares the whole of standard error, so a second line or any added detail fails the
        // case.
        EXPECT_EQ(r.err, c.error + "\n");
    }
}

TEST_F(Quelvar, StatAndCatOfARecording) {
    std::string content = recordingContent();
    ProgramResult stat = quelvar({"stat", recordingPath()});
    ASSERT_EQ(stat.exitCode, 0) << stat.err;
    EXPECT_NE(stat.out.find("kind:     file"), std::string::npos) << stat.out;
    EXPECT_NE(stat.out.find("size:     " + std::to_string(content.size()) + " bytes"), std::string::npos) << stat.out;
    EXPECT_NE(stat.out.find("modified: 2024-05-01"), std::string::npos) << stat.out;

    ProgramResult cat = quelvar({"cat", "--av", recordingPath()});
    ASSERT_EQ(cat.exitCode, 0) << cat.err;
    // EXPECT_TRUE with == instead of EXPECT_EQ, which would print megabytes of binary data on a
    // mismatch. The two sizes tell a short output from a changed one.
    EXPECT_TRUE(cat.out == content) << "cat wrote " << cat.out.size() << " bytes of " << content.size();
}

TEST_F(Quelvar, CopyOfARecordingIsVerifiedAndLeavesOnlyTheFile) {
    ProgramResult r = quelvar({"cp", "--av", "--verify", recordingPath(), local.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The folder holds the recording and nothing else, so a temporary file left by the copy fails
    // here.
    EXPECT_EQ(listDirectory(local.path()), std::vector<std::string>{kRecording});
    EXPECT_TRUE(readFile(local / kRecording) == recordingContent());
    // Off a terminal: one line for the file, no bar, and the count.
    std::vector<std::string> lines = linesOf(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[1], "1 file copied (3.0 MiB), 0 skipped, 0 failed");
    EXPECT_NE(lines[0].find(recordingPath() + " -> " + (local / kRecording)), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("verified"), std::string::npos) << lines[0];
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
    std::string joined;
    // linesOf has already taken off a carriage return at a line's end, so "\r\n" passes and only
    // one inside a line is found.
    for (const std::string &line : lines) joined += line;
    EXPECT_EQ(joined.find('\r'), std::string::npos) << "a carriage return that redraws a line";
}

TEST_F(Quelvar, CopyOfATreeMakesItsFoldersAndFiles) {
    std::string dest = local / "export";
    // dest does not exist yet, so the content of the volume lands directly in it: the listing
    // below shows ch03, not a folder p2.
    ProgramResult r = quelvar({"cp", "-r", "QZNVR://hd0/p2", dest});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(listDirectory(dest), (std::vector<std::string>{"ch03", "ch04", "logs", "lost+found"}));
    for (const char *file : {"ch03/rec-20240502-080000.264", "ch03/rec-20240502-100000.264",
                             "ch04/rec-20240502-080000.264", "logs/system.log"}) {
        std::string inside = file;
        std::string copy = dest;
        // Paths inside the disk use forward slashes, while the copy is looked up with the
        // platform's separator.
        for (char c : "/" + inside) copy += c == '/' ? kSeparator : c;
        ASSERT_TRUE(exists(copy)) << copy;
        EXPECT_TRUE(readFile(copy) == readFile(sampleContent("p2/" + inside))) << file;
    }
    // One line for each of the four files and one for the count; folders, such as lost+found, get
    // no line.
    EXPECT_EQ(linesOf(r.out).size(), 5u) << r.out;
    EXPECT_EQ(linesOf(r.out).back(), "4 files copied (7.5 MiB), 0 skipped, 0 failed");

    // Into an existing folder the tree goes under its own name; wildcards pick several sources.
    ProgramResult into = quelvar({"cp", "QZNVR://hd0/p1/ch02/*.264", dest});
    ASSERT_EQ(into.exitCode, 0) << into.err;
    EXPECT_TRUE(exists(dest + kSeparator + "rec-20240501-080000.264"));
    EXPECT_TRUE(exists(dest + kSeparator + "rec-20240501-100000.264"));
}

TEST_F(Quelvar, CopyNeverReplacesAFileWithoutForce) {
    std::string target = local / kRecording;
    writeFile(target, "precious");
    ProgramResult r = quelvar({"cp", recordingPath(), local.path()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "quelvar cp: " + target + ": exists already (use --force to replace it)\n");
    EXPECT_EQ(readFile(target), "precious");
    EXPECT_EQ(listDirectory(local.path()), std::vector<std::string>{kRecording});

    // Names the target file itself, where the refused copy above named its folder; both forms lead
    // to the same file.
    ProgramResult forced = quelvar({"cp", "--force", "--verify", recordingPath(), target});
    ASSERT_EQ(forced.exitCode, 0) << forced.err;
    EXPECT_TRUE(readFile(target) == recordingContent());
    EXPECT_EQ(listDirectory(local.path()), std::vector<std::string>{kRecording});
}

TEST_F(Quelvar, LocalNamesMkdirMvRm) {
    std::string deep = local / "a";
    deep = join(join(deep, "b"), "c");
    EXPECT_EQ(quelvar({"mkdir", deep}).exitCode, 1);  // no parent, no -p
    // A failed mkdir leaves nothing behind, not even the first missing parent.
    EXPECT_FALSE(exists(local / "a"));
    ProgramResult made = quelvar({"mkdir", "-p", deep});
    EXPECT_EQ(made.exitCode, 0) << made.err;
    EXPECT_TRUE(isDirectory(deep));
    EXPECT_EQ(quelvar({"mkdir", "-p", deep}).exitCode, 0);  // exists: no error with -p
    ProgramResult again = quelvar({"mkdir", deep});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "quelvar mkdir: " + deep + ": exists already\n");

    writeFile(local / "one", "1");
    writeFile(local / "two", "2");
    ProgramResult moved = quelvar({"mv", local / "one", local / "uno"});
    EXPECT_EQ(moved.exitCode, 0) << moved.err;
    EXPECT_EQ(readFile(local / "uno"), "1");
    EXPECT_FALSE(exists(local / "one"));
    // The target exists, so the move is refused and both files must keep their content.
    ProgramResult blocked = quelvar({"mv", local / "uno", local / "two"});
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_EQ(readFile(local / "two"), "2");
    EXPECT_EQ(readFile(local / "uno"), "1");
    ProgramResult into = quelvar({"mv", local / "uno", local / "a"});
    EXPECT_EQ(into.exitCode, 0) << into.err;
    EXPECT_TRUE(exists(join(local / "a", "uno")));

    EXPECT_EQ(quelvar({"rm", local / "two"}).exitCode, 0);
    EXPECT_FALSE(exists(local / "two"));
    ProgramResult gone = quelvar({"rm", local / "two"});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_EQ(gone.err, "quelvar rm: " + (local / "two") + ": not found\n");
    EXPECT_EQ(quelvar({"rm", "-f", local / "two"}).exitCode, 0);
    // The folder still holds b and uno; rm without options must refuse it and leave it in place.
    ProgramResult dir = quelvar({"rm", local / "a"});
    EXPECT_EQ(dir.exitCode, 1);
    EXPECT_TRUE(isDirectory(local / "a"));
}

TEST_F(Quelvar, SaysWhenNoDiskClientLibraryLiesBesideTheModule) {
    // The program and the module alone in a folder: the module finds no disk-client beside it.
    copyFile(join(binDir(), kQuelvarFile), local / kQuelvarFile);
    copyFile(join(binDir(), kModuleFile), local / kModuleFile);
#if !defined(_WIN32)
    // The copy has to be executable to be started, whatever mode copyFile gave it.
    ASSERT_EQ(std::system(("chmod +x '" + (local / kQuelvarFile) + "'").c_str()), 0);
#endif
    for (const std::vector<std::string> &args : {std::vector<std::string>{"ls", recordingPath()},
                                                 std::vector<std::string>{"cp", recordingPath(), local.path()},
                                                 std::vector<std::string>{"disks"}}) {
        // Starts the copy in local, not the program in binDir(), because the library is looked for
        // beside the module that is used.
        ProgramResult r = runProgram(local / kQuelvarFile, args);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find(": no disk-client library beside the module\n"), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

#if !defined(_WIN32)
// Ctrl-C during a copy: the copy stops and its temporary goes. Whenever the signal lands, nothing
// but a complete file is ever under the target's name.
TEST_F(Quelvar, AnInterruptedCopyLeavesNothingUnderTheTargetName) {
    std::string source = local / "big.bin";
    std::string content(64u << 20, '\0');
    // Marks one byte in each 4096-byte block with the block's number cut to eight bits: block 1
    // gets 1, block 255 gets 255 and block 256 gets 0 again. Neighbouring blocks differ, so a
    // shifted one shows in the comparison.
    for (size_t i = 0; i < content.size(); i += 4096) content[i] = char(i >> 12);
    writeFile(source, content);
    std::string dest = local / "out";
    makeDirectories(dest);
    bool sawInterruption = false;
    for (int attempt = 0; attempt < 5 && !sawInterruption; ++attempt) {
        // The signal is tied to the first entry appearing in dest, so it comes when the copy has
        // begun writing and not while the program is still starting.
        ProgramResult r = runAndInterrupt(join(binDir(), kQuelvarFile), {"cp", source, dest},
                                          [&] { return !listDirectory(dest).empty(); });
        std::vector<std::string> left = listDirectory(dest);
        if (r.exitCode == 0) {  // the copy ended before the signal came
            ASSERT_EQ(left, std::vector<std::string>{"big.bin"});
            EXPECT_TRUE(readFile(dest + "/big.bin") == content);
            // Empties dest for the next attempt. Otherwise the condition for the signal would hold
            // from the start, and cp would refuse to replace the file.
            ASSERT_EQ(quelvar({"rm", dest + "/big.bin"}).exitCode, 0);
            continue;
        }
        sawInterruption = true;
        // 128 plus 2, the number of SIGINT, as shells report a program ended by Ctrl-C.
        EXPECT_EQ(r.exitCode, 130);
        EXPECT_EQ(r.err, "quelvar cp: " + dest + "/big.bin: interrupted\n");
        // gtest evaluates the streamed message only when the check fails, and then left has at
        // least one entry, so front() is valid.
        EXPECT_EQ(left, std::vector<std::string>{}) << left.front();
    }
    // Without this the test would pass having checked no interruption at all if each copy outran
    // its signal.
    EXPECT_TRUE(sawInterruption) << "every copy ended before its signal";
}

TEST_F(Quelvar, ProgressBarsOnlyOnATerminal) {
    std::vector<std::string> args = {"cp", "--verify", std::string(kChannel) + "/*", local.path()};
    ProgramResult r = runOnTerminal(join(binDir(), kQuelvarFile), args);
    ASSERT_EQ(r.exitCode, 0) << r.out;
    // The terminal sequence that erases to the end of the line, used when a bar is drawn over the
    // one before.
    EXPECT_NE(r.out.find("\x1b[K"), std::string::npos) << "no bar redrawn in place";
    EXPECT_NE(r.out.find("total 1/3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(".264 (verify) ["), std::string::npos) << r.out;
    // Verifying reads the file again: its bar starts over, the total counts its bytes once.
    EXPECT_NE(r.out.find("]   0%       0 B/3.0 MiB "), std::string::npos) << r.out;
    // The first recording has 3.0 of the 9.0 MiB, so one finished file puts the total at 33%.
    EXPECT_NE(r.out.find("]  33%   3.0 MiB/9.0 MiB "), std::string::npos) << r.out;
    // Twice 9.0 MiB is what the total would be if the second reading for --verify were added to
    // it.
    EXPECT_EQ(r.out.find("/18.0 MiB"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" left"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("B/s"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 files copied (9.0 MiB), 0 skipped, 0 failed in "), std::string::npos) << r.out;
    for (const std::string &name : kChannelFiles)
        EXPECT_TRUE(readFile(local / name) == readFile(sampleContent("p1/ch01/" + name))) << name;
}
#endif

}  // namespace
}  // namespace qvtest
