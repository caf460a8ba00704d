#include "platform/os/heap_release.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

namespace {

long residentKb() {
  std::ifstream in("/proc/self/statm");
  long size = 0, resident = 0;
  in >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A thread's arena left fragmented: most small blocks freed, every 64th kept, so no free run
// reaches the arena's top and the allocator keeps the pages on its own.
TEST(HeapRelease, FreedPagesOfAThreadArenaGoBackToTheSystem) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator keeps its own pages";
#endif
  std::vector<void*> kept;
  std::thread worker([&kept] {
    std::vector<void*> blocks;
    for (int i = 0; i < 60000; ++i) {
      void* p = std::malloc(1000);
      static_cast<volatile char*>(p)[0] = 1;
      for (int j = 0; j < 1000; j += 256) static_cast<volatile char*>(p)[j] = char(j);
      blocks.push_back(p);
    }
    for (size_t i = 0; i < blocks.size(); ++i) {
      if (i % 64 == 0)
        kept.push_back(blocks[i]);
      else
        std::free(blocks[i]);
    }
  });
  worker.join();
  const long before = residentKb();
  EXPECT_TRUE(os::releaseFreeHeap());
  const long after = residentKb();
  EXPECT_LT(after, before - 20 * 1024) << "resident " << before << " kB before, " << after << " kB after";
  for (void* p : kept) std::free(p);
}

}  // namespace
