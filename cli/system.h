// What the command asks of the platform itself rather than of the module: the terminal, the
// current folder, the process id, and where the module's file lies (to tell a user that the
// disk-client library is missing beside it).
#pragma once

#include <string>

namespace qvcli {

bool stdoutIsTerminal();
int terminalWidth();               // columns of the terminal on standard output, 80 when unknown
bool enableTerminalControls();     // cursor movement escapes work on standard output
void setBinaryStdout();            // no newline translation on standard output
std::string currentDirectory();    // in the platform's local path form, "" when unknown
unsigned long processId();
bool clientLibraryBesideModule();  // the disk-client library's file lies beside the loaded module
// Sets a variable of this process's environment, where the disk-client library reads it too.
void setEnvironment(const char *name, const char *value);
extern const char kDiskListExample[];  // a QZDISKCLIENT_DISKS value in this platform's form

}  // namespace qvcli
