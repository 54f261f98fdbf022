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

// The small disks of tests/cli/make-cli-images.sh, by name ("names.img").
inline std::string cliImage(const std::string &name) { return join(platformForm(QUELVAR_CLI_IMAGES_DIR), name); }

// Several images as QZDISKCLIENT_DISKS lists them, hd0 first.
inline std::string diskList(const std::vector<std::string> &images) {
    std::string list;
    for (const std::string &image : images) list += (list.empty() ? "" : kSeparator == '\\' ? ";" : ":") + image;
    return list;
}

// The lines of a program's output, without their line ends.
inline std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

inline ProgramResult quelvar(const std::vector<std::string> &args) {
    return runProgram(join(binDir(), kQuelvarFile), args);
}

}  // namespace qvtest
