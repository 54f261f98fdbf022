// The Win32 calls the module makes, through one table (see platform/call_table.h).
#pragma once

#include <windows.h>

#include <cstddef>

#include "platform/call_table.h"

namespace qv::platform::win32 {

struct CallTable {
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
    PlatformCall<HANDLE(WINAPI *)(LPCSTR, LPWIN32_FIND_DATAA)> FindFirstFileA;
    PlatformCall<BOOL(WINAPI *)(HANDLE, LPWIN32_FIND_DATAA)> FindNextFileA;
    PlatformCall<DWORD(WINAPI *)(HMODULE, LPSTR, DWORD)> GetModuleFileNameA;
    PlatformCall<HMODULE(WINAPI *)(LPCSTR, HANDLE, DWORD)> LoadLibraryExA;
    PlatformCall<FARPROC(WINAPI *)(HMODULE, LPCSTR)> GetProcAddress;
};

extern const CallTable calls;

}  // namespace qv::platform::win32
