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

private:
    explicit RemoteSearch(EntryChain &&entries) : entries_(std::move(entries)) {}
    EntryChain entries_;
};

}  // namespace qzdc
