// What the end-to-end tests of quelvar share: the program, the sample recorder disk made for the
// test run, and the content it was made from.
#pragma once

#include <string>
#include <vector>

#include "run_program.h"
#include "test_support.h"

namespace qvtest {

#if defined(_WIN32)
inline const char *const kQuelvarFile = "quelvar.exe";
#else
inline const char *const kQuelvarFile = "quelvar";
#endif

// The sample disk of this build (made by scripts/make-sample-disk.sh before the tests run).
inline std::string sampleDir() { return platformForm(QUELVAR_CLI_SAMPLE_DIR); }
inline std::string sampleImage() { return join(sampleDir(), "sample-disk.img"); }
// A file of the sample's content, by its path inside the disk ("p1/ch01/rec-....264").
inline std::string sampleContent(const std::string &inside) {
    std::string path = join(sampleDir(), "content");
    for (char c : "/" + inside) path += c == '/' ? kSeparator : c;
    return path;
}

inline ProgramResult quelvar(const std::vector<std::string> &args) {
    return runProgram(join(binDir(), kQuelvarFile), args);
}

}  // namespace qvtest
