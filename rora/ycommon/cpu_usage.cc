/*
 * Turns two successive readings of cumulative CPU times into percentages. sample() calls the
 * reader, subtracts the previous reading kept in the object and publishes the results in atomics.
 * A caller that finds another one sampling therefore returns the stored figures without waiting.
 */
#include "rora/ycommon/cpu_usage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "platform/rtc/time_utils.h"

namespace rora {

CpuUsage& CpuUsage::instance() {
  // Allocated once and never deleted, so it stays usable while static objects are destroyed at
  // exit.
  static CpuUsage* usage = new CpuUsage();
  return *usage;
}

CpuUsage::CpuUsage(TimesReader reader) : reader_(reader ? std::move(reader) : TimesReader(&readSystemTimes)) {}

bool CpuUsage::readSystemTimes(Times& times) {
  FILE* f = fopen("/proc/stat", "r");
  if (!f) return false;
  unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  int n = fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle, &iowait, &irq,
                 &softirq, &steal);
  fclose(f);
  // The first four fields are required; the later ones stay 0 when the line is shorter.
  if (n < 4) return false;
  const long ticks = sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return false;
  // With 100 ticks per second, one tick is 10000000 / 100 = 100000 units.
  const uint64_t per = 10000000ULL / static_cast<uint64_t>(ticks);  // 100 ns units per tick
  times.systemIdle = (idle + iowait) * per;
  times.systemKernel = (system + irq + softirq + steal) * per + times.systemIdle;
  times.systemUser = (user + nice) * per;

  rusage usage;
  if (getrusage(RUSAGE_SELF, &usage) != 0) return false;
  auto to100ns = [](const timeval& tv) {
    return static_cast<uint64_t>(tv.tv_sec) * 10000000ULL + static_cast<uint64_t>(tv.tv_usec) * 10ULL;
  };
  times.processKernel = to100ns(usage.ru_stime);
  times.processUser = to100ns(usage.ru_utime);
  return true;
}

CpuUsage::Sample CpuUsage::sample() {
  Sample result{processPercent_.load(), systemPercent_.load()};
  // The counter works as a try-lock: only the caller that raises it from 0 to 1 may touch
  // previous_ and lastSampleMs_. Both ways out must decrement it, or no later call would sample.
  if (busy_.increment() != 1) {
    busy_.decrement();
    return result;
  }
  const int64_t now = rtc::TimeMillis();
  Times current;
  // A failed read leaves the base and its time untouched, so the next call tries again.
  if ((lastSampleMs_ == 0 || now - lastSampleMs_ > 250) && reader_(current)) {
    if (lastSampleMs_ != 0) {
      const uint64_t total =
          (current.systemKernel - previous_.systemKernel) + (current.systemUser - previous_.systemUser);
      if (total != 0) {
        const uint64_t process =
            (current.processKernel - previous_.processKernel) + (current.processUser - previous_.processUser);
        const uint64_t idle = current.systemIdle - previous_.systemIdle;
        // Kernel time includes idle, so total covers all machine time: with total 400, idle 300
        // and process 50, process is 12 (12.5 cut) and system 25.
        processPercent_ = static_cast<int16_t>(static_cast<double>(process) * 100.0 / static_cast<double>(total));
        systemPercent_ =
            static_cast<int16_t>(static_cast<double>(total - idle) * 100.0 / static_cast<double>(total));
      }
    }
    previous_ = current;
    lastSampleMs_ = now;
    result = {processPercent_.load(), systemPercent_.load()};
  }
  busy_.decrement();
  return result;
}

}  // namespace rora
