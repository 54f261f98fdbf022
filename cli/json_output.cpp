/*
 * Builds JSON text by joining strings, with no tree of values in between. entryJson writes one
 * object with its fields in a fixed order and passes its strings through jsonString, which adds
 * the quotes and escapes. Neither keeps state, and commas between objects are left to the caller.
 */
#include "json_output.h"

#include <cstdio>

#include "paths.h"

namespace qvcli {

std::string jsonString(const std::string &text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string entryJson(const std::string &path, const Entry &e) {
    std::string json = "{\"name\":" + jsonString(e.name) + ",\"path\":" + jsonString(path) +
                       ",\"kind\":" + jsonString(kindName(e.kind)) + ",\"size\":" + std::to_string(e.size) +
                       ",\"modified\":" + (e.hasTime ? std::to_string(e.modified) : "null") + ",\"mode\":";
    // JSON has no octal numbers, so the mode is written in decimal: 0644 comes out as 420.
    json += isNvrPath(path) && e.hasTime ? std::to_string(e.permissions & 07777) : "null";
    return json + "}";
}

}  // namespace qvcli
