// The decrypted content of a second-format backup as `readArchive` reads it: the length, the
// checksum, the list of carried files and the XZ stream, written into a scratch folder that is
// emptied after every input. Every outcome is a return code; anything escaping is a finding.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "backup_addon/src/backup_v2.h"

namespace {

std::string g_scratch;

void removeScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
}

const std::string& scratchFolder() {
  if (g_scratch.empty()) {
    char pattern[] = "/tmp/backup_archive_fuzz_XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    g_scratch = std::string(pattern) + "/";
    atexit(removeScratch);
  }
  return g_scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("backup_archive_fuzz", 0);
  if (fd < 0) return 0;
  size_t written = 0;
  while (written < size) {
    ssize_t n = write(fd, data + written, size - written);
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  lseek(fd, 0, SEEK_SET);
  std::string failure;
  dbbridge::readArchive(fd, scratchFolder(), failure);
  close(fd);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(scratchFolder(), ignored))
    std::filesystem::remove_all(entry.path(), ignored);
  return 0;
}
