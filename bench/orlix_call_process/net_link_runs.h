// net_bench's link cases (tests/support/netlab/link_cases.h) run N times each: per step the
// minimum, median and maximum over the runs of each figure, and the samples of the median run and
// of the worst (CSV and gnuplot SVG).
#pragma once

#include <string>

#include "tests/support/netlab/link_cases.h"

namespace net_bench {

// False when a run failed (its error on standard error).
bool runLinkCaseTimes(const testing_support::LinkCase& c, const testing_support::LinkCasePaths& paths, int runs);

}  // namespace net_bench
