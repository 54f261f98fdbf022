// The load and unload hooks of libquelvar.so.
#include "interface/module_entry.h"

__attribute__((constructor)) static void onModuleLoad() { qv::attachModule(); }

__attribute__((destructor)) static void onModuleUnload() { qv::detachModule(); }
