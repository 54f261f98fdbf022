// quelvar as a user trusts it blind: no success for work not done, reasons in error lines,
// non-ASCII names both ways, and exports that behave like the tools users know. The disks:
// hd0 the sample, hd1 names.img, hd2 loop.img, hd3 damaged.img, hd4 odd.img, hd5 a missing image,
// hd6 partial.img.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "cli_fixture.h"

#if !defined(_WIN32)
#include <signal.h>
#include <sys/stat.h>
#endif

namespace qvtest {
namespace {

// Runs quelvar on damaged, truncated, looping and oddly named disks as well as the sample, and
// checks that exit code, error text and exported files agree about what was really done. The
// fixture lists seven images in QZDISKCLIENT_DISKS, and an image's position gives the hd number
// the paths rely on; a test that needs another disk sets the variable itself and then has that
// disk as hd0. Originals for comparing exported bytes are files kept outside the images. Where
// only part of the work can be done, the tests expect exit code 1 and an error that names what is
// missing.
const char kRecording[] = "QZNVR://hd0/p1/ch01/rec-20240501-080000.264";

class Trusted : public ::testing::Test {
protected:
    // Also called from the body of TimesWildcardsJsonVersionAndHelp to bring the seven disks back,
    // so it has to keep working when it runs a second time in one test.
    void SetUp() override {
        ASSERT_TRUE(exists(cliImage("names.img"))) << "the test images are made before the tests";
        // The order fixes the hd numbers, so a new image belongs at the end or the paths in the
        // tests shift. missing.img is meant not to exist: as hd5 it is the disk that cannot be
        // opened, and because of it a plain disks command exits with 1 in this fixture.
        setEnvironment("QZDISKCLIENT_DISKS",
                       diskList({sampleImage(), cliImage("names.img"), cliImage("loop.img"), cliImage("damaged.img"),
                                 cliImage("odd.img"), cliImage("missing.img"), cliImage("partial.img")}));
    }
    std::string dest(const std::string &name) { return local / name; }
    // quelvar's run, its text output with "\n" line ends on every platform.
    static ProgramResult run(const std::vector<std::string> &args) {
        ProgramResult r = quelvar(args);
        std::string out;
        // Drops a carriage return only when a newline follows directly: "a\r\nb\rc" becomes
        // "a\nb\rc". It would change binary data in the same way, so file contents are not
        // compared through this output. r.err is left as the program wrote it.
        for (size_t i = 0; i < r.out.size(); ++i)
            if (!(r.out[i] == '\r' && i + 1 < r.out.size() && r.out[i + 1] == '\n')) out += r.out[i];
        r.out = out;
        return r;
    }
    TempDir local;
};

// With position 0 rfind tries the start of the text only, so a long text is not searched to its
// end.
bool startsWith(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

// Counts newline characters, so an error line has to be terminated to count as one.
size_t lineCount(const std::string &text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

// Every case that once answered 0 for work it did not do: now exit 1 and one line naming the
// path (with the disk-client's reason where it gives one), and nothing made at the destination.
TEST_F(Trusted, NoSuccessForASourceThatDoesNotResolveOrCannotBeRead) {
    struct Case {
        std::vector<std::string> args;
        std::string error;  // the start of the one error line
    };
    std::string out = dest("out");
    const std::vector<Case> cases = {
        {{"ls", "QZNVR://hd4/p2"}, "quelvar ls: QZNVR://hd4/p2: "},
        {{"cp", "-r", "QZNVR://hd4/p2", out}, "quelvar cp: QZNVR://hd4/p2: cannot list the folder: "},
        {{"ls", "QZNVR://hd5"}, "quelvar ls: QZNVR://hd5: "},
        {{"cp", "-r", "QZNVR://hd0/p1/ch09", out + kSeparator}, "quelvar cp: QZNVR://hd0/p1/ch09: not found"},
        {{"cat", "QZNVR://hd3/p1/big.bin"}, "quelvar cat: QZNVR://hd3/p1/big.bin: read failed after 0 of 65536 bytes"},
        {{"cp", "QZNVR://hd3/p1/big.bin", out}, "quelvar cp: QZNVR://hd3/p1/big.bin: read failed after 0 of 65536"},
        {{"ls", "qznvr://hd0/p1"}, "quelvar ls: qznvr://hd0/p1: not a valid path (recorder paths begin with QZNVR://"},
        {{"stat", "QZNVR://hd0/p1/a/b"}, "quelvar stat: QZNVR://hd0/p1/a/b: "},
    };
    for (const Case &c : cases) {
        ProgramResult r = quelvar(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.error;
        EXPECT_TRUE(startsWith(r.err, c.error)) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        // The + 1 stands for the line end: a message with nothing but a newline after the prefix
        // has exactly that size and fails.
        if (c.error.back() == ' ') {
            EXPECT_GT(r.err.size(), c.error.size() + 1) << "no reason given: " << r.err;
        }
        // The cases share this destination, so it is checked after each one; a folder made by one
        // of them would change what the next copy does.
        EXPECT_FALSE(exists(out)) << c.error;
    }
    // The disk that cannot be opened is said to be so in the listing of the disks too.
    ProgramResult disks = run({"disks"});
    // One disk that cannot be opened is enough for exit code 1, even though the sample disk is in
    // order.
    EXPECT_EQ(disks.exitCode, 1);
    EXPECT_NE(disks.err.find("quelvar disks: QZNVR://hd5: cannot open the disk: "), std::string::npos) << disks.err;
    // A disk image cut short says what is wrong with it.
    setEnvironment("QZDISKCLIENT_DISKS", cliImage("truncated.img"));
    ProgramResult cut = run({"ls", "QZNVR://hd0"});
    EXPECT_EQ(cut.exitCode, 1);
    // The partition runs from 5.0 to 9.0 MiB and the image stops at 6.0, so the message has to
    // give all three figures for a user to see how much is missing.
    EXPECT_NE(cut.err.find("partition 2 lies outside the disk: the disk ends at 6.0 MiB, its partition table puts it at 5.0 to "
                            "9.0 MiB"),
              std::string::npos)
        << cut.err;
    // A folder named as a disk image: no size beyond any disk's.
    setEnvironment("QZDISKCLIENT_DISKS", local.path());
    ProgramResult folder = run({"disks"});
    EXPECT_EQ(folder.exitCode, 1);
    EXPECT_EQ(folder.out.find("PiB"), std::string::npos) << folder.out;
    EXPECT_TRUE(startsWith(folder.err, "quelvar disks: QZNVR://hd0: ")) << folder.err;
}

// A folder whose listing the disk-client refuses is an error with its reason, never an empty
// folder in the copy; the rest of the tree is copied.
TEST_F(Trusted, ARefusedListingIsNoEmptyFolder) {
    ProgramResult r = run({"cp", "-r", "--keep-going", "QZNVR://hd3/p1", dest("p1")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(startsWith(r.err, "quelvar cp: QZNVR://hd3/p1/bad: cannot list the folder: ")) << r.err;
    EXPECT_FALSE(exists(join(dest("p1"), "bad")));
    EXPECT_EQ(readFile(join(dest("p1"), "good.txt")), "kept\n");
    // The same folder named directly, not met on the way through a tree, has to fail as well.
    ProgramResult ls = run({"ls", "QZNVR://hd3/p1/bad"});
    EXPECT_EQ(ls.exitCode, 1);
    EXPECT_TRUE(startsWith(ls.err, "quelvar ls: QZNVR://hd3/p1/bad: ")) << ls.err;
}

// A listing that left a damaged entry out shows what it could read and fails, naming the folder.
TEST_F(Trusted, AListingWithEntriesLeftOutFails) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    // One damaged folder reached in five ways: listed, matched by a wildcard, listed with -R,
    // copied as a tree and copied by a wildcard. The message repeats the argument as it was given,
    // so the wildcard cases name the pattern and not the folder.
    const std::vector<Case> cases = {
        {{"ls", "QZNVR://hd6/p1/part"}, "quelvar ls: QZNVR://hd6/p1/part: some entries could not be read: "},
        {{"ls", "QZNVR://hd6/p1/part/*.264"}, "quelvar ls: QZNVR://hd6/p1/part/*.264: some entries could not be read: "},
        {{"ls", "-R", "QZNVR://hd6/p1/part"}, "quelvar ls: QZNVR://hd6/p1/part: some entries could not be read: "},
        {{"cp", "-r", "QZNVR://hd6/p1/part", dest("part")},
         "quelvar cp: QZNVR://hd6/p1/part: some entries could not be read: "},
        {{"cp", "QZNVR://hd6/p1/part/*", local.path()},
         "quelvar cp: QZNVR://hd6/p1/part/*: some entries could not be read: "},
    };
    for (const Case &c : cases) {
        ProgramResult r = run(c.args);
        EXPECT_EQ(r.exitCode, 1) << c.error;
        EXPECT_TRUE(startsWith(r.err, c.error)) << r.err;
        // For ls this is the listing and for cp the line of the copied file; either way the
        // failure must not hide the entry that could be read.
        EXPECT_NE(r.out.find("a.264"), std::string::npos) << "what could be read is shown: " << r.out;
    }
    EXPECT_TRUE(exists(join(dest("part"), "a.264")));
    EXPECT_FALSE(exists(join(dest("part"), "b.264")));
}

TEST_F(Trusted, RepeatedSlashesDotsAndEmptyFoldersResolveAsLocally) {
    struct Case {
        std::string path;
        std::vector<std::string> lines;
    };
    // In p1/../../ch02// the first step up leaves p1 where it is, the root of the volume, and so
    // does the second, which makes the result p1/ch02. The folder same holds a file same, so its
    // listing looks like that of a single file; the stat calls below tell the two apart.
    const std::vector<Case> cases = {
        {"QZNVR://hd0//p1/", {"ch01", "ch02", "lost+found"}},
        {"QZNVR://hd0/p1/ch01/../ch02/.", {"rec-20240501-080000.264", "rec-20240501-100000.264"}},
        {"QZNVR://hd0/p1/../../ch02//", {"rec-20240501-080000.264", "rec-20240501-100000.264"}},  // never above the volume
        {"QZNVR://hd1/p1/empty", {}},
        {"QZNVR://hd1/p1/same", {"same"}},
    };
    for (const Case &c : cases) {
        ProgramResult r = run({"ls", c.path});
        EXPECT_EQ(r.exitCode, 0) << c.path << ": " << r.err;
        EXPECT_EQ(linesOf(r.out), c.lines) << c.path;
    }
    // The doubled slash must not give an empty folder name: the tree arrives as ch01 in the
    // existing folder, with its three recordings.
    ProgramResult copy = run({"cp", "-r", "QZNVR://hd0/p1//ch01", local.path() + kSeparator});
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_EQ(listDirectory(local / "ch01").size(), 3u);
    // stat takes several paths in one run and prints each in its resolved form, so hd0//p1 comes
    // back as hd0/p1.
    ProgramResult stat = run({"stat", "QZNVR://hd0//p1", "QZNVR://hd1/p1/same", "QZNVR://hd1/p1/same/same"});
    EXPECT_EQ(stat.exitCode, 0) << stat.err;
    EXPECT_NE(stat.out.find("path:     QZNVR://hd0/p1\nkind:     volume\n"), std::string::npos) << stat.out;
    EXPECT_NE(stat.out.find("path:     QZNVR://hd1/p1/same\nkind:     dir\n"), std::string::npos) << stat.out;
    EXPECT_NE(stat.out.find("path:     QZNVR://hd1/p1/same/same\nkind:     file\n"), std::string::npos) << stat.out;
}

TEST_F(Trusted, DirectoryLoopsAreReportedAndTheRestIsCopied) {
    // x and y both lead back to a. Each is reported on its own line and counted as failed, while
    // the file f beside them is still copied.
    ProgramResult r = run({"cp", "-r", "QZNVR://hd2/p1/a", dest("a")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "quelvar cp: QZNVR://hd2/p1/a/x: a directory loop: this folder is QZNVR://hd2/p1/a again (not copied)\n"
                     "quelvar cp: QZNVR://hd2/p1/a/y: a directory loop: this folder is QZNVR://hd2/p1/a again (not copied)\n");
    // No folder is made for x or y, not even an empty one.
    EXPECT_EQ(listDirectory(dest("a")), std::vector<std::string>{"f"});
    EXPECT_EQ(linesOf(r.out).back(), "1 file copied (9 B), 0 skipped, 2 failed");

    ProgramResult ls = run({"ls", "-R", "QZNVR://hd2/p1"});
    EXPECT_EQ(ls.exitCode, 1);
    // Started one level higher, at the volume, the walk meets the same two loops and reports each
    // once.
    EXPECT_EQ(lineCount(ls.err), 2u) << ls.err;
    EXPECT_EQ(linesOf(ls.out).back(), "1 file, 9 B (9 bytes) in 3 folders");
}

TEST_F(Trusted, NonAsciiNamesBothWays) {
    // Spelled as UTF-8 bytes, so that what is compared does not depend on how a compiler reads the
    // encoding of the source.
    const std::string folder = "kamera_\xc3\xbc_\xe6\x9d\xb1\xe4\xba\xac";  // kamera_ü_東京
    const std::string file = "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab.264";  // ファイル.264
    ProgramResult ls = run({"ls", "-l", "QZNVR://hd1/p1/" + folder});
    ASSERT_EQ(ls.exitCode, 0) << ls.err;
    // Two blanks before and the line end behind show that the name stands whole and unescaped in
    // the last column.
    EXPECT_NE(ls.out.find("  " + file + "\n"), std::string::npos) << ls.out;

    ProgramResult copy = run({"cp", "-r", "QZNVR://hd1/p1/" + folder, local.path()});
    ASSERT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_EQ(listDirectory(local.path()), std::vector<std::string>{folder});
    EXPECT_EQ(readFile(join(local / folder, file)), "frame data\n");
    // And back: the local copy's names as the command lists and copies them.
    ProgramResult back = run({"ls", local / folder});
    EXPECT_EQ(back.out, file + "\n") << back.err;
    // The escape \x9c ends at the n because that is no hexadecimal digit. A name that went on with
    // a letter from a to f would need the literal split in two.
    ProgramResult again = run({"cp", join(local / folder, file), local / "\xc3\x9cnicode.264"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(readFile(local / "\xc3\x9cnicode.264"), "frame data\n");
}

TEST_F(Trusted, ErrorLinesGiveTheReasonAndNeverATemporaryName) {
    // The parent folder does not exist, so the copy fails before a byte is written, and the
    // message has to give the name the user typed and not the temporary one.
    std::string missingParent = join(dest("no-such-folder"), "copy.264");
    ProgramResult r = run({"cp", kRecording, missingParent});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(startsWith(r.err, "quelvar cp: " + missingParent + ": cannot create: ")) << r.err;
    EXPECT_EQ(r.err.find(".quelvar-"), std::string::npos) << r.err;
    // The string measured here includes the line end, so only a message with a reason in it is
    // longer.
    EXPECT_GT(r.err.size(), ("quelvar cp: " + missingParent + ": cannot create: \n").size()) << r.err;

    // Common file systems allow 255 bytes for one name. A short temporary name would be accepted
    // where this one is refused, so the empty folder checked below also shows that no temporary
    // stays behind.
    std::string tooLong = dest(std::string(300, 'n'));
    ProgramResult longName = run({"cp", kRecording, tooLong});
    EXPECT_EQ(longName.exitCode, 1);
    EXPECT_EQ(longName.err.find(".quelvar-"), std::string::npos) << longName.err;
    EXPECT_EQ(listDirectory(local.path()), std::vector<std::string>{});

    // A 254-byte name exports: the temporary name is short whatever the target's.
    std::string longest = std::string(250, 'r') + ".264";
    // 250 letters and ".264" make 254 bytes, one below the usual limit of 255, so a temporary name
    // formed by adding a suffix to the target's would be too long.
    ProgramResult exported = run({"cp", "QZNVR://hd1/p1/" + longest, local.path()});
    EXPECT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(listDirectory(local.path()), std::vector<std::string>{longest});
}

TEST_F(Trusted, ExportsKeepTheRecordingTimeUnlessToldNot) {
    ProgramResult kept = run({"cp", "QZNVR://hd1/p1/sparse.bin", local.path()});
    ASSERT_EQ(kept.exitCode, 0) << kept.err;
    // --utc makes the printed time the same whatever zone the machine is in, which allows a
    // comparison down to the second.
    ProgramResult stat = run({"stat", "--utc", local / "sparse.bin"});
    EXPECT_NE(stat.out.find("modified: 2024-05-01 08:00:00 +0000\n"), std::string::npos) << stat.out;
    ProgramResult fresh = run({"cp", "--no-preserve", "QZNVR://hd1/p1/sparse.bin", local / "now.bin"});
    ASSERT_EQ(fresh.exitCode, 0) << fresh.err;
    ProgramResult now = run({"stat", "--utc", local / "now.bin"});
    // The new copy bears the time of the test run, which is not known beforehand, so only the
    // absence of the recording's day is checked.
    EXPECT_EQ(now.out.find("modified: 2024-05-01"), std::string::npos) << now.out;
    // The option changes the file's time and not its bytes.
    EXPECT_TRUE(readFile(local / "sparse.bin") == readFile(local / "now.bin"));
}

TEST_F(Trusted, NoClobberAndUpdatePickUpWhereAnExportStopped) {
    std::string channel = "QZNVR://hd0/p1/ch01";
    // Sets up an export that stopped after its first file. The recordings have 3.0, 2.0 and 4.0
    // MiB, so the rerun copies 6.0 MiB and skips one. That skip rests on the first copy having
    // kept the recording's time, since -u compares it.
    ASSERT_EQ(run({"cp", channel + "/rec-20240501-080000.264", local.path()}).exitCode, 0);
    ProgramResult rerun = run({"cp", "-u", channel + "/*", local.path()});
    EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
    EXPECT_EQ(linesOf(rerun.out).back(), "2 files copied (6.0 MiB), 1 skipped, 0 failed");
    EXPECT_EQ(listDirectory(local.path()).size(), 3u);

    // Differs from the recording in size, time and content. -n goes by the name alone and has to
    // leave it, while -u has to replace it.
    writeFile(local / "rec-20240501-100000.264", "not the recording");
    ProgramResult noClobber = run({"cp", "-n", channel + "/*", local.path()});
    EXPECT_EQ(noClobber.exitCode, 0) << noClobber.err;
    EXPECT_EQ(linesOf(noClobber.out).back(), "0 files copied (0 B), 3 skipped, 0 failed");
    EXPECT_EQ(readFile(local / "rec-20240501-100000.264"), "not the recording");
    // -u replaces a file that differs in size or time.
    ProgramResult update = run({"cp", "-u", channel + "/*", local.path()});
    EXPECT_EQ(update.exitCode, 0) << update.err;
    // Only the 2.0 MiB recording was altered, so it alone is copied again, and -u does this
    // without --force.
    EXPECT_EQ(linesOf(update.out).back(), "1 file copied (2.0 MiB), 2 skipped, 0 failed");
    EXPECT_TRUE(readFile(local / "rec-20240501-100000.264") ==
                readFile(sampleContent("p1/ch01/rec-20240501-100000.264")));
}

TEST_F(Trusted, Sha256SumsListsEveryExportedFile) {
    ProgramResult r = run({"cp", "-r", "--sha256", "QZNVR://hd0/p2", dest("p2")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines = linesOf(readFile(join(dest("p2"), "SHA256SUMS")));
    // The manifest lies in the folder named as DEST, its names relative to it.
    ASSERT_EQ(lines.size(), 4u);
    // The layout sha256sum reads: 64 lower-case hexadecimal digits, two blanks, then the name from
    // position 66. The length is checked first and fatally, because substr throws when its start
    // lies past the end of the line.
    for (const std::string &line : lines) {
        ASSERT_GT(line.size(), 66u) << line;
        EXPECT_EQ(line.find_first_not_of("0123456789abcdef"), 64u) << line;
        EXPECT_EQ(line.substr(64, 2), "  ") << line;
    }
    // The logs folder sorts after ch03 and ch04, so its file comes last. The name has a forward
    // slash on Windows too.
    EXPECT_EQ(lines[3].substr(66), "logs/system.log");
#if !defined(_WIN32)
    // sha256sum looks names up from the current folder, and those in the manifest are relative to
    // the folder it lies in, so the cd is needed.
    std::string check = "cd '" + dest("p2") + "' && sha256sum --quiet -c SHA256SUMS";
    EXPECT_EQ(std::system(check.c_str()), 0) << "sha256sum -c rejects the manifest";
#endif
}

TEST_F(Trusted, KeepGoingExportsWhatCanBeReadOfADamagedFile) {
    ProgramResult r = run({"cp", "--keep-going", "--sha256", "QZNVR://hd3/p1/big.bin", local.path()});
    EXPECT_EQ(r.exitCode, 1);
    // Both ends are counted: 20480 to 24575 is 4096 bytes, the block with index 5.
    EXPECT_EQ(r.err, "quelvar cp: QZNVR://hd3/p1/big.bin: could not read bytes 20480 to 24575 (the copy holds zeros there)\n");
    std::string copy = readFile(local / "big.bin"), original = readFile(cliImage("damaged-big.bin"));
    // The copy keeps the full length, so the bytes after the unreadable block stay at their own
    // offsets. Fatal, as the substr calls below rely on that length.
    ASSERT_EQ(copy.size(), original.size());
    EXPECT_TRUE(copy.substr(0, 20480) == original.substr(0, 20480));
    EXPECT_TRUE(copy.substr(24576) == original.substr(24576));
    EXPECT_EQ(copy.substr(20480, 4096), std::string(4096, '\0'));
    EXPECT_FALSE(exists(local / "SHA256SUMS")) << "a damaged copy's digest is no evidence of the recording";
}

// A disk image cut short inside p2 (cut.img): p1 before the cut exports whole, p2 lists and
// exports what lies before the cut, and every read past it names the image's end.
TEST_F(Trusted, ATruncatedDiskExportsWhatItHolds) {
    setEnvironment("QZDISKCLIENT_DISKS", cliImage("cut.img"));
    const std::string ends = "the disk image ends at 5.0 MiB";
    ProgramResult disks = run({"disks"});
    EXPECT_EQ(disks.exitCode, 1);
    // p2 is still listed with its path although the command fails, since the files before the cut
    // can be reached through it.
    EXPECT_NE(disks.out.find("QZNVR://hd0/p2"), std::string::npos) << disks.out;
    EXPECT_EQ(disks.err, "quelvar disks: QZNVR://hd0: partition 2 lies outside the disk: the disk ends at 5.0 MiB, its "
                         "partition table puts it at 3.0 to 9.0 MiB\n");

    ProgramResult whole = run({"cp", "-r", "QZNVR://hd0/p1", dest("p1")});
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_TRUE(readFile(join(dest("p1"), "whole.bin")) == readFile(cliImage("cut-whole.bin")));
    const std::string a = readFile(cliImage("cut-a.bin")), b = readFile(cliImage("cut-b.bin"));

    // The last case differs from p2: p3 lies wholly beyond the cut, so listing it fails at once
    // and the message names the volume.
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out;    // what standard output begins with (the files' bytes are checked by cp below)
        std::string error;  // what standard error holds, "" for nothing
    } cases[] = {
        {{"ls", "QZNVR://hd0/p2/ch01"}, 0, "a.264\nb.264\n", ""},
        {{"cat", "QZNVR://hd0/p2/ch01/a.264"}, 0, "", ""},
        {{"cat", "QZNVR://hd0/p2/ch01/b.264"}, 1, "", ends},
        {{"ls", "QZNVR://hd0/p3"}, 1, "", "quelvar ls: QZNVR://hd0/p3: hd0/p3 lies outside the disk: the disk ends at 5.0 MiB"},
    };
    for (const auto &c : cases) {
        ProgramResult r = run(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[1] << ": " << r.err;
        EXPECT_TRUE(startsWith(r.out, c.out)) << c.args[1];
        // gtest builds its macros so that they can stand without braces before an else; the else
        // below belongs to this if.
        if (c.error.empty())
            EXPECT_EQ(r.err, "") << c.args[1];
        else
            EXPECT_NE(r.err.find(c.error), std::string::npos) << c.args[1] << ": " << r.err;
    }

    // An export without --keep-going copies the file before the cut and fails naming the cause.
    ProgramResult strict = run({"cp", "-r", "QZNVR://hd0/p2", dest("strict")});
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_NE(strict.err.find("quelvar cp: QZNVR://hd0/p2/ch01/b.264: read failed after "), std::string::npos) << strict.err;
    EXPECT_NE(strict.err.find(ends), std::string::npos) << strict.err;
    EXPECT_EQ(readFile(join(dest("strict"), "ch01/a.264")), a);
    // Without --keep-going a file that could be read only in part leaves nothing under its name,
    // while a.264, finished before it, stays.
    EXPECT_FALSE(exists(join(dest("strict"), "ch01/b.264")));

    // With it, the file across the cut keeps what was read and lists the rest.
    ProgramResult kept = run({"cp", "-r", "--keep-going", "QZNVR://hd0/p2", dest("kept")});
    EXPECT_EQ(kept.exitCode, 1);
    // p2 starts at 3.0 MiB and the image ends at 5.0, which leaves 2 MiB or 512 blocks of 4096
    // bytes. b.264 begins at block 110, so 402 blocks are there, and the unreadable range starts
    // at byte 1646592.
    const size_t readable = (512 - 110) * 4096;  // blocks 110-511 of p2 hold b.264's first part
    // The range in the message includes its last byte, hence the size less 1.
    EXPECT_EQ(kept.err, "quelvar cp: QZNVR://hd0/p2/ch01/b.264: could not read bytes " + std::to_string(readable) +
                            " to " + std::to_string(b.size() - 1) + " (the copy holds zeros there)\n");
    EXPECT_EQ(readFile(join(dest("kept"), "ch01/a.264")), a);
    std::string copy = readFile(join(dest("kept"), "ch01/b.264"));
    ASSERT_EQ(copy.size(), b.size());
    EXPECT_TRUE(copy.substr(0, readable) == b.substr(0, readable));
    EXPECT_TRUE(copy.substr(readable) == std::string(b.size() - readable, '\0'));
}

TEST_F(Trusted, TimesWildcardsJsonVersionAndHelp) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    // --since includes its own moment and --until does not: 10:00 keeps the recording of 10:00,
    // while 12:00 drops that of 12:00. Date and time may be joined by T or a blank, and a value
    // may follow its option or an equals sign. In the JSON, 1714636800 is 2024-05-02 08:00:00 UTC,
    // the time the long listing shows, and mode 420 is octal 0644.
    const std::vector<Case> cases = {
        {{"ls", "--utc", "--since", "2024-05-01T10:00", "QZNVR://hd0/p1/ch01"},
         {"rec-20240501-100000.264", "rec-20240501-120000.264"}},
        {{"ls", "--utc", "--until=2024-05-01 12:00", "QZNVR://hd0/p1/ch01"},
         {"rec-20240501-080000.264", "rec-20240501-100000.264"}},
        {{"ls", "-t", "QZNVR://hd0/p1/ch01"},
         {"rec-20240501-120000.264", "rec-20240501-100000.264", "rec-20240501-080000.264"}},
        {{"ls", "-l", "-h", "--utc", "QZNVR://hd0/p2/logs/*.log"},
         {"file             79 B  2024-05-02 08:00:00 +0000  system.log"}},
        {{"stat", "--json", "QZNVR://hd0/p2/logs/sys*"},
         {"[",
          "{\"name\":\"system.log\",\"path\":\"QZNVR://hd0/p2/logs/system.log\",\"kind\":\"file\",\"size\":79,"
          "\"modified\":1714636800,\"mode\":420}",
          "]"}},
        {{"--version"}, {"quelvar 1.0.0.4"}},
    };
    for (const Case &c : cases) {
        ProgramResult r = quelvar(c.args);
        EXPECT_EQ(r.exitCode, 0) << c.args[0] << ": " << r.err;
        EXPECT_EQ(linesOf(r.out), c.lines) << c.args.back();
    }
    // A recording left out by its time counts as skipped: 08:00 lies before 09:00, which gives 2
    // copied and 1 skipped.
    ProgramResult since = run({"cp", "--utc", "--since", "2024-05-01T09:00", "QZNVR://hd0/p1/ch01/*", local.path()});
    EXPECT_EQ(since.exitCode, 0) << since.err;
    EXPECT_EQ(listDirectory(local.path()), (std::vector<std::string>{"rec-20240501-100000.264", "rec-20240501-120000.264"}));
    EXPECT_EQ(linesOf(since.out).back(), "2 files copied (6.0 MiB), 1 skipped, 0 failed");

    ProgramResult help = run({"help", "cp"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(startsWith(help.out, "usage: quelvar cp")) << help.out;
    ProgramResult badTime = run({"ls", "--since", "yesterday", "QZNVR://"});
    // A time that cannot be read is wrong usage, so the code is 2 and not 1.
    EXPECT_EQ(badTime.exitCode, 2);

    setEnvironment("QZDISKCLIENT_DISKS", diskList({cliImage("mbr.img")}));
    ProgramResult mbr = run({"disks"});
    EXPECT_EQ(mbr.exitCode, 0) << mbr.err;
    // Logical partitions of an MBR disk are numbered from 5, which is why p5 follows p1. Each has
    // 4096 sectors of 512 bytes, or 2.0 MiB. No file system is recognised in them, so the UUID
    // column shows a dash.
    EXPECT_EQ(linesOf(mbr.out), (std::vector<std::string>{"DISK  SIZE     TABLE  VOLUMES  SOURCE",
                                                          "hd0   8.0 MiB  MBR    2        mbr.img",
                                                          "  VOLUME  SIZE     FS       START  END    TYPE        UUID  PATH",
                                                          "  p1      2.0 MiB  unknown  2048   6143   Linux       -     QZNVR://hd0/p1",
                                                          "  p5      2.0 MiB  unknown  8192   12287  Linux swap  -     QZNVR://hd0/p5"}));
    // Until here hd0 was mbr.img; this makes the sample hd0 again and brings back hd5, which
    // cannot be opened.
    SetUp();
    ProgramResult json = run({"disks", "--json"});
    EXPECT_EQ(json.exitCode, 1) << "hd5 cannot be opened";
    EXPECT_TRUE(startsWith(json.out, "{\"disks\":[{\"name\":\"hd0\",\"size\":85983232,\"table\":\"GPT\"")) << json.out;
    // start is given in bytes, where the table of disks shows sectors: 83968 times 512 is
    // 42991616. partitionGuid comes from the partition table and uuid is the one the table of
    // disks prints.
    EXPECT_NE(json.out.find("{\"name\":\"p2\",\"path\":\"QZNVR://hd0/p2\",\"size\":41943040,\"fileSystem\":\"ext4\","
                            "\"start\":42991616,\"sectorSize\":512,\"type\":\"Linux filesystem\",\"mbrType\":0,"
                            "\"typeGuid\":\"0fc63daf-8483-4772-8e79-3d69d8477de4\","
                            "\"partitionGuid\":\"6e1f0a52-3c4d-4b5e-8f60-718293a4b5c2\","
                            "\"uuid\":\"0c0ffee0-0000-4000-8000-000000000002\"}"),
              std::string::npos)
        << json.out;
}

// A symbolic link to a folder (made by the image script: d/up -> ..) is never followed, on
// Windows either (a reparse point there).
TEST_F(Trusted, LocalTreesNeverFollowALinkToAFolder) {
    std::string d = join(cliImage("linked"), "d");
    ProgramResult r = run({"cp", "-r", d, dest("copy")});
    // A link that is not followed counts as skipped and not as failed, so the exit code stays 0
    // while the message still goes to standard error. Following it would lead to the parent folder
    // and from there into d again.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "quelvar cp: " + join(d, "up") + ": a symbolic link to a folder, not followed\n");
    EXPECT_EQ(listDirectory(dest("copy")), std::vector<std::string>{"f"});
    EXPECT_EQ(linesOf(r.out).back(), "1 file copied (1 B), 1 skipped, 0 failed");
    ProgramResult ls = run({"ls", "-R", d});
    EXPECT_EQ(ls.exitCode, 0) << ls.err;
    EXPECT_EQ(linesOf(ls.out).back(), "1 file, 1 B (1 bytes) in 1 folder");
}

// Each local folder is known by its own identity: nested folders are no loop.
TEST_F(Trusted, LocalTreesCopyWhole) {
    // The inner folder has the same name as the one around it, so a loop check that went by names
    // would wrongly refuse tree/a/a.
    std::string deep = join(join(local / "tree", "a"), "a");
    makeDirectories(deep);
    writeFile(join(deep, "f"), "deep");
    writeFile(join(local / "tree", "g"), "top");
    ProgramResult r = run({"cp", "-r", local / "tree", dest("copy")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(join(join(join(dest("copy"), "a"), "a"), "f")), "deep");
    // "deep" has 4 bytes and "top" has 3, which makes the 7 B.
    EXPECT_EQ(linesOf(r.out).back(), "2 files copied (7 B), 0 skipped, 0 failed");
}

TEST_F(Trusted, LsJsonAndWildcardsInMvAndRm) {
    ProgramResult json = run({"ls", "--json", "QZNVR://hd0/p2/logs"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(json.out,
              "[\n{\"path\":\"QZNVR://hd0/p2/logs\",\"entries\":[{\"name\":\"system.log\",\"path\":"
              "\"QZNVR://hd0/p2/logs/system.log\",\"kind\":\"file\",\"size\":79,\"modified\":1714636800,"
              "\"mode\":420}]}\n]\n");
    // An empty folder still gives its object, with an empty list of entries, so the output stays
    // valid JSON.
    ProgramResult empty = run({"ls", "--json", "QZNVR://hd1/p1/empty"});
    EXPECT_EQ(empty.out, "[\n{\"path\":\"QZNVR://hd1/p1/empty\",\"entries\":[]}\n]\n") << empty.err;

    for (const char *name : {"a.tmp", "b.tmp", "keep.txt"}) writeFile(local / name, name);
    makeDirectories(local / "into");
    // The pattern is handed over as one argument and quelvar expands it itself. keep.txt does not
    // match and has to be there at the end.
    ProgramResult moved = run({"mv", local / "*.tmp", local / "into"});
    EXPECT_EQ(moved.exitCode, 0) << moved.err;
    EXPECT_EQ(listDirectory(local / "into"), (std::vector<std::string>{"a.tmp", "b.tmp"}));
    ProgramResult removed = run({"rm", join(local / "into", "?.tmp")});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(listDirectory(local / "into"), std::vector<std::string>{});
    // Nothing matches the pattern any more: an error for plain rm, a success with -f.
    EXPECT_EQ(run({"rm", join(local / "into", "*.tmp")}).exitCode, 1);
    EXPECT_EQ(run({"rm", "-f", join(local / "into", "*.tmp")}).exitCode, 0);
    EXPECT_TRUE(exists(local / "keep.txt"));
}

#if !defined(_WIN32)
TEST_F(Trusted, EveryWriteToStandardOutputIsChecked) {
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"cat", kRecording}, std::vector<std::string>{"ls", "-l", "QZNVR://hd0/p1/ch01"},
          std::vector<std::string>{"stat", kRecording}, std::vector<std::string>{"disks"}}) {
        // On Linux /dev/full refuses each write with ENOSPC. Short output such as that of stat can
        // stay in a buffer until the program ends, so the error may show only in the last flush,
        // whose result has to reach the exit code as well.
        ProgramResult r = runWithOutputTo(join(binDir(), kQuelvarFile), args, "/dev/full");
        EXPECT_EQ(r.exitCode, 1) << args[0];
        EXPECT_NE(r.err.find("quelvar " + args[0] + ": standard output: No space left on device\n"), std::string::npos)
            << r.err;
    }
}

TEST_F(Trusted, SparseRecordingsStaySparse) {
    ProgramResult r = run({"cp", "QZNVR://hd1/p1/sparse.bin", local.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(stat((local / "sparse.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 5 * 1024 * 1024);
    // Linux counts st_blocks in units of 512 bytes. Written out in full, 5 MiB would take 10240 of
    // them; the bound of 1 MiB is 2048 and leaves room for the parts that hold data.
    EXPECT_LT(st.st_blocks * 512, 1024 * 1024) << "the hole was written out";
    EXPECT_TRUE(readFile(local / "sparse.bin") == readFile(join(cliImage("names-content"), "sparse.bin")));
}


// A destination that is full or read-only: the platform's reason, and nothing left behind.
TEST_F(Trusted, AFullOrReadOnlyDestinationSaysSo) {
    struct Case {
        const char *options;
        std::string reason;
    };
    // The first file system can be written but is too small for the 3.0 MiB recording, so the copy
    // fails halfway. The second is read-only, so it fails when the file is created.
    for (const Case &c : {Case{"size=1m", "cannot write: No space left on device"},
                          Case{"size=1m,ro", "cannot create: Read-only file system"}}) {
        TempDir mounted;
        std::string mount = "mount -t tmpfs -o " + std::string(c.options) + " tmpfs '" + mounted.path() + "'";
        ASSERT_EQ(std::system(mount.c_str()), 0) << "the tests mount small file systems (as root): " << mount;
        ProgramResult r = run({"cp", kRecording, mounted.path()});
        // Listed while still mounted: after the umount the path shows the folder underneath, which
        // is empty whatever the copy left behind. The umount then comes before the checks and
        // before mounted goes out of scope.
        std::vector<std::string> left = listDirectory(mounted.path());
        std::system(("umount '" + mounted.path() + "'").c_str());
        EXPECT_EQ(r.exitCode, 1) << c.options;
        EXPECT_EQ(r.err, "quelvar cp: " + join(mounted.path(), "rec-20240501-080000.264") + ": " + c.reason + "\n");
        EXPECT_EQ(left, std::vector<std::string>{}) << c.options;
        EXPECT_EQ(linesOf(r.out).back(), "0 files copied (0 B), 0 skipped, 1 failed");
    }
}

// SIGTERM and SIGHUP clean up as Ctrl-C does; a later run removes a temporary file whose
// process is gone.
TEST_F(Trusted, SignalsCleanUpAndStaleTemporariesGo) {
    std::string source = local / "big.bin";
    writeFile(source, std::string(96u << 20, 'x'));
    std::string out = dest("out");
    makeDirectories(out);
    for (int signal : {SIGTERM, SIGHUP}) {
        ProgramResult r = runAndInterrupt(join(binDir(), kQuelvarFile), {"cp", source, out},
                                          [&] { return !listDirectory(out).empty(); }, signal);
        // The copy ended before the signal, so its file is removed to give the next signal an
        // empty folder.
        if (r.exitCode == 0) {
            ASSERT_EQ(run({"rm", join(out, "big.bin")}).exitCode, 0);
            continue;
        }
        // SIGTERM is 15 and SIGHUP is 1, which gives 143 and 129.
        EXPECT_EQ(r.exitCode, 128 + signal);
        EXPECT_EQ(listDirectory(out), std::vector<std::string>{}) << "signal " << signal;
    }
    // The number in the name is the process id of the run that made the file. 999999999 lies above
    // the highest id Linux gives out, so no process has it, while 1 belongs to init, which is
    // running, so that file must be left alone.
    writeFile(join(out, ".quelvar-999999999.tmp"), "left by a killed run");
    writeFile(join(out, ".quelvar-1.tmp"), "init's: a running process");
    // An ordinary copy into the folder does the clearing; no separate command is needed.
    ASSERT_EQ(run({"cp", kRecording, out}).exitCode, 0);
    EXPECT_EQ(listDirectory(out), (std::vector<std::string>{".quelvar-1.tmp", "rec-20240501-080000.264"}));
}
#endif

}  // namespace
}  // namespace qvtest
