// Runs the sqlcipher command-line shell on a database file with a script on standard input.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace testing_support {

struct ShellResult {
  int status = -1;
  std::string output;  // standard output and standard error
};

inline bool haveSqlcipherShell() { return system("command -v sqlcipher >/dev/null 2>&1") == 0; }

inline ShellResult runSqlcipher(const std::string& database, const std::string& script) {
  char tmpl[] = "/tmp/sqlcipher_script_XXXXXX";
  int fd = mkstemp(tmpl);
  ShellResult result;
  if (fd < 0) return result;
  close(fd);
  std::ofstream(tmpl) << script;
  std::string command = "sqlcipher -batch '" + database + "' < '" + tmpl + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) result.output.append(buffer, n);
    result.status = pclose(pipe);
  }
  unlink(tmpl);
  return result;
}

}  // namespace testing_support
