// Fetches one picture from an http or https address on a thread of its own and hands it back as a signal.
// A reply that does not decode into a picture (or whose picture is too large) is answered with a null
// picture, so the windows show what they show without one. A failed or refused load ends without a
// signal. Loaders still running when the application goes are stopped and waited for before it is
// destroyed.
#pragma once

#include <QPixmap>
#include <QThread>

#include <cstdint>
#include <string>

class AvatarLoader : public QThread {
  Q_OBJECT

 public:
  // A failed attempt is tried again after a pause that doubles each time, not at once: an
  // immediate retry would ask a failing server again and again for the whole deadline. Redirects
  // go only to http or https (at most 5), and a reply above maxReplyBytes is refused.
  struct Limits {
    // Test seam: a short retry deadline for the loader tests.
    int deadlineMs = 30000;        // retries stop once this has run out
    int firstRetryDelayMs = 500;   // doubled after every failed attempt
    int maxRetryDelayMs = 8000;
    // Test seam: a small reply limit for the loader tests.
    int64_t maxReplyBytes = 8 * 1024 * 1024;
  };

  AvatarLoader(QObject* parent, const std::string& url);
  AvatarLoader(QObject* parent, const std::string& url, int userId);
  ~AvatarLoader() override;

  // Test seam: the loader tests' short deadline and small reply limit.
  void setLimits(const Limits& limits) { _limits = limits; }
  // Only http and https addresses are fetched.
  static bool isAllowedUrl(const QUrl& url);

 signals:
  void returnPixmapAvatarForId(int userId, QPixmap pixmap);
  void returnPixmapAvatar(QPixmap pixmap);

 protected:
  void run() override;

 private:
  std::string _url;
  bool _withId = false;
  int _userId = 0;
  Limits _limits;
};
