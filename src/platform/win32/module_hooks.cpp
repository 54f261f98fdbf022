// The module entry point of Quelvar.dll.
#include <windows.h>

#include "interface/module_entry.h"

// At process exit (reserved not null) the library is left to the system: other modules may be
// gone already, and the process's end releases it.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) qv::attachModule();
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) qv::detachModule();
    return TRUE;
}
