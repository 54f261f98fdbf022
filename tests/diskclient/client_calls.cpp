/*
 * Wraps the client's handle calls for the tests: listing and reading open a handle from a path and
 * close it before returning, while seekTo moves a handle that its caller keeps.
 */
#include "client_calls.h"

#include <algorithm>
#include <cstring>

namespace dctest {

bool listPath(const std::string &remotePath, std::vector<Listed> &out) {
    out.clear();
    uint32_t search = QZHDC_OpenFindFileByRName(remotePath.c_str());
    if (search == 0) return false;
    NvrFindEntry first;
    bool ok = QZHDC_GetFindFile(search, &first) == 0;
    if (ok) {
        for (const NvrFindEntry *e = &first; e; e = e->link) {
            Listed l;
            // Copied out because the chain is only sure to stay in place until the search closes
            // below.
            std::memcpy(&l.info, e->data, sizeof l.info);
            out.push_back(l);
        }
    }
    QZHDC_CloseHandle(search);
    return ok;
}

std::vector<std::string> namesOf(const std::string &remotePath) {
    std::vector<Listed> listed;
    std::vector<std::string> names;
    // A failed listing gives an empty result, just as no matches would.
    if (listPath(remotePath, listed))
        for (const Listed &l : listed) names.push_back(l.name());
    std::sort(names.begin(), names.end());
    return names;
}

bool readFile(const std::string &remotePath, std::string &content, uint32_t chunk) {
    content.clear();
    uint32_t file = QZHDC_OpenFileByRName(remotePath.c_str());
    if (file == 0) return false;
    std::string buffer(chunk, '\0');
    bool ok = true;
    for (;;) {
        int32_t got = QZHDC_ReadFile(file, &buffer[0], chunk);
        // Content keeps the pieces read before the failure.
        if (got < 0) ok = false;
        if (got <= 0) break;
        content.append(buffer, 0, static_cast<size_t>(got));
    }
    QZHDC_CloseHandle(file);
    return ok;
}

bool seekTo(uint32_t file, uint64_t position) {
    if (QZHDC_SeekFile(file, 0, 0) != 0) return false;
    // 1 GiB fits the signed offset of origin 1; reaching 5 GiB takes five moves.
    const uint64_t step = 0x40000000u;
    for (uint64_t at = 0; at < position;) {
        uint64_t move = std::min(step, position - at);
        // At position 0xFFFFFFFF the answer equals the refusal value, so the final position check
        // decides.
        if (QZHDC_SeekFile(file, static_cast<uint32_t>(move), 1) == 0xFFFFFFFFu && at + move != 0xFFFFFFFFu)
            return false;
        at += move;
    }
    return static_cast<uint64_t>(QZHDC_GetFileCurrentPosition(file)) == position;
}

}  // namespace dctest
