// A host's exit handler that runs after the module's static objects are gone (POSIX: a handler
// registered before the module was loaded) gets the invalid-handle answers. On Windows the
// executable's exit handlers run before the module is detached, so the handle is still live then.
#include <gtest/gtest.h>

#include <cstdlib>

#include "child_process.h"
#include "local_paths.h"

namespace qvtest {
namespace {

TEST(ModuleExit, ACallFromAnExitHandlerAfterTheModuleIsGoneIsRefused) {
    TempDir dir;
    const std::string file = dir / "seven.txt";
    writeFile(file, "7 bytes");
#if !defined(_WIN32)
    // The handle the host left open is lost with the module's record of it; that is the host's leak.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
    const ChildResult run = runChild(join(binDir(), QUELVAR_EXIT_HOST), {join(binDir(), kModuleFile), file});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kWindows ? "length 7 close 0" : "length 0 close 0") << run.err;
}

}  // namespace
}  // namespace qvtest
