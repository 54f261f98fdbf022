// Local directory search through the module's exports: which entries are delivered, what the
// 320-byte record holds, and what the caller's memory looks like around it. Also the local drive
// kind, which never opens.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "local_paths.h"

namespace qvtest {
namespace {

constexpr std::size_t kRecordSize = 320;
constexpr std::size_t kGuardSize = 64;
// Filling the memory with a mark other than 0 makes zero bytes written by a call visible as well.
constexpr unsigned char kUntouched = 0xCD;

// GuardedRecord sizes its memory by the constant and copies by the type, so the two must agree or
// the guard would not start right behind the record.
static_assert(sizeof(QuelvarFindData) == kRecordSize, "the local find record");

// A record with guard bytes behind it, all set to a mark, so that a test sees every byte written.
class GuardedRecord {
public:
    GuardedRecord() { std::memset(bytes_, kUntouched, sizeof bytes_); }
    void *entry() { return bytes_; }
    // Copied out rather than cast, because a plain byte array need not have the alignment that the
    // record type requires.
    QuelvarFindData data() const {
        QuelvarFindData d;
        std::memcpy(&d, bytes_, sizeof d);
        return d;
    }
    std::string name() const { return data().cFileName; }
    // Looks at bytes 320 to 383; a call that takes the record to be larger than it is would change
    // them.
    bool guardIntact() const {
        for (std::size_t i = kRecordSize; i < sizeof bytes_; ++i)
            if (bytes_[i] != kUntouched) return false;
        return true;
    }
    // Besides the guard it samples the first and the last byte of the record, not every byte in
    // between.
    bool untouched() const { return guardIntact() && bytes_[0] == kUntouched && bytes_[kRecordSize - 1] == kUntouched; }
    bool operator==(const GuardedRecord &other) const { return std::memcmp(bytes_, other.bytes_, sizeof bytes_) == 0; }

private:
    unsigned char bytes_[kRecordSize + kGuardSize];
};

// Every entry that a search of pattern delivers, in the order delivered, each in a fresh record.
std::vector<QuelvarFindData> searchAll(const std::string &pattern) {
    std::vector<QuelvarFindData> found;
    GuardedRecord record;
    IOHandle *search = Quelvar_FindFirst(pattern.c_str(), record.entry());
    if (search == nullptr) {
        EXPECT_TRUE(record.untouched()) << "a search that found nothing wrote into the record";
        return found;
    }
    for (;;) {
        EXPECT_TRUE(record.guardIntact()) << "written past the 320 bytes";
        found.push_back(record.data());
        // A new record for each step keeps the previous entry's bytes from passing for newly
        // delivered ones, and shows whether the final call wrote anything.
        GuardedRecord next;
        if (Quelvar_FindNext(search, next.entry()) != 0) {
            EXPECT_TRUE(next.untouched()) << "the end of the listing wrote into the record";
            break;
        }
        record = next;
    }
    EXPECT_EQ(Quelvar_CloseHandle(search), 0u);
    return found;
}

// A multiset keeps duplicates, so an entry delivered twice makes the comparison fail; it also
// makes the listing's order irrelevant.
std::multiset<std::string> namesOf(const std::vector<QuelvarFindData> &entries) {
    std::multiset<std::string> names;
    for (const QuelvarFindData &e : entries) names.insert(e.cFileName);
    return names;
}

// The high half is widened before the shift, which would otherwise lose it. High 1 and low 12345
// give 4294979641.
uint64_t sizeOf(const QuelvarFindData &e) { return (uint64_t{e.nFileSizeHigh} << 32) | e.nFileSizeLow; }

// Now in the record's clock: 100-ns intervals since 1601-01-01 UTC.
uint64_t nowInFileTime() {
    using namespace std::chrono;
    // Whole seconds are enough, since the only comparison made with this value allows an hour.
    const auto sinceUnixEpoch = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
    // The constant is the number of seconds from 1601 to 1970. It is added before scaling to
    // 100-ns units, so the Unix epoch itself becomes 116444736000000000.
    return (static_cast<uint64_t>(sinceUnixEpoch) + 11644473600u) * 10000000u;
}

uint64_t ticksOf(const QuelvarFileTime &t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

TEST(LocalFind, DotEntriesAreSkippedAndEveryOtherEntryComesOnce) {
    TempDir dir;
    writeFile(dir / "a", "1");
    writeFile(dir / "b", "22");
    makeDirectories(dir / "c");
    EXPECT_EQ(namesOf(searchAll(everythingIn(dir.path()))), (std::multiset<std::string>{"a", "b", "c"}));
}

// The skipping must compare whole names. A check of the first character would lose ".profile", and
// a check of the first two would lose "..hidden".
TEST(LocalFind, NamesThatMerelyBeginWithDotsAreDelivered) {
    TempDir dir;
    writeFile(dir / ".profile", "p");
    EXPECT_EQ(namesOf(searchAll(everythingIn(dir.path()))), (std::multiset<std::string>{".profile"}));
    writeFile(dir / "..hidden", "h");
    makeDirectories(dir / ".config");
    EXPECT_EQ(namesOf(searchAll(everythingIn(dir.path()))),
              (std::multiset<std::string>{"..hidden", ".config", ".profile"}));
}

// Only a ".." that directly follows a skipped "." is skipped: a pattern that matches ".." but not
// "." delivers it.
TEST(LocalFind, ADotDotEntryThatFollowsNoDotIsDelivered) {
    TempDir dir;
    writeFile(dir / "a.txt", "x");
    writeFile(dir / "ab", "x");
    EXPECT_EQ(namesOf(searchAll(dir / "??")), (std::multiset<std::string>{"..", "ab"}));
}

// A root directory: its listing on Windows has no "." entry, so nothing is skipped there.
TEST(LocalFind, ARootDirectoryIsListedWhole) {
    const std::string root = kWindows ? "C:\\" : "/";
    std::multiset<std::string> expected;
    // The expected names are read from the machine's own root, because its contents differ from
    // one system to the next.
    for (const std::string &name : listDirectory(root)) expected.insert(name);
    EXPECT_EQ(namesOf(searchAll(root + "*")), expected);
}

TEST(LocalFind, TheEndOfTheListingAnswersOneAndLeavesTheRecordAlone) {
    TempDir dir;
    writeFile(dir / "only", "x");
    GuardedRecord record;
    IOHandle *search = Quelvar_FindFirst(everythingIn(dir.path()).c_str(), record.entry());
    ASSERT_NE(search, nullptr);
    // The only entry already came with the handle, so the very first FindNext call below meets the
    // end.
    EXPECT_EQ(record.name(), "only");
    // Repeated to show that the end is lasting: further calls neither start over nor touch the
    // record.
    for (int i = 0; i < 3; ++i) {
        GuardedRecord after;
        EXPECT_EQ(Quelvar_FindNext(search, after.entry()), 1u);
        EXPECT_TRUE(after.untouched());
    }
    EXPECT_EQ(Quelvar_CloseHandle(search), 0u);
    GuardedRecord closed;
    EXPECT_EQ(Quelvar_FindNext(search, closed.entry()), 1u) << "a closed search is no search";
    EXPECT_TRUE(closed.untouched());
}

// Each pattern fails for a different reason, such as no match, a missing folder or only dot
// entries, yet the caller sees the same null and has nothing to close.
TEST(LocalFind, NothingToDeliverGivesNoHandle) {
    TempDir dir;
    makeDirectories(dir / "empty");
    writeFile(dir / "file.txt", "x");
    const std::string patterns[] = {
        everythingIn(dir / "empty"),  // only "." and ".."
        dir / "*.none",
        dir / "missing.txt",
        everythingIn(dir / "missing"),
        everythingIn(dir / "file.txt"),  // a file is no directory
    };
    for (const std::string &pattern : patterns) {
        SCOPED_TRACE(pattern);
        GuardedRecord record;
        EXPECT_EQ(Quelvar_FindFirst(pattern.c_str(), record.entry()), nullptr);
    }
}

// Naming a directory delivers the directory's own entry, not its contents, so "inside" must not
// appear.
TEST(LocalFind, APatternWithoutWildcardDeliversTheNamedEntryItself) {
    TempDir dir;
    makeDirectories(dir / "sub");
    writeFile(join(dir / "sub", "inside"), "x");
    writeFile(dir / "file.txt", std::string(12345, 'f'));

    const std::vector<QuelvarFindData> sub = searchAll(dir / "sub");
    // The count is asserted first because the lines after it read element 0.
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_STREQ(sub[0].cFileName, "sub");
    EXPECT_NE(sub[0].dwFileAttributes & QUELVAR_ATTRIBUTE_DIRECTORY, 0u);

    const std::vector<QuelvarFindData> file = searchAll(dir / "file.txt");
    ASSERT_EQ(file.size(), 1u);
    EXPECT_STREQ(file[0].cFileName, "file.txt");
    EXPECT_EQ(sizeOf(file[0]), 12345u);
    EXPECT_EQ(file[0].dwFileAttributes & QUELVAR_ATTRIBUTE_DIRECTORY, 0u);
}

TEST(LocalFind, WildcardsMatchTheLastComponent) {
    TempDir dir;
    for (const char *name : {"a.txt", "bb.txt", "c.log", "txt"}) writeFile(dir / name, "x");
    // The dot in the pattern is literal here, so the file named just "txt" does not match.
    EXPECT_EQ(namesOf(searchAll(dir / "*.txt")), (std::multiset<std::string>{"a.txt", "bb.txt"}));
    EXPECT_EQ(namesOf(searchAll(dir / "?.log")), (std::multiset<std::string>{"c.log"}));
    EXPECT_EQ(namesOf(searchAll(dir / "b?.*")), (std::multiset<std::string>{"bb.txt"}));
    // "*.*" matches every name, even "txt" without a dot, as it does on Windows; the dot entries
    // are still left out.
    EXPECT_EQ(namesOf(searchAll(dir / "*.*")), (std::multiset<std::string>{"a.txt", "bb.txt", "c.log", "txt"}));
}

TEST(LocalFind, TheRecordCarriesNameSizeAttributesAndTimesInThreeHundredTwentyBytes) {
    namespace fs = std::filesystem;
    TempDir dir;
    // Long enough to show that the name field holds far more than a short name, and still within
    // common file name limits.
    const std::string longName(150, 'n');
    writeFile(dir / "empty.bin", "");
    writeFile(dir / "one.bin", "1");
    writeFile(dir / longName, std::string(4097, 'l'));
    makeDirectories(dir / "folder");
    writeFile(dir / "huge.bin", "");
    const uint64_t hugeSize = (uint64_t{1} << 32) + 12345;  // sparse: costs no disk space
    fs::resize_file(dir / "huge.bin", hugeSize);
    writeFile(dir / "readonly.bin", "ro");
    // All three write permissions are removed, so the file counts as read-only whichever of them
    // the module looks at.
    fs::permissions(dir / "readonly.bin", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    std::map<std::string, QuelvarFindData> byName;
    for (const QuelvarFindData &e : searchAll(everythingIn(dir.path()))) byName[e.cFileName] = e;
    // Given back right after the search and before the assertions, which leave the test when they
    // fail. Windows refuses to delete a read-only file, so it must not stay that way.
    fs::permissions(dir / "readonly.bin", fs::perms::owner_write, fs::perm_options::add);
    ASSERT_EQ(byName.size(), 6u);

    const struct {
        std::string name;
        uint64_t size;
        bool directory;
        bool readOnly;
    } expected[] = {{"empty.bin", 0, false, false}, {"one.bin", 1, false, false},
                    {longName, 4097, false, false}, {"folder", 0, true, false},
                    {"huge.bin", hugeSize, false, false}, {"readonly.bin", 2, false, true}};
    const uint64_t now = nowInFileTime();
    const uint64_t hour = uint64_t{3600} * 10000000u;
    for (const auto &x : expected) {
        SCOPED_TRACE(x.name);
        // Checked before the lookup, since operator[] would add an empty record for a missing name
        // and blur the cause of the failure.
        ASSERT_EQ(byName.count(x.name), 1u);
        const QuelvarFindData &e = byName[x.name];
        EXPECT_EQ((e.dwFileAttributes & QUELVAR_ATTRIBUTE_DIRECTORY) != 0, x.directory);
        EXPECT_EQ((e.dwFileAttributes & QUELVAR_ATTRIBUTE_READONLY) != 0, x.readOnly);
        // The size reported for a directory depends on the platform, so only files are compared.
        if (!x.directory) {
            EXPECT_EQ(sizeOf(e), x.size);
        }
        // The length must be smaller than the field, which leaves room for the terminating zero.
        EXPECT_LT(std::strlen(e.cFileName), sizeof e.cFileName);
        // The files were made moments ago, so an hour's margin tolerates clock and time stamp
        // differences but still catches a wrong epoch or unit. Rounding to double costs only a few
        // ticks.
        EXPECT_NEAR(double(ticksOf(e.ftLastWriteTime)), double(now), double(hour));
    }
}

// Only the kind changes between the rounds; the rest of the head is the same each time and the
// remaining bytes are zero.
TEST(LocalFind, TheLocalDriveKindNeverOpens) {
    const uint32_t kinds[] = {0u, QUELVAR_KIND_LOCAL, 3u, 0xFFFFFFFFu};
    for (uint32_t kind : kinds) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        QuelvarDriveRecord record;
        std::memset(&record, 0, sizeof record);
        record.head = DiskDescriptor{IO_MAGIC, 1, kind, QUELVAR_DISK_ENTRY_SIZE};
        EXPECT_EQ(Quelvar_OpenPhysicalDrive(&record.head), nullptr);
    }
}

}  // namespace
}  // namespace qvtest
