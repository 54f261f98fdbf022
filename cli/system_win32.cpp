/*
 * Answers the command's questions to the platform through the Win32 API. Failure reasons come from
 * the thread's last-error value, which other API calls may overwrite, so systemErrorText and
 * searchFoundNothing must directly follow the call they ask about. Calls into the disk-client go
 * through clientSymbol, which gives null unless a library of that name is loaded and its file lies
 * beside the module. Console events reach the command through one static pointer that
 * onInterruption sets.
 */
#include "system.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "quelvar.h"
#include "qzhdc.h"

namespace qvcli {

bool stdoutIsTerminal() {
    DWORD mode = 0;
    // GetConsoleMode fails for a handle that is no console, so output sent to a file or a pipe
    // answers false.
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int terminalWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
        // srWindow is the visible part, not the whole screen buffer, and its edges are inclusive:
        // Left 0 and Right 119 make 120 columns.
        int width = info.srWindow.Right - info.srWindow.Left + 1;
        if (width > 20) return width;
    }
    return 80;
}

bool enableTerminalControls() {
    const DWORD virtualTerminal = 0x0004;  // ENABLE_VIRTUAL_TERMINAL_PROCESSING
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (!GetConsoleMode(out, &mode)) return false;
    return (mode & virtualTerminal) || SetConsoleMode(out, mode | virtualTerminal);
}

void setBinaryStdout() {
    // Text already buffered has to leave under the old mode, before the translation of newlines is
    // switched off.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

void useUtf8Console() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

std::string currentDirectory() {
    char buffer[MAX_PATH * 4] = {0};
    DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    // For a buffer too small the call returns the size it needs, so n at or above the buffer's
    // size means that no path was stored.
    return (n > 0 && n < sizeof buffer) ? std::string(buffer, n) : std::string();
}

unsigned long processId() { return GetCurrentProcessId(); }

bool processRunning(unsigned long id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(id));
    // OpenProcess reports ERROR_INVALID_PARAMETER for an id that no process has. Other failures,
    // such as a denied access, leave the process counted as running.
    if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    // A process that has ended can still be opened while someone holds a handle to it, so the exit
    // code has to be asked too.
    bool running = !GetExitCodeProcess(process, &code) || code == STILL_ACTIVE;
    CloseHandle(process);
    return running;
}

bool clientLibraryBesideModule() {
    HMODULE module = GetModuleHandleA(QUELVAR_LIBRARY_NAME);
    char path[MAX_PATH + 1] = {0};
    if (!module || !GetModuleFileNameA(module, path, MAX_PATH)) return false;
    std::string dir = path;
    // Cuts after the last backslash and keeps it, so the library's name can be appended directly.
    dir.resize(dir.find_last_of('\\') + 1);
    return GetFileAttributesA((dir + QZHDC_LIBRARY_NAME).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string systemErrorText() {
    DWORD code = GetLastError();
    if (code == 0) return "";
    char text[512] = {0};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    std::string reason(text, n);
    // System messages usually end in a full stop and a line break; "Access is denied.\r\n" becomes
    // "Access is denied".
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == '.' ||
                               reason.back() == ' '))
        reason.pop_back();
    return reason.empty() ? "error " + std::to_string(code) : reason;
}

void clearSystemError() { SetLastError(0); }

bool searchFoundNothing() {
    DWORD code = GetLastError();
    // ERROR_PATH_NOT_FOUND is not among these, so a search in a missing folder reports the
    // system's reason instead of "nothing matches".
    return code == 0 || code == ERROR_NO_MORE_FILES || code == ERROR_FILE_NOT_FOUND;
}

// A call of the disk-client library that the module loaded, null when it has none. The module
// loaded the library by its full path beside itself; a library of that name loaded from
// elsewhere would not be the module's.
static void *clientSymbol(const char *name) {
    HMODULE library = GetModuleHandleA(QZHDC_LIBRARY_NAME);
    if (!library || !clientLibraryBesideModule()) return nullptr;
    return reinterpret_cast<void *>(GetProcAddress(library, name));
}

std::string diskClientErrorText() {
    auto text = reinterpret_cast<QZHDC_LastErrorText_Fn>(clientSymbol("QZHDC_LastErrorText"));
    return text && text() ? text() : "";
}

bool diskClientVolumeDetails(const std::string &volumePath, NvrVolumeDetails &details) {
    auto get = reinterpret_cast<QZHDC_GetVolumeDetails_Fn>(clientSymbol("QZHDC_GetVolumeDetails"));
    return get && get(volumePath.c_str() + QUELVAR_NVR_PREFIX_LENGTH - 1, &details) == 0;
}

bool localIdentity(const std::string &path, LocalIdentity &identity) {
    // FILE_FLAG_BACKUP_SEMANTICS is required to open a directory, and FILE_FLAG_OPEN_REPARSE_POINT
    // opens a link itself instead of its target.
    HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    bool ok = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!ok) return false;
    identity.device = info.dwVolumeSerialNumber;
    identity.file = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    // The name's own attributes: those of the handle may be the link's target's (Wine's are).
    DWORD attributes = GetFileAttributesA(path.c_str());
    identity.link = ((attributes == INVALID_FILE_ATTRIBUTES ? info.dwFileAttributes : attributes) &
                     FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    return true;
}

bool setModificationTime(const std::string &path, int64_t unixSeconds) {
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // File times count 100-ns steps from 1601, so the seconds are scaled and the distance to 1970
    // added: 1 second gives 116444736010000000.
    uint64_t ticks = uint64_t(unixSeconds) * 10000000ull + 116444736000000000ull;
    FILETIME time{DWORD(ticks), DWORD(ticks >> 32)};
    // The null leaves the creation time as it is.
    bool ok = SetFileTime(file, nullptr, &time, &time) != 0;
    CloseHandle(file);
    return ok;
}

static void (*interruptionHandler)(int) = nullptr;

// Windows calls this on a thread of its own, so the handler runs beside the main thread. TRUE
// marks the event as handled and keeps the default handler from ending the process on Ctrl-C.
static BOOL WINAPI onConsoleEvent(DWORD) {
    if (!interruptionHandler) return FALSE;
    interruptionHandler(0);
    return TRUE;
}

void onInterruption(void (*handler)(int)) {
    // Stored before the registration, so that an event arriving at once finds the handler.
    interruptionHandler = handler;
    SetConsoleCtrlHandler(onConsoleEvent, handler ? TRUE : FALSE);
}

// The library reads the variable with GetEnvironmentVariableA, which sees this and not the C
// library's copy of the environment.
void setEnvironment(const char *name, const char *value) { SetEnvironmentVariableA(name, value); }

const char kDiskListExample[] = "D:\\images\\disk0.img;\\\\.\\PhysicalDrive2";

}  // namespace qvcli
