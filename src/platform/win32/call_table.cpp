/*
 * Defines the constant table that pairs each real function with a substitute of the same
 * signature, which does no work and reports failure with that function's own failure value. The
 * substitutes share one helper that sets the thread's last error first, so callers that ask
 * GetLastError get an answer too.
 */
#include "platform/win32/call_table.h"

#include <cstdlib>

namespace qv::platform::win32 {
namespace {

// R is named where deduction would pick another type: a bare nullptr gives nullptr_t and a bare 0
// gives int, not DWORD.
template <typename R>
R failWith(R result) {
    // makeDirectory finds this different from ERROR_ALREADY_EXISTS, so a refused create ends as
    // Failed.
    SetLastError(ERROR_GEN_FAILURE);
    return result;
}

}  // namespace

// Entries initialize the members of CallTable by position, so both lists must keep the same order.
const CallTable calls = {
    {std::malloc, [](std::size_t) -> void * { return failWith<void *>(nullptr); }},
    {::CreateFileA,
     [](LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) WINAPI { return failWith(INVALID_HANDLE_VALUE); }},
    {::ReadFile, [](HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) WINAPI { return failWith<BOOL>(FALSE); }},
    {::WriteFile, [](HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) WINAPI { return failWith<BOOL>(FALSE); }},
    {::GetFileSizeEx, [](HANDLE, PLARGE_INTEGER) WINAPI { return failWith<BOOL>(FALSE); }},
    {::SetFilePointerEx,
     [](HANDLE, LARGE_INTEGER, PLARGE_INTEGER, DWORD) WINAPI { return failWith<BOOL>(FALSE); }},
    {::MoveFileA, [](LPCSTR, LPCSTR) WINAPI { return failWith<BOOL>(FALSE); }},
    {::DeleteFileA, [](LPCSTR) WINAPI { return failWith<BOOL>(FALSE); }},
    {::CreateDirectoryA, [](LPCSTR, LPSECURITY_ATTRIBUTES) WINAPI { return failWith<BOOL>(FALSE); }},
    {::GetFileAttributesA, [](LPCSTR) WINAPI { return failWith<DWORD>(INVALID_FILE_ATTRIBUTES); }},
    {::FindFirstFileA, [](LPCSTR, LPWIN32_FIND_DATAA) WINAPI { return failWith(INVALID_HANDLE_VALUE); }},
    {::FindNextFileA, [](HANDLE, LPWIN32_FIND_DATAA) WINAPI { return failWith<BOOL>(FALSE); }},
    {::GetModuleFileNameA, [](HMODULE, LPSTR, DWORD) WINAPI { return failWith<DWORD>(0); }},
    {::LoadLibraryExA, [](LPCSTR, HANDLE, DWORD) WINAPI { return failWith<HMODULE>(nullptr); }},
    {::GetProcAddress, [](HMODULE, LPCSTR) WINAPI { return failWith<FARPROC>(nullptr); }},
};

}  // namespace qv::platform::win32
