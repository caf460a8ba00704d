// Constants and shared objects of the meeting process that several parts use: the list items'
// state tokens, the avatar palette, the folding of Vietnamese letters, the network-check
// delays, the lock of the row-widget registry's creation and the engine's file logger.
#pragma once

#include <QMutex>
#include <QString>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

#include "orlix_call_process/source/ui/control/avatar_palette.h"
#include "platform/rtc/ref_count.h"
#include "rora/common/file_logger.h"

namespace kestro_native {

constexpr const char* kStateDisable = "$Disable";
constexpr const char* kStateFocusing = "$Focusing";
constexpr const char* kStateSelection = "$Selection";
constexpr const char* kSendToEveryone = "everyone";
constexpr std::array<int64_t, 3> networkCheckDelays = {2000, 5000, 10000};

// The avatar placeholders' gradients (one table for both processes).
using ::AvatarGradient;
using ::avatarPalette;

// Replaces each Vietnamese letter with a diacritic (either case) by its plain lower-case base
// letter; every other character stays. The result has the input's length.
QString foldAccents(const QString& text);

// The engine's log sink. Readers take their own reference, so a replacement on another thread
// never frees a logger that is being written.
class ProcessFileLogger {
 public:
  static ProcessFileLogger& instance();

  rtc::scoped_refptr<rora::FileLogger> current();
  // The new logger takes the place of the old one, whose reference is released.
  void replace(rtc::scoped_refptr<rora::FileLogger> logger);
  // Dropped while the current logger has no file open.
  void write(const std::string& line);

 private:
  ProcessFileLogger();
  std::mutex mutex_;
  rtc::scoped_refptr<rora::FileLogger> logger_;
};

}  // namespace kestro_native
