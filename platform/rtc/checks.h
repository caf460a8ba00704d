// Fatal checks: a failed check prints "Check failed: <condition>" with any streamed detail to
// standard error and the log stream, then aborts the process.
#pragma once

#include <sstream>
#include <string>

namespace rtc {

class FatalMessage {
 public:
  FatalMessage(const char* file, int line, const char* condition);
  [[noreturn]] ~FatalMessage();
  std::ostream& stream() { return stream_; }

 private:
  const char* file_;
  int line_;
  std::ostringstream stream_;
};

class FatalMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

}  // namespace rtc

#define RTC_CHECK(condition)                       \
  (condition) ? static_cast<void>(0)               \
              : rtc::FatalMessageVoidify() &       \
                    rtc::FatalMessage(__FILE__, __LINE__, #condition).stream()

#define RTC_CHECK_OP(a, op, b) RTC_CHECK((a)op(b)) << "(" << (a) << " " #op " " << (b) << ") "
#define RTC_CHECK_EQ(a, b) RTC_CHECK_OP(a, ==, b)
#define RTC_CHECK_NE(a, b) RTC_CHECK_OP(a, !=, b)
#define RTC_CHECK_LT(a, b) RTC_CHECK_OP(a, <, b)
#define RTC_CHECK_LE(a, b) RTC_CHECK_OP(a, <=, b)
#define RTC_CHECK_GT(a, b) RTC_CHECK_OP(a, >, b)
#define RTC_CHECK_GE(a, b) RTC_CHECK_OP(a, >=, b)
#define RTC_NOTREACHED() RTC_CHECK(false) << "unreachable code "

#ifdef NDEBUG
#define RTC_DCHECK(condition) \
  while (false) RTC_CHECK(condition)
#else
#define RTC_DCHECK(condition) RTC_CHECK(condition)
#endif
#define RTC_DCHECK_EQ(a, b) RTC_DCHECK((a) == (b))
#define RTC_DCHECK_NE(a, b) RTC_DCHECK((a) != (b))
#define RTC_DCHECK_LT(a, b) RTC_DCHECK((a) < (b))
#define RTC_DCHECK_LE(a, b) RTC_DCHECK((a) <= (b))
#define RTC_DCHECK_GT(a, b) RTC_DCHECK((a) > (b))
#define RTC_DCHECK_GE(a, b) RTC_DCHECK((a) >= (b))
