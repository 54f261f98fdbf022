#include "platform/win32/call_table.h"

#include <cstdlib>

namespace qv::platform::win32 {
namespace {

template <typename R>
R failWith(R result) {
    SetLastError(ERROR_GEN_FAILURE);
    return result;
}

}  // namespace

const CallTable calls = {
    {"malloc", std::malloc, [](std::size_t) -> void * { return failWith<void *>(nullptr); }},
    {"CreateFileA", ::CreateFileA,
     [](LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) WINAPI { return failWith(INVALID_HANDLE_VALUE); }},
    {"ReadFile", ::ReadFile, [](HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) WINAPI { return failWith<BOOL>(FALSE); }},
    {"WriteFile", ::WriteFile, [](HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) WINAPI { return failWith<BOOL>(FALSE); }},
    {"GetFileSizeEx", ::GetFileSizeEx, [](HANDLE, PLARGE_INTEGER) WINAPI { return failWith<BOOL>(FALSE); }},
    {"SetFilePointerEx", ::SetFilePointerEx,
     [](HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD) WINAPI { return failWith<BOOL>(FALSE); }},
    {"MoveFileA", ::MoveFileA, [](LPCSTR, LPCSTR) WINAPI { return failWith<BOOL>(FALSE); }},
    {"DeleteFileA", ::DeleteFileA, [](LPCSTR) WINAPI { return failWith<BOOL>(FALSE); }},
    {"CreateDirectoryA", ::CreateDirectoryA, [](LPCSTR, LPSECURITY_ATTRIBUTES) WINAPI { return failWith<BOOL>(FALSE); }},
    {"FindFirstFileA", ::FindFirstFileA, [](LPCSTR, LPWIN32_FIND_DATAA) WINAPI { return failWith(INVALID_HANDLE_VALUE); }},
    {"FindNextFileA", ::FindNextFileA, [](HANDLE, LPWIN32_FIND_DATAA) WINAPI { return failWith<BOOL>(FALSE); }},
    {"GetModuleFileNameA", ::GetModuleFileNameA, [](HMODULE, LPSTR, DWORD) WINAPI { return failWith<DWORD>(0); }},
    {"LoadLibraryExA", ::LoadLibraryExA, [](LPCSTR, HANDLE, DWORD) WINAPI { return failWith<HMODULE>(nullptr); }},
    {"GetProcAddress", ::GetProcAddress, [](HMODULE, LPCSTR) WINAPI { return failWith<FARPROC>(nullptr); }},
};

}  // namespace qv::platform::win32
