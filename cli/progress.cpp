/*
 * Draws the progress of a copy from counters its caller feeds. begin sets the totals; each file
 * then goes through startFile and advance, perhaps startPhase and more advance, and ends in
 * fileDone, fileSkipped or fileFailed, which wipe the bars and settle the file's share of the
 * total. Both lines are computed anew from the counters at each drawing. drawn_ records whether
 * bars are on the screen, so that clear wipes only what is there.
 */
#include "progress.h"

#include <algorithm>
#include <vector>

#include "report.h"
#include "system.h"

namespace qvcli {

static const auto kRedrawInterval = std::chrono::milliseconds(100);

Progress::Progress(bool terminal, int width) : terminal_(terminal) {
    if (terminal_) {
        controls_ = enableTerminalControls();
        width_ = width > 0 ? width : terminalWidth();
    }
}

Progress::~Progress() { clear(); }

void Progress::begin(uint64_t files, uint64_t bytes) {
    files_ = files;
    totalWork_ = bytes;
    started_ = Clock::now();
}

void Progress::startFile(const std::string &label, uint64_t bytes) {
    label_ = label;
    // fileCopyWork_ keeps the announced size for dropFile, since startPhase overwrites fileWork_.
    fileWork_ = fileCopyWork_ = bytes;
    fileDone_ = fileCounted_ = 0;
    counting_ = true;
    fileStarted_ = Clock::now();
    draw(true);
}

void Progress::startPhase(const std::string &label, uint64_t bytes) {
    // fileCounted_ and fileCopyWork_ are left alone here, so that dropFile still settles the bytes
    // of the copy itself after a second pass.
    label_ = label;
    fileWork_ = bytes;
    fileDone_ = 0;
    counting_ = false;
    fileStarted_ = Clock::now();
    draw(true);
}

void Progress::advance(uint64_t bytes) {
    fileDone_ += bytes;
    if (counting_) {
        fileCounted_ += bytes;
        totalDone_ += bytes;
    }
    draw(false);
}

// The file's announced bytes that never came leave the total's work.
void Progress::dropFile() {
    ++filesDone_;
    // A file announced with 100 bytes that ends after 30 takes 70 off the total's work, so the
    // total can still reach 100%. The min below keeps the unsigned subtraction from wrapping.
    uint64_t neverComing = fileCopyWork_ > fileCounted_ ? fileCopyWork_ - fileCounted_ : 0;
    totalWork_ -= std::min(neverComing, totalWork_);
    fileWork_ = fileDone_ = fileCounted_ = fileCopyWork_ = 0;
    counting_ = true;
}

void Progress::fileDone(const std::string &line) {
    clear();
    print("%s\n", line.c_str());
    // This must come before dropFile, which sets fileCounted_ to zero.
    bytesCopied_ += fileCounted_;
    dropFile();
}

void Progress::fileSkipped(const std::string &line) {
    clear();
    print("%s\n", line.c_str());
    dropFile();
}

void Progress::fileFailed() {
    clear();
    dropFile();
}

static double secondsSince(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The columns a UTF-8 text takes: one per character, two for East Asian wide ones.
static bool isWide(uint32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x20000;
}

// One character: its byte offset and length in the text, and the columns it fills on the screen.
struct Glyph {
    size_t at, size;
    int columns;
};

static std::vector<Glyph> glyphsOf(const std::string &text) {
    std::vector<Glyph> glyphs;
    for (size_t i = 0; i < text.size();) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the length: 110 (6) two bytes, 1110 (14) three, 11110 (30)
        // four. Any other byte, or a sequence cut short by the end of the text, is taken as a
        // single byte, so the loop always moves on.
        size_t size = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        if (i + size > text.size()) size = 1;
        // The mask keeps the lead byte's own bits, for three bytes 0x7F >> 3 = 0x0F; each
        // following byte adds six more.
        uint32_t c = size == 1 ? b : b & (0x7F >> size);
        for (size_t k = 1; k < size; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        glyphs.push_back({i, size, isWide(c) ? 2 : 1});
        i += size;
    }
    return glyphs;
}

// The label in exactly columns: padded, or its end kept after "...".
static std::string fitLabel(const std::string &label, int columns) {
    std::vector<Glyph> glyphs = glyphsOf(label);
    int total = 0;
    for (const Glyph &g : glyphs) total += g.columns;
    if (total <= columns) return label + std::string(size_t(columns - total), ' ');
    int room = columns - 3, used = 0;
    size_t from = label.size();
    // Characters are taken from the end while they fit. With 8 columns there is room for 5: two
    // wide characters use 4, and a space at the end fills the fifth.
    for (size_t i = glyphs.size(); i-- > 0 && used + glyphs[i].columns <= room;) {
        used += glyphs[i].columns;
        from = glyphs[i].at;
    }
    return "..." + label.substr(from) + std::string(size_t(room - used), ' ');
}

// What a bar says beside it, from the fullest form to the shortest:
// " 50% 3.0 MiB/6.0 MiB 703.4 MiB/s 0:02 left", " 50% 3.0 MiB/6.0 MiB 0:02", " 50%".
static std::vector<std::string> barTexts(uint64_t done, uint64_t work, std::chrono::steady_clock::time_point since) {
    double seconds = secondsSince(since);
    double rate = seconds > 0 ? double(done) / seconds : 0.0;
    // The average rate since the start gives the time left: 3 MiB of 6 MiB done in 2 seconds
    // leaves 2 seconds, "0:02". Before any byte has come there is no rate to divide by.
    std::string left = work <= done ? "0:00" : rate > 0 ? durationText(double(work - done) / rate) : "--:--";
    // No work counts as complete, which also avoids dividing by zero; the min holds the figure at
    // 100 when more bytes come than were announced.
    int percent = work ? int(100.0 * double(std::min(done, work)) / double(work)) : 100;
    char head[16], bytes[48], rateText[24];
    std::snprintf(head, sizeof head, " %3d%%", percent);
    // Fixed widths, so that a bar keeps its length as the numbers change.
    std::snprintf(bytes, sizeof bytes, " %9s/%-9s", humanSize(done).c_str(), humanSize(work).c_str());
    std::snprintf(rateText, sizeof rateText, " %12s", (humanSize(uint64_t(rate)) + "/s").c_str());
    std::string bytesText = bytes;
    while (!bytesText.empty() && bytesText.back() == ' ') bytesText.pop_back();
    return {head + std::string(bytes) + rateText + " " + left + " left", head + bytesText + " " + left, head};
}

static const int kMinimumBar = 8;

// One line of at most width - 1 columns: the label, the bar, its text.
static std::string barLine(const std::string &label, uint64_t done, uint64_t work, const std::string &text,
                           int barWidth, int labelWidth) {
    int filled = work ? int(double(barWidth) * double(std::min(done, work)) / double(work)) : barWidth;
    std::string bar = std::string(size_t(filled), '#') + std::string(size_t(barWidth - filled), '.');
    return fitLabel(label, labelWidth) + " [" + bar + "]" + text;
}

// The label's and the bar's widths and the text form, alike for both lines so that they align.
struct Layout {
    int labelWidth, barWidth;
    size_t form;
};

static Layout layoutFor(int width, const std::vector<std::string> &a, const std::vector<std::string> &b) {
    int labelWidth = std::max(8, std::min(20, width / 5));
    for (size_t form = 0; form < a.size(); ++form) {
        int text = int(std::max(a[form].size(), b[form].size()));
        // The 1 keeps the last column free and the 3 are " [" and "]". At width 80 the label gets
        // 16, so a text of 48 leaves a bar of 12 and the fullest form is taken.
        int bar = width - 1 - labelWidth - 3 - text;
        if (bar >= kMinimumBar) return {labelWidth, std::min(bar, 40), form};
    }
    // No form leaves room for the minimum bar, so the shortest is used, whose text such as " 50%"
    // takes 5 columns, and the bar shrinks to as little as 1.
    return {labelWidth, std::max(1, width - 1 - labelWidth - 3 - 5), a.size() - 1};
}

std::string Progress::fileLine(int width) const {
    // Both lines' texts are built though one is shown, because the layout must fit the longer of
    // the two.
    std::vector<std::string> file = barTexts(fileDone_, fileWork_, fileStarted_);
    std::vector<std::string> total = barTexts(totalDone_, totalWork_, started_);
    Layout l = layoutFor(width, file, total);
    return barLine(label_, fileDone_, fileWork_, file[l.form], l.barWidth, l.labelWidth);
}

std::string Progress::totalLine(int width) const {
    std::vector<std::string> file = barTexts(fileDone_, fileWork_, fileStarted_);
    std::vector<std::string> total = barTexts(totalDone_, totalWork_, started_);
    Layout l = layoutFor(width, file, total);
    // The file in progress is the one after those done; the min keeps the count at "3/3" once the
    // last file has ended.
    std::string name = "total " + std::to_string(std::min(filesDone_ + 1, files_)) + "/" + std::to_string(files_);
    return barLine(name, totalDone_, totalWork_, total[l.form], l.barWidth, l.labelWidth);
}

void Progress::draw(bool force) {
    if (!terminal_) return;
    Clock::time_point now = Clock::now();
    // After clear drawn_ is false, so the next drawing is not held back by the interval.
    if (!force && drawn_ && now - lastDraw_ < kRedrawInterval) return;
    lastDraw_ = now;
    // The cursor rests on the second line between drawings, so a redraw first moves up one; the
    // erase codes remove what a longer earlier line left. Without controls only one line can be
    // rewritten, and it shows the total.
    if (controls_)
        print("%s\r%s\x1b[K\n%s\x1b[K", drawn_ ? "\x1b[1A" : "", fileLine(width_).c_str(), totalLine(width_).c_str());
    else
        print("\r%s", totalLine(width_).c_str());
    std::fflush(stdout);
    drawn_ = true;
}

void Progress::clear() {
    if (!drawn_) return;
    // Wipes the second line, then the first, and leaves the cursor at the start of the first for
    // whatever is printed next.
    if (controls_)
        print("\r\x1b[2K\x1b[1A\r\x1b[2K");
    else
        print("\r%*s\r", width_ - 1, "");
    std::fflush(stdout);
    drawn_ = false;
}

void Progress::finish(uint64_t copied, uint64_t skipped, uint64_t failed) {
    clear();
    double seconds = secondsSince(started_);
    std::string line = std::to_string(copied) + (copied == 1 ? " file" : " files") + " copied (" +
                       humanSize(bytesCopied_) + "), " + std::to_string(skipped) + " skipped, " +
                       std::to_string(failed) + " failed";
    if (terminal_) {
        // totalDone_ includes bytes read from files that failed later, so this rate can cover more
        // than the size shown as copied.
        double rate = seconds > 0 ? double(totalDone_) / seconds : 0.0;
        line += " in " + durationText(seconds) + " (" + humanSize(uint64_t(rate)) + "/s)";
    }
    print("%s\n", line.c_str());
}

}  // namespace qvcli
