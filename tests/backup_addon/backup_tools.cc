#include "tests/backup_addon/backup_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace dbbridge_test {

std::string runTool(const std::vector<std::string>& argv, const std::string& input) {
  TempDir io;
  const std::string in = io.file("in"), out = io.file("out");
  writeFile(in, input);
  pid_t pid = fork();
  if (pid == 0) {
    int i = open(in.c_str(), O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (i < 0 || o < 0) _exit(126);
    dup2(i, 0);
    dup2(o, 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << argv[0] << " failed";
  return readFile(out);
}

std::string xzCompress(const std::string& data) { return runTool({"xz", "-c", "-6"}, data); }

std::string lzmaAloneCompress(const std::string& data) {
  return runTool({"xz", "--format=lzma", "-c"}, data);
}

uint32_t xxh32(const std::string& data) {
  std::string out = runTool({"xxhsum", "-H0"}, data);
  return static_cast<uint32_t>(std::stoul(out.substr(0, 8), nullptr, 16));
}

std::string md5HexOf(const std::string& data) {
  // Most calls digest the same few texts (password, digest text): openssl runs once for each.
  static std::mutex mutex;
  static std::map<std::string, std::string> known;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = known.find(data);
  if (it != known.end()) return it->second;
  std::string out = runTool({"openssl", "dgst", "-md5", "-r"}, data);
  return known[data] = out.substr(0, 32);
}

std::string encrypt(const std::string& cipher, const std::string& key, const std::string& iv,
                    const std::string& data) {
  return runTool({"openssl", "enc", "-" + cipher, "-nopad", "-K", hex(key), "-iv", hex(iv)}, data);
}

std::string be32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  return s;
}

std::string hex(const std::string& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : bytes) {
    s += kHex[c >> 4];
    s += kHex[c & 15];
  }
  return s;
}

std::string sampleBytes(size_t count, uint32_t seed) {
  std::string s(count, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    // Runs of text-like bytes with some noise: compresses, but not to nothing.
    s[i] = (i / 97) % 3 == 0 ? static_cast<char>(x >> 24) : static_cast<char>('a' + (i * 7 + seed) % 26);
  }
  return s;
}

void writeFile(const std::string& path, const std::string& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

bool fileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listFolder(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TempDir::TempDir() {
  char pattern[] = "dbbridge-test-XXXXXX";
  char* made = mkdtemp(pattern);
  EXPECT_NE(made, nullptr);
  char* full = realpath(pattern, nullptr);
  path_ = full != nullptr ? full : pattern;
  free(full);
}

TempDir::~TempDir() {
  if (path_.empty()) return;
  std::string cmd = "rm -rf '" + path_ + "'";
  if (system(cmd.c_str()) != 0) fprintf(stderr, "could not remove %s\n", path_.c_str());
}

}  // namespace dbbridge_test
