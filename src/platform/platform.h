// The seam between the module and the operating system. The backend classes and the interface
// call only these functions; one implementation per platform is compiled (platform/win32 or
// platform/posix), never chosen by #ifdef inside the callers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "quelvar.h"

namespace qv::platform {

// ---- memory ------------------------------------------------------------------------------
// Every object the module hands out is allocated here, so that a test can make it fail.
void *allocate(std::size_t size) noexcept;  // null when memory cannot be had
void release(void *memory) noexcept;

// ---- path classes --------------------------------------------------------------------------
// A local path: "X:..." or "\\..." on Windows, "/..." on POSIX. Never reads past the zero.
bool isLocalPath(const char *path) noexcept;
// The narrower form that rename and remove accept: "X:..." on Windows, "/..." on POSIX.
bool isDriveLetterPath(const char *path) noexcept;

// ---- local files -------------------------------------------------------------------------
using FileHandle = std::intptr_t;  // 0 = no file
enum class Access { Read, Write, ReadWrite };
enum class Disposition { OpenExisting, CreateAlways, OpenAlways };

// Opens with shared reading and writing; a directory is not a file.
FileHandle openFile(const char *path, Access access, Disposition disposition, bool inheritable) noexcept;
bool readFile(FileHandle file, void *buffer, std::uint32_t size, std::uint32_t &done) noexcept;
bool writeFile(FileHandle file, const void *buffer, std::uint32_t size, std::uint32_t &done) noexcept;
bool fileSize(FileHandle file, std::int64_t &size) noexcept;
// origin 0 start, 1 current, 2 end; anything else, or a position before the start, fails.
bool seekFile(FileHandle file, std::int64_t offset, std::uint32_t origin, std::int64_t &position) noexcept;
void closeFile(FileHandle file) noexcept;
// Renames a file or directory; never replaces an existing target.
bool renamePath(const char *oldPath, const char *newPath) noexcept;
// Deletes a file; refuses a directory.
bool removeFile(const char *path) noexcept;

// ---- local directories -------------------------------------------------------------------
enum class MakeDirectory { Created, Exists, Failed };  // Exists: a directory is there already
MakeDirectory makeDirectory(const char *path) noexcept;

using FindHandle = std::intptr_t;  // 0 = no search
// Begins a listing for a pattern (wildcards * and ? in the last component; without one, the named
// entry itself) and fills the first entry; 0 when nothing matches.
FindHandle findFirst(const char *pattern, QuelvarFindData &entry) noexcept;
bool findNext(FindHandle search, QuelvarFindData &entry) noexcept;
void findClose(FindHandle search) noexcept;

// ---- modules -------------------------------------------------------------------------------
using ModuleHandle = void *;
using Symbol = void (*)();
// The directory of the module's own file (found by its fixed file name, else the executable's),
// with its trailing separator; empty when it cannot be had.
std::string ownDirectory();
ModuleHandle loadLibrary(const char *path) noexcept;  // null on failure
void freeLibrary(ModuleHandle module) noexcept;
// A library already in the process, found by its bare file name, never loaded, no reference kept.
ModuleHandle findLoadedLibrary(const char *fileName) noexcept;
Symbol findSymbol(ModuleHandle module, const char *name) noexcept;

}  // namespace qv::platform
