// How a copy shows its progress. On a terminal: a bar for the current file and one for the whole
// copy, each with bytes, rate and time left, redrawn in place and fitted to the terminal's width
// (down to 40 columns); each finished file leaves one line. Off a terminal: only the line of each
// finished file. Either way a last line counts the files copied, skipped and failed.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace qvcli {

class Progress {
public:
    explicit Progress(bool terminal, int width = 0);  // width 0: the terminal's own
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    void begin(uint64_t files, uint64_t bytes);        // bytes: what all files hold
    void startFile(const std::string &label, uint64_t bytes);
    // The same file read again (to verify it): its bar starts over, the total stays.
    void startPhase(const std::string &label, uint64_t bytes);
    void advance(uint64_t bytes);
    void fileDone(const std::string &line);           // prints the file's line
    void fileSkipped(const std::string &line);        // prints the file's line; its bytes are not copied
    void fileFailed();                                // its bytes are no longer awaited
    void clear();                                     // removes the bars, before an error line
    void finish(uint64_t copied, uint64_t skipped, uint64_t failed);

    // The two bar lines for a width (the file's, the total's), as draw() prints them.
    std::string fileLine(int width) const;
    std::string totalLine(int width) const;

private:
    using Clock = std::chrono::steady_clock;
    void draw(bool force);
    void dropFile();

    bool terminal_;
    bool controls_ = false;  // the terminal moves its cursor up on request
    int width_ = 80;
    bool drawn_ = false;
    bool counting_ = true;   // the file's bytes count in the total (not while verifying)
    uint64_t files_ = 0, filesDone_ = 0;
    uint64_t totalWork_ = 0, totalDone_ = 0, bytesCopied_ = 0;
    uint64_t fileWork_ = 0, fileDone_ = 0, fileCounted_ = 0, fileCopyWork_ = 0;
    std::string label_;
    Clock::time_point started_, fileStarted_, lastDraw_;
};

}  // namespace qvcli
