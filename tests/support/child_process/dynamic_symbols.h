// The dynamic symbol table of a program as `nm` reads it, for the export checks.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <regex>
#include <set>
#include <string>

#include "tests/support/child_process/child_process.h"

namespace testing_support {

// The demangled names of the defined dynamic symbols of `program`, read with the `nm` at `nmProgram`.
inline std::set<std::string> dynamicSymbols(const std::string& nmProgram, const std::string& program) {
  ChildProcess nm;
  ChildProcess::Options options;
  options.args = {nmProgram, "-D", "-C", "--defined-only", "--format=posix", program};
  EXPECT_TRUE(nm.start(options)) << nm.error();
  std::set<std::string> symbols;
  // "name type value [size]": the demangled name holds blanks, the other fields do not.
  const std::regex line_format(R"(^(.*) ([A-Za-z]) ([0-9a-f]+)( [0-9a-f]+)? *$)");
  while (auto line = nm.readLine(60000)) {
    std::smatch fields;
    if (std::regex_match(*line, fields, line_format)) symbols.insert(fields[1]);
  }
  const auto status = nm.wait(60000);
  EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  return symbols;
}

}  // namespace testing_support
