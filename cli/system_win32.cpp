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
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

int terminalWidth() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) {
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
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}

std::string currentDirectory() {
    char buffer[MAX_PATH + 1] = {0};
    DWORD n = GetCurrentDirectoryA(sizeof buffer, buffer);
    return (n > 0 && n < sizeof buffer) ? std::string(buffer, n) : std::string();
}

unsigned long processId() { return GetCurrentProcessId(); }

bool clientLibraryBesideModule() {
    HMODULE module = GetModuleHandleA(QUELVAR_LIBRARY_NAME);
    char path[MAX_PATH + 1] = {0};
    if (!module || !GetModuleFileNameA(module, path, MAX_PATH)) return false;
    std::string dir = path;
    dir.resize(dir.find_last_of('\\') + 1);
    return GetFileAttributesA((dir + QZHDC_LIBRARY_NAME).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace qvcli
