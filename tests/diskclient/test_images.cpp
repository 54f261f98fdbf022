/*
 * Reads the text files written beside the test images and turns them into the records that tests
 * compare the disk-client with. Each lookup builds its path from DISKCLIENT_TEST_IMAGES; the
 * manifest, the layout and the data pieces are parsed on first use and then kept, so the
 * references handed out stay valid for the rest of the run. Disk images, structure offsets and
 * source bytes are read afresh on each call. The disk-client is pointed at images through an
 * environment variable, so a test sets that before the calls that depend on it.
 */
#include "test_images.h"

#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "test_support.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace dctest {

namespace {

// Empty lines are dropped, so the parsers below may take the first field of a line for granted.
std::vector<std::string> lines(const std::string &relative) {
    std::istringstream in(qvtest::readFile(imagePath(relative)));
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

// Opens a file by a UTF-8 path: through the wide API on Windows, where the narrow one cannot name
// every character.
std::FILE *openUtf8(const std::string &path) {
#if defined(_WIN32)
    // The length -1 makes the count include the terminating null, so the second call has room to
    // write it too.
    int n = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, &wide[0], n);
    return _wfopen(wide.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace

std::string imagesDir() { return qvtest::platformForm(DISKCLIENT_TEST_IMAGES); }

std::string imagePath(const std::string &relative) {
    return qvtest::platformForm(std::string(DISKCLIENT_TEST_IMAGES) + "/" + relative);
}

std::vector<uint8_t> loadImage(const std::string &name) {
    const std::string s = qvtest::readFile(imagePath("disks/" + name));
    return std::vector<uint8_t>(s.begin(), s.end());
}

const std::vector<TreeEntry> &manifest() {
    static const std::vector<TreeEntry> entries = [] {
        std::vector<TreeEntry> out;
        for (const std::string &line : lines("manifest.txt")) {
            std::istringstream f(line);
            TreeEntry e;
            std::string type, mode;
            std::getline(f, type, '\t');
            f >> e.size >> e.mtime >> mode;
            // Takes the single separator left after the mode, so that getline gives the rest of
            // the line as the path, spaces included.
            f.get();
            std::getline(f, e.path);
            e.type = type[0];
            // The mode is written in octal: "644" becomes 420, which is 0644.
            e.mode = static_cast<uint32_t>(std::stoul(mode, nullptr, 8));
            out.push_back(e);
        }
        return out;
    }();
    return entries;
}

const std::vector<VolumeLayout> &layout() {
    static const std::vector<VolumeLayout> volumes = [] {
        std::vector<VolumeLayout> out;
        for (const std::string &line : lines("layout.txt")) {
            std::istringstream f(line);
            VolumeLayout v;
            f >> v.disk >> v.table >> v.sectorSize >> v.number >> v.offset >> v.size >> v.fs;
            out.push_back(v);
        }
        return out;
    }();
    return volumes;
}

// The path ends at the first white space here, unlike in the manifest. Lines with the same path
// add up in the order of the file.
const std::map<std::string, std::vector<DataPiece>> &dataPieces() {
    static const std::map<std::string, std::vector<DataPiece>> pieces = [] {
        std::map<std::string, std::vector<DataPiece>> out;
        for (const std::string &line : lines("data.txt")) {
            std::istringstream f(line);
            std::string path;
            DataPiece p;
            f >> path >> p.offset >> p.length;
            out[path].push_back(p);
        }
        return out;
    }();
    return pieces;
}

// An unknown name throws, so a misspelled one cannot pass for offset 0.
uint64_t structureOffset(const std::string &name) {
    for (const std::string &line : lines("offsets.txt")) {
        std::istringstream f(line);
        std::string key;
        uint64_t offset;
        f >> key >> offset;
        if (key == name) return offset;
    }
    throw std::runtime_error("no offset " + name);
}

std::string readSource(const std::string &path, uint64_t offset, size_t length) {
    std::FILE *f = openUtf8(std::string(DISKCLIENT_TEST_IMAGES) + "/tree/" + path);
    if (!f) throw std::runtime_error("cannot open source " + path);
    std::string data(length, '\0');
#if defined(_WIN32)
    _fseeki64(f, static_cast<long long>(offset), SEEK_SET);
#else
    fseeko(f, static_cast<off_t>(offset), SEEK_SET);
#endif
    size_t got = length ? std::fread(&data[0], 1, length, f) : 0;
    std::fclose(f);
    // A read that runs past the end of the file gives a shorter string: 10 bytes asked for 4
    // before the end give 4.
    data.resize(got);
    return data;
}

// A Windows path holds a colon after its drive letter, so the list there needs another separator.
std::string diskListSeparator() {
#if defined(_WIN32)
    return ";";
#else
    return ":";
#endif
}

void setVariable(const char *name, const char *value) {
#if defined(_WIN32)
    SetEnvironmentVariableA(name, value);
#else
    if (value) setenv(name, value, 1);
    else unsetenv(name);
#endif
}

// Two paths "a.img" and "b.img" give "a.img:b.img" outside Windows. An empty list sets the
// variable to an empty value and does not remove it.
void configureDisks(const std::vector<std::string> &platformPaths) {
    std::string value;
    for (const std::string &p : platformPaths) value += (value.empty() ? "" : diskListSeparator()) + p;
    setVariable("QZDISKCLIENT_DISKS", value.c_str());
}

}  // namespace dctest
