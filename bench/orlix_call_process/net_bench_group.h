// The group call form of net_bench (net_bench --group).
#pragma once

#include <string>

namespace net_bench {

// Parses the arguments after "--group" and runs the group slow-link case; the exit code.
int runGroupBench(int argc, char** argv, const std::string& program, const std::string& server,
                  const std::string& y4m);

}  // namespace net_bench
