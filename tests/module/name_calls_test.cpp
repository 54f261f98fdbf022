// The calls that act on names, through the module's exports: a chain of local directories,
// rename and remove, with the forms of name each accepts on this platform.
#include <gtest/gtest.h>

#include <string>

#include "local_paths.h"

namespace qvtest {
namespace {

// ---- Quelvar_CreateDirectory ------------------------------------------------------------------

TEST(CreateDirectory, MakesEachMissingLevelFromTheShortestToTheLongest) {
    // The same path is asked for three times below, first with nothing there and then with all of
    // it there, so an existing level has to count as success and not as an error.
    TempDir dir;
    const std::string abc = levelsUnder(dir.path(), "a/b/c");
    EXPECT_EQ(Quelvar_CreateDirectory(abc.c_str()), 0u);
    EXPECT_TRUE(isDirectory(dir / "a"));
    EXPECT_TRUE(isDirectory(levelsUnder(dir.path(), "a/b")));
    EXPECT_TRUE(isDirectory(abc));

    // Levels already there are kept with what they hold.
    writeFile(join(abc, "kept"), "x");
    EXPECT_EQ(Quelvar_CreateDirectory(abc.c_str()), 0u);
    EXPECT_EQ(Quelvar_CreateDirectory((abc + "/").c_str()), 0u) << "a trailing slash repeats the last level";
    EXPECT_EQ(readFile(join(abc, "kept")), "x");

    // Only the missing deeper levels are made.
    const std::string deeper = levelsUnder(dir.path(), "a/d/e");
    EXPECT_EQ(Quelvar_CreateDirectory(deeper.c_str()), 0u);
    EXPECT_TRUE(isDirectory(deeper));
    // The listing holds "b" from the first call and "d" from this one; "e" lies inside "d", so it
    // doesn't show here.
    EXPECT_EQ(listDirectory(dir / "a"), (std::vector<std::string>{"b", "d"}));
}

TEST(CreateDirectory, ABackslashIsNoSeparator) {
    TempDir dir;
    if (kWindows) {
        // A local path written with backslashes only has no level to make.
        const std::string named = dir.path() + "\\x\\y";
        // The case only means something when the temporary path itself holds no '/', since a
        // single slash would give the call a level to make.
        ASSERT_EQ(named.find('/'), std::string::npos);
        // An answer of 0 means that no level failed, not that the directory exists: the folder is
        // still empty afterwards.
        EXPECT_EQ(Quelvar_CreateDirectory(named.c_str()), 0u);
        EXPECT_TRUE(listDirectory(dir.path()).empty());
        EXPECT_EQ(Quelvar_CreateDirectory("\\\\server\\share\\folder"), 0u) << "UNC, no slash: nothing to make";
    } else {
        // The last level is one name with backslashes in it.
        EXPECT_EQ(Quelvar_CreateDirectory(levelsUnder(dir.path(), "x\\y").c_str()), 0u);
        // A single entry is expected; had the backslash split the name, the listing would show "x"
        // with "y" inside it.
        EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"x\\y"}));
    }
}

TEST(CreateDirectory, ALevelThatCannotBeMadeAnswersOneAndEndsTheChain) {
    TempDir dir;
    writeFile(dir / "file", "in the way");
    makeDirectories(dir / "a");
    writeFile(join(dir / "a", "f"), "in the way");
    // A regular file stands in the way at three places: as the last level, as the first level with
    // more to come, and below a directory that exists. The first of these shows that finding
    // something of that name is not enough, it has to be a directory.
    const std::string blocked[] = {
        levelsUnder(dir.path(), "file"),
        levelsUnder(dir.path(), "file/x/y"),
        levelsUnder(dir.path(), "a/f/g"),
    };
    for (const std::string &path : blocked) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Quelvar_CreateDirectory(path.c_str()), 1u);
    }
    EXPECT_EQ(readFile(dir / "file"), "in the way");
    EXPECT_EQ(readFile(join(dir / "a", "f")), "in the way");
    // Still only "f": the failed chain left no "g" or anything else beside the file.
    EXPECT_EQ(listDirectory(dir / "a"), (std::vector<std::string>{"f"}));

    // A starting point where no directory can be made: nothing below it is attempted.
    const char *unmakeable = kWindows ? "1:/quelvar-level/below" : "/proc/quelvar-level/below";
    EXPECT_EQ(Quelvar_CreateDirectory(unmakeable), 1u);
}

// Paths far longer than the platform takes: every level up to the platform's limit is made or
// found, the first one past it fails, and the call answers 1. It runs on a small stack, where a
// walk that recursed once per level would overflow.
TEST(CreateDirectory, AnyLengthAnswers) {
    TempDir dir;
    struct Case {
        const char *what;
        std::string path;
    };
    // Both paths add about 100,000 characters to the folder: one as a run of slashes with no names
    // between them, the other as 50,000 levels of two characters each.
    std::string slashes(100000, '/'), levels;
    for (int i = 0; i < 50000; ++i) levels += "/a";
    Case cases[] = {{"slashes only", dir.path() + slashes + "x"}, {"a level per slash", dir.path() + levels}};
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The function run on the small stack takes one untyped pointer and its lambda captures
        // nothing, so the path goes in and the answer comes out through this struct. The result
        // starts at 99, which is neither 0 nor 1, so a call that never ran can't pass for an
        // answer.
        struct Call {
            const char *path;
            uint32_t result;
        } call{c.path.c_str(), 99};
        // 256 KiB is 262,144 bytes, about 5 for each of the 50,000 levels, far less than one stack
        // frame per level would need.
        runOnSmallStack(256 * 1024, [](void *data) {
            auto *call = static_cast<Call *>(data);
            call->result = Quelvar_CreateDirectory(call->path);
        }, &call);
        EXPECT_EQ(call.result, 1u);
    }
    EXPECT_TRUE(isDirectory(dir / "a")) << "the levels within the platform's limit are made";
}

TEST(CreateDirectory, RefusesWhatIsNoLocalPath) {
    // The list holds plain pointers and not std::string, so that null can be one of the cases.
    std::vector<const char *> refused = {nullptr, "", "C", "quelvar-relative-level/x", "QZNVR://hd0/p1/x"};
    if (kWindows) {
        refused.push_back("/quelvar-rooted/x");
        refused.push_back("\\quelvar-rooted/x");
    } else {
        // Both names contain a '/', so there would be a level to make; the answer 1 comes from the
        // form of the name and not from an empty chain.
        refused.push_back("C:/quelvar-drive/x");
        refused.push_back("\\\\server\\share/x");
    }
    for (const char *path : refused) {
        SCOPED_TRACE(path ? path : "(null)");
        EXPECT_EQ(Quelvar_CreateDirectory(path), 1u);
    }
    // A relative name that was accepted would have left its first level in the current directory
    // of the test process.
    EXPECT_FALSE(exists("quelvar-relative-level"));
}

// ---- Quelvar_Rename ---------------------------------------------------------------------------

TEST(Rename, MovesAFileOrADirectoryAndAnswersZero) {
    TempDir dir;
    writeFile(dir / "old.txt", "content");
    EXPECT_EQ(Quelvar_Rename((dir / "old.txt").c_str(), (dir / "new.txt").c_str()), 0u);
    EXPECT_FALSE(exists(dir / "old.txt"));
    EXPECT_EQ(readFile(dir / "new.txt"), "content");

    // A directory moves as a whole: the file inside is found under the new name without being
    // moved itself.
    makeDirectories(dir / "folder");
    writeFile(join(dir / "folder", "inside"), "i");
    EXPECT_EQ(Quelvar_Rename((dir / "folder").c_str(), (dir / "moved").c_str()), 0u);
    EXPECT_EQ(readFile(join(dir / "moved", "inside")), "i");

    // This target lies in another directory, so the file changes its parent as well as its name.
    EXPECT_EQ(Quelvar_Rename((dir / "new.txt").c_str(), join(dir / "moved", "again.txt").c_str()), 0u);
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"moved"}));
    EXPECT_EQ(listDirectory(dir / "moved"), (std::vector<std::string>{"again.txt", "inside"}));
}

TEST(Rename, NeverReplacesAndFailsWithoutASource) {
    TempDir dir;
    writeFile(dir / "a", "A");
    writeFile(dir / "b", "B");
    makeDirectories(dir / "d");
    // A plain POSIX rename would replace "b" without a word, so this pins down that an existing
    // target is refused. The next two calls mix a file and a directory, in both directions.
    EXPECT_EQ(Quelvar_Rename((dir / "a").c_str(), (dir / "b").c_str()), 1u);
    EXPECT_EQ(Quelvar_Rename((dir / "a").c_str(), (dir / "d").c_str()), 1u);
    EXPECT_EQ(Quelvar_Rename((dir / "d").c_str(), (dir / "b").c_str()), 1u);
    // The last two calls have a free target name: one lacks the source, the other the directory
    // that the target should go into.
    EXPECT_EQ(Quelvar_Rename((dir / "missing").c_str(), (dir / "c").c_str()), 1u);
    EXPECT_EQ(Quelvar_Rename((dir / "a").c_str(), join(dir / "missing", "c").c_str()), 1u);
    EXPECT_EQ(readFile(dir / "a"), "A");
    EXPECT_EQ(readFile(dir / "b"), "B");
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"a", "b", "d"}));
}

TEST(Rename, RefusesEveryOtherFormOfName) {
    TempDir dir;
    // The source exists and the target name is free, so a rename between these two has nothing
    // against it. Each refusal below that involves one of them is then due to the other name.
    const std::string real = dir / "real";
    const std::string target = dir / "target";
    writeFile(real, "R");
    // These pairs use the same form on both sides, so a refusal can't be put down to a move
    // between two kinds of storage.
    std::vector<std::pair<std::string, std::string>> pairs = {
        {"QZNVR://hd0/p1/a", "QZNVR://hd0/p1/b"},
        {"\\\\server\\share\\a", "\\\\server\\share\\b"},
        {"QZNVR://", "QZNVR://"},
    };
    // Every form is tried once as the target and once as the source, which catches a check made on
    // one side only. The six forms give 12 pairs, the five short names 10, and with the three
    // above that makes 25.
    for (const std::string &other : foreignForms("target")) {
        pairs.emplace_back(real, other);
        pairs.emplace_back(other, target);
    }
    // Names of 2 characters or fewer are refused before anything else.
    for (const char *shortName : {"", "/", "/a", "C:", "ab"}) {
        pairs.emplace_back(real, shortName);
        pairs.emplace_back(shortName, target);
    }
    for (const auto &pair : pairs) {
        SCOPED_TRACE(pair.first + " -> " + pair.second);
        EXPECT_EQ(Quelvar_Rename(pair.first.c_str(), pair.second.c_str()), 1u);
    }
    // Null is passed directly, because the pairs hold std::string, which can't carry it.
    EXPECT_EQ(Quelvar_Rename(nullptr, target.c_str()), 1u);
    EXPECT_EQ(Quelvar_Rename(real.c_str(), nullptr), 1u);
    EXPECT_EQ(Quelvar_Rename(nullptr, nullptr), 1u);
    EXPECT_EQ(readFile(real), "R");
    EXPECT_FALSE(exists(target));
}

// ---- Quelvar_Remove ---------------------------------------------------------------------------

TEST(Remove, DeletesAFileAndNothingElse) {
    TempDir dir;
    writeFile(dir / "file", "x");
    EXPECT_EQ(Quelvar_Remove((dir / "file").c_str()), 0u);
    EXPECT_FALSE(exists(dir / "file"));
    EXPECT_EQ(Quelvar_Remove((dir / "file").c_str()), 1u) << "missing now";

    // The folder is empty, so it is refused for being a directory and not for what it holds.
    makeDirectories(dir / "folder");
    EXPECT_EQ(Quelvar_Remove((dir / "folder").c_str()), 1u);
    EXPECT_TRUE(isDirectory(dir / "folder"));
}

TEST(Remove, RefusesEveryOtherFormOfName) {
    TempDir dir;
    writeFile(dir / "kept", "k");
    std::vector<std::string> names = foreignForms("kept");
    for (const char *shortName : {"", "/", "/a", "C:", "ab"}) names.emplace_back(shortName);
    // The bare prefix has 8 characters, so it is long enough to get past a check on length and has
    // to be refused for its form.
    names.emplace_back("QZNVR://");
    for (const std::string &name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Quelvar_Remove(name.c_str()), 1u);
    }
    EXPECT_EQ(Quelvar_Remove(nullptr), 1u);
    EXPECT_EQ(readFile(dir / "kept"), "k");
}

// Every local open shares reading and writing but not deleting on Windows; POSIX has no
// share-deny, so there a file held open can be renamed and removed.
TEST(NameCalls, AFileHeldOpenByTheModuleIsRenamedOrRemovedOnlyWherePlatformsAllowIt) {
    TempDir dir;
    const std::string path = dir / "open.bin";
    const std::string moved = dir / "moved.bin";
    writeFile(path, "held");
    OpenedFile file(path, QUELVAR_ACCESS_READ);
    ASSERT_TRUE(file);
    // One value serves both the rename and the remove: 1 where the open handle blocks them, 0
    // where it doesn't.
    const uint32_t expected = kWindows ? 1u : 0u;
    EXPECT_EQ(Quelvar_Rename(path.c_str(), moved.c_str()), expected);
    // The file is where the rename left it: still at the old path where that was refused, at the
    // new one where it went through.
    const std::string &current = kWindows ? path : moved;
    EXPECT_EQ(readFile(current), "held");
    // On POSIX the handle belongs to the file and not to its name, so the read works although the
    // path it was opened by is gone.
    EXPECT_EQ(file.read(4), "held") << "the handle still reads the file";
    EXPECT_EQ(Quelvar_Remove(current.c_str()), expected);
    // On POSIX the name disappears at once, while the file itself lives on until the handle is
    // closed.
    EXPECT_EQ(exists(current), kWindows);

    // Closing has to succeed even where the file no longer has a name. It must also come before
    // the calls below, because on Windows the handle is what blocks them.
    EXPECT_EQ(file.close(), 0u);
    if (kWindows) {
        EXPECT_EQ(Quelvar_Rename(path.c_str(), moved.c_str()), 0u) << "closed, it can go";
        EXPECT_EQ(Quelvar_Remove(moved.c_str()), 0u);
    }
    // Both platforms end with an empty folder, by way of the first remove on POSIX and the second
    // on Windows.
    EXPECT_TRUE(listDirectory(dir.path()).empty());
}

}  // namespace
}  // namespace qvtest
