// A host program that calls the module from its own exit handler. Usage: host MODULE FILE
// It registers the handler, then loads the module file MODULE by its full path (so the module's
// static objects are made after the handler was registered and, on POSIX, destroyed before it
// runs), opens FILE, and returns from main. The handler prints what GetLength and CloseHandle
// answered on that still open handle: "length N close N" (no line end).
// Exit status: 0 when the handler ran, 2 when the module or the file would not open, 1 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "test_support.h"

namespace {

const qvtest::ModuleApi *api = nullptr;
IOHandle *handle = nullptr;

void atExit() {
    const long long length = api->Quelvar_GetLength(handle);
    const unsigned close = api->Quelvar_CloseHandle(handle);
    std::printf("length %lld close %u", length, close);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) return 1;
    std::atexit(atExit);
    // Never unloaded: the handler must reach the module after main returns.
    auto *module = new qvtest::LoadedModule(argv[1]);
    if (!module->ok()) return 2;
    api = &module->api();
    handle = api->Quelvar_OpenFile(argv[2], static_cast<uint32_t>(std::strlen(argv[2])), QUELVAR_ACCESS_READ);
    return handle != nullptr ? 0 : 2;
}
