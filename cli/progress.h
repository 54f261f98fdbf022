// How a copy shows its progress. On a terminal: a bar for the current file and one for the whole
// copy, each with bytes, rate and time left, redrawn in place; each finished file leaves one line.
// Off a terminal: only the line of each finished file.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qvcli {

class Progress {
public:
    explicit Progress(bool terminal);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void begin(uint64_t files, uint64_t work);        // work: the bytes all files will move
    void startFile(const std::string &label, uint64_t work);
    void advance(uint64_t bytes);
    void relabel(const std::string &label);           // the same file, in its next phase
    void fileDone(const std::string &line);           // prints the file's line
    void fileFailed();                                // its bytes are no longer awaited
    void clear();                                     // removes the bars, before an error line
    void finish();

private:
    using Clock = std::chrono::steady_clock;
    void draw(bool force);

    bool terminal_;
    bool controls_ = false;  // the terminal moves its cursor up on request
    int width_ = 80;
    bool drawn_ = false;
    uint64_t files_ = 0, filesDone_ = 0, filesCopied_ = 0;
    uint64_t totalWork_ = 0, totalDone_ = 0;
    uint64_t fileWork_ = 0, fileDone_ = 0;
    std::string label_;
    Clock::time_point started_, fileStarted_, lastDraw_;
};

}  // namespace qvcli
