/*
 * Compares the module's listing of each case folder with a raw walk of the image and with the
 * expected count, then tries to open the two deep files. Listing mismatches are collected so that
 * each folder gets reported, while the first file that does not open ends the check.
 */
#include "nvr_checks.h"

#include <exception>
#include <iostream>

#include "module_calls.h"
#include "nvr_cases.h"
#include "raw_listing.h"

namespace qvbench {

bool foldersAgree(const DataSet &data) {
    bool ok = true;
    for (const nvr::ListingCase &c : nvr::kListingCases) {
        const ImageFolder &folder = data.*c.folder;
        NvrFindEntry entry;
        // walked and files start at 0 and stay so if RawListing throws, so the comparison below
        // fails for a folder that should have entries.
        std::size_t listed = listThroughModule(nvrPath(folder.inside) + "/*", &entry), walked = 0, files = 0;
        try {
            RawListing walk(data, folder);
            walked = walk.list();
            files = walk.files();
        } catch (const std::exception &e) {
            std::cerr << e.what() << '\n';
        }
        // The files' inodes found where the layout says the inode tables are.
        if (listed != folder.count || walked != folder.count || files != folder.count) {
            std::cerr << folder.inside << ": the module lists " << listed << " entries, the raw walk " << walked
                      << " (" << files << " of them files by their inodes), there are " << folder.count << '\n';
            ok = false;
        }
    }
    for (const std::string &inside : {data.deepFile, data.fewFile}) {
        IOHandle *deep = openThroughModule(nvrPath(inside), QUELVAR_NVR_AV);
        if (!deep) {
            std::cerr << "the module cannot open " << inside << '\n';
            return false;
        }
        // Only the open is tested here; nothing is read.
        Quelvar_CloseHandle(deep);
    }
    return ok;
}

}  // namespace qvbench
