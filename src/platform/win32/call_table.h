// The Win32 calls the module makes, through one table (see platform/call_table.h).
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/call_table.h"

namespace qv::platform::win32 {

// Each member carries the exact signature of its function, WINAPI included, because on 32-bit x86
// that calling convention is part of the pointer type. A new call needs a member here, an entry at
// the same position in the table's definition, and a named wrapper below.
struct CallTable {
    // A C runtime function, hence no WINAPI; release() gives the memory back with std::free
    // directly.
    PlatformCall<void *(*)(std::size_t)> malloc;
    PlatformCall<HANDLE(WINAPI *)(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE)> CreateFileA;
    PlatformCall<BOOL(WINAPI *)(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED)> ReadFile;
    PlatformCall<BOOL(WINAPI *)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)> WriteFile;
    PlatformCall<BOOL(WINAPI *)(HANDLE, PLARGE_INTEGER)> GetFileSizeEx;
    PlatformCall<BOOL(WINAPI *)(HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD)> SetFilePointerEx;
    PlatformCall<BOOL(WINAPI *)(LPCSTR, LPCSTR)> MoveFileA;
    PlatformCall<BOOL(WINAPI *)(LPCSTR)> DeleteFileA;
    PlatformCall<BOOL(WINAPI *)(LPCSTR, LPSECURITY_ATTRIBUTES)> CreateDirectoryA;
    PlatformCall<DWORD(WINAPI *)(LPCSTR)> GetFileAttributesA;
    // Failure is INVALID_HANDLE_VALUE, as for CreateFileA, not null, so a null test would miss it.
    PlatformCall<HANDLE(WINAPI *)(LPCSTR, LPWIN32_FIND_DATAA)> FindFirstFileA;
    PlatformCall<BOOL(WINAPI *)(HANDLE, LPWIN32_FIND_DATAA)> FindNextFileA;
    // Returns 0 on failure and the full buffer size when the path was cut short, which is why
    // ownDirectory grows its buffer until the result is smaller.
    PlatformCall<DWORD(WINAPI *)(HMODULE, LPSTR, DWORD)> GetModuleFileNameA;
    PlatformCall<HMODULE(WINAPI *)(LPCSTR, HANDLE, DWORD)> LoadLibraryExA;
    PlatformCall<FARPROC(WINAPI *)(HMODULE, LPCSTR)> GetProcAddress;
};

// The definition includes this header, and this extern gives it external linkage; a
// namespace-scope const would otherwise be private to its source file.
extern const CallTable calls;

// Each call by its own name, as the callers write it.
QV_NAMED_CALL(osMalloc, malloc)
QV_NAMED_CALL(osCreateFileA, CreateFileA)
QV_NAMED_CALL(osReadFile, ReadFile)
QV_NAMED_CALL(osWriteFile, WriteFile)
QV_NAMED_CALL(osGetFileSizeEx, GetFileSizeEx)
QV_NAMED_CALL(osSetFilePointerEx, SetFilePointerEx)
QV_NAMED_CALL(osMoveFileA, MoveFileA)
QV_NAMED_CALL(osDeleteFileA, DeleteFileA)
QV_NAMED_CALL(osCreateDirectoryA, CreateDirectoryA)
QV_NAMED_CALL(osGetFileAttributesA, GetFileAttributesA)
QV_NAMED_CALL(osFindFirstFileA, FindFirstFileA)
QV_NAMED_CALL(osFindNextFileA, FindNextFileA)
QV_NAMED_CALL(osGetModuleFileNameA, GetModuleFileNameA)
QV_NAMED_CALL(osLoadLibraryExA, LoadLibraryExA)
QV_NAMED_CALL(osGetProcAddress, GetProcAddress)

}  // namespace qv::platform::win32
