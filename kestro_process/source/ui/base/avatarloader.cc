#include "kestro_process/source/ui/base/avatarloader.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "kestro_process/source/kestro_common/klog.h"

namespace kestro_native {

namespace {

// A picture larger than this on a side is refused before it is decoded: a small file may claim
// any size in its header, and decoding it would allocate width x height pixels (4096 x 4096 at
// four bytes a pixel is 64 MiB, the most one avatar may take).
constexpr int kMaxSide = 4096;

// The decoded picture, or a null one when the bytes are no picture, or the header's size is
// above kMaxSide or cannot be read first (logged).
QPixmap decodeBounded(const QByteArray& bytes) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  if (!reader.canRead()) return QPixmap();
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxSide || size.height() > kMaxSide) {
    KLOG_ERROR_LIMITED("AvatarLoader: picture of %dx%d refused, above %d on a side or of unknown size", size.width(),
                       size.height(), kMaxSide);
    return QPixmap();
  }
  QImage image = reader.read();
  if (image.isNull()) return QPixmap();
  return QPixmap::fromImage(std::move(image));
}

}  // namespace

AvatarLoader::AvatarLoader(QObject*, const std::string& url) : QObject(nullptr), url_(url) {}

AvatarLoader::AvatarLoader(QObject*, const std::string& url, int id)
    : QObject(nullptr), url_(url), forId_(true), id_(id) {}

AvatarLoader::~AvatarLoader() { delete manager_; }

bool AvatarLoader::isAllowedUrl(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

void AvatarLoader::failLater() {
  QTimer::singleShot(0, this, [this] {
    emit returnPixmapError();
    emit finished();
  });
}

void AvatarLoader::start() {
  if (manager_) return;
  if (url_.empty()) {
    KLOG_ERROR_LIMITED("AvatarLoader: empty url");
    failLater();
    return;
  }
  const QUrl url(QString::fromLatin1(url_.c_str()), QUrl::TolerantMode);
  if (!isAllowedUrl(url)) {
    KLOG_ERROR_LIMITED("AvatarLoader: refused url with scheme \"%s\"", url.scheme().toLatin1().constData());
    failLater();
    return;
  }
  manager_ = new QNetworkAccessManager();
  QNetworkRequest request(url);
  request.setTransferTimeout(limits_.timeoutMs);
  // Redirects only to http or https addresses.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  QNetworkReply* reply = manager_->get(request);
  connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
    if (isAllowedUrl(target)) {
      emit reply->redirectAllowed();
      return;
    }
    KLOG_ERROR_LIMITED("AvatarLoader: refused redirect to scheme \"%s\"", target.scheme().toLatin1().constData());
    reply->abort();
  });
  const qint64 maxBytes = limits_.maxBytes;
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
    if (received <= maxBytes && total <= maxBytes) return;
    KLOG_ERROR_LIMITED("AvatarLoader: reply larger than %lld bytes refused", static_cast<long long>(maxBytes));
    reply->setProperty("avatarTooLarge", true);
    reply->abort();
  });
  connect(manager_, &QNetworkAccessManager::finished, this, &AvatarLoader::onReply, Qt::DirectConnection);
}

void AvatarLoader::onReply(QNetworkReply* reply) {
  reply->deleteLater();
  const bool tooLarge = reply->property("avatarTooLarge").toBool();  // logged when refused
  if (reply->error() != QNetworkReply::NoError || tooLarge) {
    // A framed, rate-limited log line rather than a bare print: the chat client reads this
    // process's output as framed log lines, which a stray print would break.
    if (!tooLarge) KLOG_ERROR_LIMITED("AvatarLoader-Network-error:%d", static_cast<int>(reply->error()));
    emit returnPixmapError();
    emit finished();
    return;
  }
  const QString requested = QString::fromUtf8(url_.c_str());
  if (reply->url().toString() != requested) {
    // After a redirect the answer comes from another address, which the loader does not take.
    KLOG_ERROR_LIMITED("AvatarLoader: answer from another address refused");
    emit returnPixmapError();
    emit finished();
    return;
  }
  const QByteArray body = reply->read(limits_.maxBytes + 1);
  if (body.size() > limits_.maxBytes) {
    KLOG_ERROR_LIMITED("AvatarLoader: reply larger than %lld bytes refused", static_cast<long long>(limits_.maxBytes));
    emit returnPixmapError();
    emit finished();
    return;
  }
  const QPixmap picture = decodeBounded(body);  // null, as for no picture, when refused
  if (forId_)
    emit returnPixmapAvatarForId(id_, picture, requested);
  else
    emit returnPixmapAvatar(picture);
  emit finished();
}

}  // namespace kestro_native
