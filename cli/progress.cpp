#include "progress.h"

#include <algorithm>
#include <cstdio>

#include "report.h"
#include "system.h"

namespace qvcli {

static const auto kRedrawInterval = std::chrono::milliseconds(100);

Progress::Progress(bool terminal) : terminal_(terminal) {
    if (terminal_) {
        controls_ = enableTerminalControls();
        width_ = terminalWidth();
    }
}

Progress::~Progress() { clear(); }

void Progress::begin(uint64_t files, uint64_t work) {
    files_ = files;
    totalWork_ = work;
    started_ = Clock::now();
}

void Progress::startFile(const std::string &label, uint64_t work) {
    label_ = label;
    fileWork_ = work;
    fileDone_ = 0;
    fileStarted_ = Clock::now();
    draw(true);
}

void Progress::advance(uint64_t bytes) {
    fileDone_ += bytes;
    totalDone_ += bytes;
    draw(false);
}

void Progress::relabel(const std::string &label) {
    label_ = label;
    draw(true);
}

void Progress::fileDone(const std::string &line) {
    clear();
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    ++filesDone_;
    ++filesCopied_;
    totalDone_ += fileWork_ > fileDone_ ? fileWork_ - fileDone_ : 0;  // a file shorter than announced
    fileWork_ = fileDone_ = 0;
}

void Progress::fileFailed() {
    clear();
    ++filesDone_;
    uint64_t neverComing = fileWork_ > fileDone_ ? fileWork_ - fileDone_ : 0;
    totalWork_ -= std::min(neverComing, totalWork_);
    fileWork_ = fileDone_ = 0;
}

static double secondsSince(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// "  50% 3.0 MiB/6.0 MiB 703.4 MiB/s 0:02 left": what a bar says beside it.
static std::string barText(uint64_t done, uint64_t work, std::chrono::steady_clock::time_point since) {
    double seconds = secondsSince(since);
    double rate = seconds > 0 ? double(done) / seconds : 0.0;
    std::string left = work <= done ? "0:00" : rate > 0 ? durationText(double(work - done) / rate) : "--:--";
    int percent = work ? int(100.0 * double(done) / double(work)) : 100;
    char text[128];
    std::snprintf(text, sizeof text, " %3d%% %s/%s %s/s %s left", percent, humanSize(done).c_str(),
                  humanSize(work).c_str(), humanSize(uint64_t(rate)).c_str(), left.c_str());
    return text;
}

static const size_t kLabelWidth = 20;

// One line: the label cut or padded to its width, the bar, its text; no wider than the terminal.
static std::string barLine(const std::string &label, uint64_t done, uint64_t work, int barWidth,
                           const std::string &text, int width) {
    std::string name = label.size() > kLabelWidth ? "..." + label.substr(label.size() - (kLabelWidth - 3)) : label;
    name.resize(kLabelWidth, ' ');
    int filled = work ? int(double(barWidth) * double(done) / double(work)) : barWidth;
    filled = std::min(filled, barWidth);
    std::string bar = std::string(size_t(filled), '#') + std::string(size_t(barWidth - filled), '.');
    std::string line = name + " [" + bar + "]" + text;
    if (int(line.size()) > width - 1) line.resize(size_t(width - 1));
    return line;
}

void Progress::draw(bool force) {
    if (!terminal_) return;
    Clock::time_point now = Clock::now();
    if (!force && drawn_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    std::string total = "total " + std::to_string(filesDone_ + 1) + "/" + std::to_string(files_);
    std::string totalText = barText(totalDone_, totalWork_, started_);
    std::string fileText = controls_ ? barText(fileDone_, fileWork_, fileStarted_) : "";
    // Both bars get one length, what the longer text leaves of the line.
    int textWidth = int(std::max(totalText.size(), fileText.size()));
    int barWidth = std::max(width_ - 1 - int(kLabelWidth) - 3 - textWidth, 10);
    std::string totalLine = barLine(total, totalDone_, totalWork_, barWidth, totalText, width_);
    if (controls_) {
        std::string fileLine = barLine(label_, fileDone_, fileWork_, barWidth, fileText, width_);
        std::printf("%s\r%s\x1b[K\n%s\x1b[K", drawn_ ? "\x1b[1A" : "", fileLine.c_str(), totalLine.c_str());
    } else {
        std::printf("\r%s", totalLine.c_str());
    }
    std::fflush(stdout);
    drawn_ = true;
}

void Progress::clear() {
    if (!drawn_) return;
    if (controls_)
        std::printf("\r\x1b[2K\x1b[1A\r\x1b[2K");
    else
        std::printf("\r%*s\r", width_ - 1, "");
    std::fflush(stdout);
    drawn_ = false;
}

void Progress::finish() {
    clear();
    if (!terminal_ || files_ == 0) return;
    double seconds = secondsSince(started_);
    double rate = seconds > 0 ? double(totalDone_) / seconds : 0.0;
    std::printf("%llu of %llu files copied, %s in %s (%s/s)\n", static_cast<unsigned long long>(filesCopied_),
                static_cast<unsigned long long>(files_), humanSize(totalDone_).c_str(), durationText(seconds).c_str(),
                humanSize(uint64_t(rate)).c_str());
    std::fflush(stdout);
}

}  // namespace qvcli
