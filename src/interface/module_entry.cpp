#include "interface/module_entry.h"

#include <string>

#include "backend/disk_fuc_table.h"
#include "platform/platform.h"
#include "qzhdc.h"

namespace qv {
namespace {

// The disk-client library's module handle: the module's one piece of global state besides the
// record of live handles.
platform::ModuleHandle library = nullptr;

}  // namespace

// The library is loaded only by its full path beside the module: with no folder to go by,
// nothing is loaded, so that no library of that name elsewhere on the search path is picked up.
void attachModule() noexcept {
    try {
        const std::string folder = platform::ownDirectory();
        if (folder.empty()) return;
        library = platform::loadLibrary((folder + QZHDC_LIBRARY_NAME).c_str());
        CDiskFucTable::resolveHeldLibrary(library);
    } catch (...) {
        library = nullptr;
    }
}

void detachModule() noexcept {
    if (library == nullptr) return;
    CDiskFucTable::forgetHeldLibrary();
    platform::freeLibrary(library);
    library = nullptr;
}

}  // namespace qv
