// What the command asks of the platform itself rather than of the module: the terminal, the
// current folder, the process id, the reasons of failed calls, a local name's identity, a
// finished copy's time, and where the module's file lies (to tell a user that the disk-client
// library is missing beside it, and to ask that library why a call failed).
#pragma once

#include <cstdint>
#include <string>

#include "qzhdc.h"

namespace qvcli {

bool stdoutIsTerminal();
int terminalWidth();               // columns of the terminal on standard output, 80 when unknown
bool enableTerminalControls();     // cursor movement escapes work on standard output
void setBinaryStdout();            // no newline translation on standard output
void useUtf8Console();             // text to a console is taken as UTF-8, as every name is
std::string currentDirectory();    // in the platform's local path form, "" when unknown
unsigned long processId();
bool processRunning(unsigned long id);  // a process of that id exists (true when unsure)
// The module says neither where it lies nor whether it found a disk-client, so the command looks
// for the module's own file itself: to tell a user that no library lies beside the module (the
// reason the recorder cannot be reached), and to ask only the library the module loaded, not one of
// that name from elsewhere, for its reasons and a volume's details.
bool clientLibraryBesideModule();  // the disk-client library's file lies beside the loaded module
// Sets a variable of this process's environment, where the disk-client library reads it too.
void setEnvironment(const char *name, const char *value);
extern const char kDiskListExample[];  // a QZDISKCLIENT_DISKS value in this platform's form

// The platform's reason for the failure of the call just made (errno, GetLastError), "" when it
// gave none. Ask before any other call.
std::string systemErrorText();
void clearSystemError();
// After a local search that gave no handle: true when the platform's reason says only that
// nothing was there (an empty folder), false when it refused (no permission, say).
bool searchFoundNothing();
// The disk-client's reason for the failure of its last call on this thread, "" when the library
// beside the module has no such call or gave no reason.
std::string diskClientErrorText();
// The details of a volume ("QZNVR://hdN/pM") from the library beside the module, when it has the
// call for them (the reference library does); false otherwise.
bool diskClientVolumeDetails(const std::string &volumePath, NvrVolumeDetails &details);

// What a local name is, without following a symbolic link: its device and file number (one
// folder reached twice has the same identity), and whether it is a link. False when the name
// cannot be examined.
struct LocalIdentity {
    uint64_t device = 0, file = 0;
    bool link = false;
    bool operator==(const LocalIdentity &o) const { return device == o.device && file == o.file; }
};
bool localIdentity(const std::string &path, LocalIdentity &identity);

// Sets a local file's modification (and access) time, seconds since 1970 UTC.
bool setModificationTime(const std::string &path, int64_t unixSeconds);

// Calls handler(0) on Ctrl-C, and on SIGTERM and SIGHUP where they exist; off again with null.
void onInterruption(void (*handler)(int));

}  // namespace qvcli
