// The NVR cases that the native and the Windows benchmark programs both run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bench_data.h"

namespace qvbench::nvr {

inline constexpr std::uint32_t kChunkSizes[] = {65536, 1 << 20};
inline constexpr const char *kChunkNames[] = {"64k", "1m"};
inline constexpr int kThreadCounts[] = {1, 2, 4, 8};
inline constexpr std::uint32_t kThreadChunk = 65536;
// Small reads, where the cost of each call shows.
inline constexpr const char *kSmallThreadsName = "nvr_threads_4k";
inline constexpr int kSmallThreadCounts[] = {1, 4};
inline constexpr std::uint32_t kSmallChunk = 4096;

// A whole listing of a folder through the module, against a raw walk of the image (raw_listing.h).
struct ListingCase {
    const char *name;
    ImageFolder DataSet::*folder;
};
inline constexpr ListingCase kListingCases[] = {{"nvr_list_raw", &DataSet::many}, {"nvr_list_huge", &DataSet::huge}};

// Open, read one byte, close: the file seven names deep in the large folder, through the module
// and on the local copy, and through the module in a folder of ten at the same depth (an open
// that does not grow with its folder costs the same in both).
inline constexpr const char *kOpenDeepName = "nvr_open_deep";
inline constexpr const char *kOpenFewName = "nvr_open_deep/few";

}  // namespace qvbench::nvr
