#include "orlix_call_process/source/ui/control/avatarloader.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include "orlix_call_process/source/ycall/common/ycalllog.h"

using rora_call::callLog;
using rora_call::kLogError;

namespace {

// The loaders that exist. A loader left running when its window went would otherwise go on
// while the application is destroyed, and make its picture without one (which aborts the
// process): the application stops them and waits for them first. Never freed, so that a loader
// freed late still finds it.
struct Loaders {
  std::mutex lock;
  std::set<AvatarLoader*> all;
  bool stopRegistered = false;
};
Loaders& loaders() {
  static Loaders* registry = new Loaders;
  return *registry;
}
constexpr int kStopWaitMs = 5000;  // for all the loaders together

void stopLoadersAtExit() {
  std::set<AvatarLoader*> running;
  {
    std::lock_guard<std::mutex> guard(loaders().lock);
    running = loaders().all;
    loaders().stopRegistered = false;  // a later application registers again
  }
  for (AvatarLoader* loader : running) loader->quit();
  // One bound for all of them: each is waited for what is left of it, so stuck loaders do not
  // add their waits up.
  const QDeadlineTimer deadline(kStopWaitMs);
  for (AvatarLoader* loader : running) {
    if (!loader->wait(deadline))
      callLog(kLogError, __FILE__, __LINE__, "avatar: a loader did not stop before the application went");
  }
}

void track(AvatarLoader* loader) {
  std::lock_guard<std::mutex> guard(loaders().lock);
  loaders().all.insert(loader);
  if (!loaders().stopRegistered) {
    qAddPostRoutine(stopLoadersAtExit);
    loaders().stopRegistered = true;
  }
}

}  // namespace

AvatarLoader::AvatarLoader(QObject* parent, const std::string& url) : QThread(parent), _url(url) { track(this); }

AvatarLoader::AvatarLoader(QObject* parent, const std::string& url, int userId)
    : QThread(parent), _url(url), _withId(true), _userId(userId) {
  track(this);
}

AvatarLoader::~AvatarLoader() {
  std::lock_guard<std::mutex> guard(loaders().lock);
  loaders().all.erase(this);
}

namespace {

// A reply that is no picture, logged a line a second at most with the count of those left out.
void logUndecodable() {
  using Clock = std::chrono::steady_clock;
  static std::mutex lock;
  static Clock::time_point last;
  static bool logged = false;
  static int skipped = 0;
  std::lock_guard<std::mutex> guard(lock);
  const Clock::time_point now = Clock::now();
  if (logged && now - last < std::chrono::seconds(1)) {
    ++skipped;
    return;
  }
  callLog(kLogError, __FILE__, __LINE__, "avatar: reply is not a picture, dropped (%d more not logged)", skipped);
  logged = true;
  last = now;
  skipped = 0;
}

// A picture larger than this on a side is refused before it is decoded: a small file may claim
// any size in its header, and decoding it would allocate width x height pixels (4096 x 4096 at
// four bytes a pixel is 64 MiB, the most one avatar may take).
constexpr int kMaxSide = 4096;

// Decodes `bytes` once the header's size is within kMaxSide; a null picture when it is not, or
// when the size cannot be read first (both logged here, `refusedSize` set), or when it does not decode.
QPixmap decodeBounded(const QByteArray& bytes, bool* refusedSize) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (!reader.canRead()) return QPixmap();
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide) {
    YCALL_LOG_ERROR_LIMITED("avatar: picture of %dx%d refused, above %d on a side or of unknown size", size.width(),
                            size.height(), kMaxSide);
    *refusedSize = true;
    return QPixmap();
  }
  QImage image = reader.read();
  if (image.isNull()) return QPixmap();
  return QPixmap::fromImage(std::move(image));
}

}  // namespace

bool AvatarLoader::isAllowedUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

void AvatarLoader::run() {
  if (_url.empty()) return;
  const QUrl url(QString::fromLatin1(_url.c_str()), QUrl::TolerantMode);
  if (!isAllowedUrl(url)) {
    callLog(kLogError, __FILE__, __LINE__, "avatar: refused address with scheme \"%s\"",
            url.scheme().toLatin1().constData());
    return;
  }

  QNetworkAccessManager manager;
  QNetworkRequest request(url);
  // Redirects are followed only to http or https addresses.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  QElapsedTimer deadline;
  deadline.start();
  QTimer retryTimer;
  retryTimer.setSingleShot(true);
  int retryDelayMs = std::max(1, _limits.firstRetryDelayMs);

  auto send = [&]() {
    QNetworkReply* reply = manager.get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
      if (isAllowedUrl(target)) {
        emit reply->redirectAllowed();
        return;
      }
      callLog(kLogError, __FILE__, __LINE__, "avatar: refused redirect to scheme \"%s\"",
              target.scheme().toLatin1().constData());
      reply->setProperty("avatarRefused", true);
      reply->abort();
    });
    const int64_t maxBytes = _limits.maxReplyBytes;
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply,
                     [reply, maxBytes](qint64 received, qint64 total) {
                       if (reply->property("avatarRefused").toBool()) return;
                       if (received <= maxBytes && total <= maxBytes) return;
                       callLog(kLogError, __FILE__, __LINE__, "avatar: reply larger than %lld bytes refused",
                               static_cast<long long>(maxBytes));
                       reply->setProperty("avatarRefused", true);
                       reply->abort();
                     });
  };

  QObject::connect(&manager, &QNetworkAccessManager::finished, &manager, [&](QNetworkReply* reply) {
    reply->deleteLater();
    // A refused redirect or an oversized reply is final: no retry.
    if (reply->property("avatarRefused").toBool()) {
      quit();
      return;
    }
    if (reply->error() != QNetworkReply::NoError) {
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      if (status >= 300 && status < 400) {
        callLog(kLogError, __FILE__, __LINE__, "avatar: refused redirect (error %d)", static_cast<int>(reply->error()));
        quit();
        return;
      }
      const int64_t left = _limits.deadlineMs - deadline.elapsed();
      if (left <= 0) {
        callLog(kLogError, __FILE__, __LINE__, "avatar: giving up after error %d", static_cast<int>(reply->error()));
        quit();
        return;
      }
      retryTimer.start(static_cast<int>(std::min<int64_t>(retryDelayMs, left)));
      retryDelayMs = std::min(retryDelayMs * 2, std::max(1, _limits.maxRetryDelayMs));
      return;
    }
    // Made on this thread: the platforms the program runs on (xcb, offscreen) back pixmaps with the
    // raster engine, where a pixmap may be made outside the GUI thread.
    bool refusedSize = false;
    const QPixmap picture = decodeBounded(reply->readAll(), &refusedSize);
    // An error page, an unknown format or too large a picture still answers, with a null
    // picture: the window then lets go of the picture it showed for this person before.
    if (picture.isNull() && !refusedSize) logUndecodable();
    if (_withId)
      emit returnPixmapAvatarForId(_userId, picture);
    else
      emit returnPixmapAvatar(picture);
    quit();
  });

  QObject::connect(&retryTimer, &QTimer::timeout, &manager, [&]() { send(); });
  send();
  exec();
}
