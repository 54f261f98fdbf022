#include "client_reason.h"

#include <dlfcn.h>

#include "quelvar.h"
#include "qzhdc.h"

namespace qvcli {

// The module has already loaded the library from its own folder: take that one, never another
// of the same name on the search path.
static QZHDC_LastErrorText_Fn findLastErrorText() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&Quelvar_OpenFile), &info) || !info.dli_fname) return nullptr;
    std::string module = info.dli_fname;
    std::string library = module.substr(0, module.find_last_of('/') + 1) + QZHDC_LIBRARY_NAME;
    void *handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return nullptr;
    auto call = reinterpret_cast<QZHDC_LastErrorText_Fn>(dlsym(handle, "QZHDC_LastErrorText"));
    dlclose(handle);  // the module keeps its own reference
    return call;
}

std::string clientReason() {
    static const QZHDC_LastErrorText_Fn call = findLastErrorText();
    const char *text = call ? call() : nullptr;
    return text ? text : "";
}

}  // namespace qvcli
