// Test helpers: independent command-line tools (xz, openssl, xxhsum) that build backup files, and
// small file utilities.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace dbbridge_test {

// Runs a program with `input` on its standard input and returns its standard output; a failed run
// is a test failure.
std::string runTool(const std::vector<std::string>& argv, const std::string& input);

std::string xzCompress(const std::string& data);
std::string lzmaAloneCompress(const std::string& data);  // unknown size, end mark
uint32_t xxh32(const std::string& data);                 // xxhsum -H0, seed 0
std::string md5HexOf(const std::string& data);           // openssl dgst -md5
// openssl enc without padding; key and iv as raw bytes.
std::string encrypt(const std::string& cipher, const std::string& key, const std::string& iv,
                    const std::string& data);

std::string be32(uint32_t value);
std::string hex(const std::string& bytes);
// Deterministic sample bytes, partly compressible.
std::string sampleBytes(size_t count, uint32_t seed);

using testing_support::readFile;
void writeFile(const std::string& path, const std::string& data);
bool fileExists(const std::string& path);
std::vector<std::string> listFolder(const std::string& path);

// A fresh folder under the test's working folder, removed with its content afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace dbbridge_test
