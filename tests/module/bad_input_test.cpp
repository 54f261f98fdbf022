// Bad input to each of the 15 exports: null pointers, handles that are not handles (null, closed,
// forged, of the wrong kind), short paths, refused modes. Each gets its documented failure result,
// touches none of the caller's memory, and leaves no file behind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "local_paths.h"

namespace qvtest {
namespace {

constexpr unsigned char kMark = 0xCD;

// The caller's memory that a call on a bad handle is given; none of it may be written.
struct Scratch {
    Scratch() { std::memset(static_cast<void *>(this), kMark, sizeof *this); }
    bool untouched() const {
        const auto *bytes = reinterpret_cast<const unsigned char *>(this);
        for (std::size_t i = 0; i < sizeof *this; ++i)
            if (bytes[i] != kMark) return false;
        return true;
    }
    unsigned char bytes[QUELVAR_MAX_VOLUMES * sizeof(QuelvarVolumeRecord)];
    DiskDescriptor header;
    uint32_t count;
};

enum class Kind { File, Find, Drive, Any };

// One row per export that takes a handle: the kind of handle it serves and its invalid-handle result.
struct HandleExport {
    const char *name;
    Kind kind;
    uint64_t invalid;
    std::function<uint64_t(IOHandle *, Scratch &)> call;
};

const std::vector<HandleExport> &handleExports() {
    static const std::vector<HandleExport> rows = {
        {"ReadFile", Kind::File, 0, [](IOHandle *h, Scratch &s) { return Quelvar_ReadFile(h, s.bytes, 64); }},
        {"WriteFile", Kind::File, 0, [](IOHandle *h, Scratch &) { return Quelvar_WriteFile(h, "data", 4); }},
        {"GetLength", Kind::File, 0, [](IOHandle *h, Scratch &) { return uint64_t(Quelvar_GetLength(h)); }},
        {"GetPosition", Kind::File, 0, [](IOHandle *h, Scratch &) { return uint64_t(Quelvar_GetPosition(h)); }},
        {"SeekFile", Kind::File, 0, [](IOHandle *h, Scratch &) { return uint64_t(Quelvar_SeekFile(h, 7, 0)); }},
        {"CloseHandle", Kind::Any, 0, [](IOHandle *h, Scratch &) { return Quelvar_CloseHandle(h); }},
        {"FindNext", Kind::Find, 1, [](IOHandle *h, Scratch &s) { return Quelvar_FindNext(h, s.bytes); }},
        {"GetLogicVolume", Kind::Drive, 1,
         [](IOHandle *h, Scratch &s) { return Quelvar_GetLogicVolume(h, &s.header, s.bytes, &s.count); }},
    };
    return rows;
}

void expectInvalidEverywhere(IOHandle *handle, const std::string &what) {
    for (const HandleExport &e : handleExports()) {
        SCOPED_TRACE(std::string(e.name) + " with " + what);
        Scratch scratch;
        EXPECT_EQ(e.call(handle, scratch), e.invalid);
        EXPECT_TRUE(scratch.untouched());
    }
}

// A directory with two files: a search delivers one at FindFirst and one at FindNext.
class BadInput : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(dir_ / "first", "0123456789");
        writeFile(dir_ / "second", "x");
    }
    IOHandle *openFile() const {
        const std::string path = dir_ / "first";
        return Quelvar_OpenFile(path.c_str(), lengthOf(path), QUELVAR_ACCESS_READWRITE);
    }
    IOHandle *openSearch(QuelvarFindData &entry) const {
        return Quelvar_FindFirst(everythingIn(dir_.path()).c_str(), &entry);
    }
    TempDir dir_;
};

TEST_F(BadInput, ANullHandleGetsTheInvalidHandleResult) { expectInvalidEverywhere(nullptr, "null"); }

// Memory that holds the handle tag everywhere but was never handed out. Reading through it as a
// handle would take 0x5901... as the object's address and crash.
TEST_F(BadInput, APointerThatWasNeverAHandleIsNotDereferenced) {
    alignas(16) uint32_t forged[64];
    for (uint32_t &word : forged) word = IO_MAGIC;
    expectInvalidEverywhere(reinterpret_cast<IOHandle *>(forged), "a forged handle");
    expectInvalidEverywhere(reinterpret_cast<IOHandle *>(forged + 1), "a forged handle, unaligned");
    for (uint32_t word : forged) EXPECT_EQ(word, IO_MAGIC);
}

TEST_F(BadInput, AClosedHandleIsNoHandle) {
    IOHandle *file = openFile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(Quelvar_CloseHandle(file), 0u);
    expectInvalidEverywhere(file, "a closed file handle");

    QuelvarFindData entry;
    IOHandle *search = openSearch(entry);
    ASSERT_NE(search, nullptr);
    ASSERT_EQ(Quelvar_CloseHandle(search), 0u);
    expectInvalidEverywhere(search, "a closed search handle");
    EXPECT_EQ(readFile(dir_ / "first"), "0123456789") << "no write reached the closed file";
}

// A handle of another kind is refused and is not disturbed: the calls reach nothing behind it.
TEST_F(BadInput, AHandleOfAnotherKindIsRefusedAndKeepsWorking) {
    IOHandle *file = openFile();
    ASSERT_NE(file, nullptr);
    QuelvarFindData entry;
    IOHandle *search = openSearch(entry);
    ASSERT_NE(search, nullptr);
    const std::string firstFound = entry.cFileName;

    for (const HandleExport &e : handleExports()) {
        if (e.kind == Kind::Any) continue;
        for (IOHandle *wrong : {file, search}) {
            if ((wrong == file) == (e.kind == Kind::File)) continue;
            SCOPED_TRACE(std::string(e.name) + (wrong == file ? " with a file handle" : " with a search handle"));
            Scratch scratch;
            EXPECT_EQ(e.call(wrong, scratch), e.invalid);
            EXPECT_TRUE(scratch.untouched());
        }
    }

    // The file is where it was and unchanged; the search goes on where it stood.
    EXPECT_EQ(Quelvar_GetPosition(file), 0);
    char data[16] = {0};
    EXPECT_EQ(Quelvar_ReadFile(file, data, sizeof data), 10u);
    EXPECT_STREQ(data, "0123456789");
    EXPECT_EQ(Quelvar_FindNext(search, &entry), 0u);
    EXPECT_NE(firstFound, entry.cFileName);
    EXPECT_EQ(Quelvar_FindNext(search, &entry), 1u);
    EXPECT_EQ(Quelvar_CloseHandle(file), 0u);
    EXPECT_EQ(Quelvar_CloseHandle(search), 0u);
}

TEST_F(BadInput, NullBuffersAndRecordsOnLiveHandlesGetTheFailureResult) {
    IOHandle *file = openFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(Quelvar_ReadFile(file, nullptr, 10), 0u);
    EXPECT_EQ(Quelvar_WriteFile(file, nullptr, 10), 0u);
    EXPECT_EQ(Quelvar_GetPosition(file), 0);
    EXPECT_EQ(Quelvar_CloseHandle(file), 0u);

    EXPECT_EQ(Quelvar_FindFirst(everythingIn(dir_.path()).c_str(), nullptr), nullptr);
    QuelvarFindData entry;
    IOHandle *search = openSearch(entry);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(Quelvar_FindNext(search, nullptr), 1u);
    EXPECT_EQ(Quelvar_FindNext(search, &entry), 0u) << "the refused call consumed no entry";
    EXPECT_EQ(Quelvar_CloseHandle(search), 0u);
}

TEST_F(BadInput, OpenCallsRefuseWhatTheyCannotServeAndMakeNothing) {
    const std::string path = dir_ / "new.bin";
    const uint32_t create = QUELVAR_ACCESS_READWRITE | QUELVAR_CREATE;
    Scratch scratch;
    EXPECT_EQ(Quelvar_OpenFile(nullptr, 20, create), nullptr);
    for (uint32_t length = 0; length < 4; ++length) EXPECT_EQ(Quelvar_OpenFile(path.c_str(), length, create), nullptr);
    EXPECT_EQ(Quelvar_OpenFile(path.c_str(), lengthOf(path), 3u | QUELVAR_CREATE), nullptr);
    EXPECT_EQ(Quelvar_FindFirst(nullptr, scratch.bytes), nullptr);
    EXPECT_EQ(Quelvar_OpenPhysicalDrive(nullptr), nullptr);
    EXPECT_EQ(Quelvar_GetPhysicalDrive(&scratch.header, scratch.bytes, nullptr), 1u);
    EXPECT_EQ(Quelvar_GetPhysicalDrive(nullptr, nullptr, nullptr), 1u);
    EXPECT_FALSE(exists(path));

    // Paths of no class the module serves: a relative name, one character, the NVR prefix in lower
    // case (its second character is no colon), and the other platform's local form.
    const std::string relative = "quelvar-bad-input-relative.bin";
    const std::vector<std::string> unserved = {relative, "", "q", "qznvr://hd0/p1/x",
                                               kWindows ? "/quelvar-bad-input.bin" : "C:\\quelvar-bad-input.bin",
                                               kWindows ? "\\quelvar-bad-input.bin" : "\\\\server\\share\\x"};
    for (const std::string &p : unserved) {
        SCOPED_TRACE(p);
        EXPECT_EQ(Quelvar_OpenFile(p.c_str(), lengthOf(p) < 4 ? 4 : lengthOf(p), create), nullptr);
        EXPECT_EQ(Quelvar_FindFirst(p.c_str(), scratch.bytes), nullptr);
        EXPECT_FALSE(exists(p));
    }
    EXPECT_EQ(Quelvar_FindFirst("*", scratch.bytes), nullptr) << "a relative pattern";
    EXPECT_TRUE(scratch.untouched());
    EXPECT_EQ(listDirectory(dir_.path()), (std::vector<std::string>{"first", "second"}));
}

TEST_F(BadInput, NameCallsRefuseNullAndShortNames) {
    for (const char *shortName : {"", "/", "C:"}) {
        EXPECT_EQ(Quelvar_Remove(shortName), 1u);
        EXPECT_EQ(Quelvar_Rename(shortName, (dir_ / "x").c_str()), 1u);
    }
    EXPECT_EQ(Quelvar_CreateDirectory(nullptr), 1u);
    EXPECT_EQ(Quelvar_CreateDirectory(""), 1u);
    EXPECT_EQ(Quelvar_Rename(nullptr, nullptr), 1u);
    EXPECT_EQ(Quelvar_Rename((dir_ / "first").c_str(), nullptr), 1u);
    EXPECT_EQ(Quelvar_Remove(nullptr), 1u);
    EXPECT_EQ(listDirectory(dir_.path()), (std::vector<std::string>{"first", "second"}));
}

}  // namespace
}  // namespace qvtest
