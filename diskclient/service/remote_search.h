// A directory search: every entry that the remote path names, made at once into a chain of
// NvrFindEntry records that stays in place, unchanged, until the search is closed (the host walks
// the chain by its links without calling the library).
//
//   "/" and "/*"                the disks hd0, hd1, ...
//   "/hdN", "/hdN/", "/hdN/p*"  the volumes of that disk
//   "/hdN/pM/dir", ".../dir/", ".../dir/*.log"  the entries of that directory ("." and ".." left out)
//   "/hdN/pM/dir/file"          that one entry
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "qzhdc.h"
#include "service/entry_chain.h"
#include "service/handle_table.h"

namespace qzdc {

class RemoteSearch {
public:
    static const HandleKind kKind = HandleKind::Search;
    // Null (with the reason) when the path cannot be listed or nothing matches.
    static std::shared_ptr<RemoteSearch> open(const char *remotePath);

    const NvrFindEntry &first() const { return entries_.first(); }
    // Why entries were left out (a damaged directory block or inode), "" when none were.
    const std::string &leftOut() const { return leftOut_; }

private:
    RemoteSearch(EntryChain &&entries, std::string leftOut) : entries_(std::move(entries)), leftOut_(std::move(leftOut)) {}
    EntryChain entries_;
    std::string leftOut_;
};

}  // namespace qzdc
