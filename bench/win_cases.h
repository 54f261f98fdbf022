// The benchmark cases of the Windows harness: the module against the Win32 calls that do the same.
// The check functions compare, before any timing, what the module and the baseline read; they
// print what differs and answer false.
#pragma once

#include <vector>

#include "bench_data.h"
#include "win_harness.h"

namespace qvbench {

void addLocalCases(std::vector<Case> &cases, const DataSet &data);
bool checkLocal(const DataSet &data);

void addNvrCases(std::vector<Case> &cases, const DataSet &data);
bool checkNvr(const DataSet &data);

}  // namespace qvbench
