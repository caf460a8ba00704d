/*
 * Shows a round picture for a url, or initials on a coloured disc while there is none.
 * loadAvatar() looks for the url's cache file and otherwise starts a download, whose result is
 * saved to that file; the next paint decodes it, crops it and keeps the scaled result in memory. A
 * pixmap given to setPixmap() skips the cache. avatarUrl is the picture wanted, requestedUrl the
 * one being fetched, and requestId tells the latest download's answer from an earlier one's.
 */
#include "kestro_process/source/ui/kit/yavatar.h"

#include "kestro_process/source/ui/base/avatarloader.h"

#include "orlix_call_process/source/ui/control/avatar_placeholder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>

#include <atomic>

namespace kestro_native {

namespace {
// Shared by all avatars, so an id is not reused by another widget's download.
std::atomic<int> nextRequestId{0};
}

// The digest covers the whole url, so equal file names under different paths get separate files. A
// url ending in "/face.png" gives the digest plus ".png"; with "/face.png?s=64" the candidate
// "png?s=64" fails the pattern and ".jpg" stays.
QString avatarCacheFileName(const QString& url) {
  const QString digest =
      QString::fromLatin1(QCryptographicHash::hash(url.toLocal8Bit(), QCryptographicHash::Md5).toHex());
  const QString segment = url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
  const int dot = segment.lastIndexOf(QLatin1Char('.'));
  QString extension = QStringLiteral(".jpg");
  if (dot >= 0) {
    static const QRegularExpression kSafe(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
    const QString candidate = segment.mid(dot + 1);
    if (kSafe.match(candidate).hasMatch()) extension = QLatin1Char('.') + candidate;
  }
  return digest + extension;
}

YAvatar::YAvatar(QWidget* parent) : QLabel(parent) {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  QDir().mkpath(base + "/Kestro");
  avatarFolder = base + "/Kestro/downloads/avatars";
}

YAvatar::~YAvatar() {
  if (loader) {
    // Disconnected before the delete, so that nothing the loader emits while it goes reaches a
    // half-destroyed avatar.
    loader->disconnect(this);
    disconnect(loader, nullptr, this, nullptr);
    delete loader.data();
  }
}

QString YAvatar::cachePath(const QString& url) const { return avatarFolder + "/" + avatarCacheFileName(url); }

QString YAvatar::initials() const { return avatarInitials(displayName); }

void YAvatar::setAvatarSize(int n) {
  setFixedSize(n, n);
  repaint();
}

QPixmap YAvatar::makeCircular(const QPixmap& source) {
  const int side = qMin(source.width(), source.height());
  if (side <= 0) return QPixmap();
  QPixmap out(side, side);
  out.fill(Qt::transparent);
  QPainter painter(&out);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  clip.addEllipse(0, 0, side, side);
  painter.setClipPath(clip);
  // Copies the centred square: a 200 x 100 source has side 100 and is read from x = 50, y = 0.
  painter.drawPixmap(0, 0, source, qMax(0, (source.width() - side) / 2), qMax(0, (source.height() - side) / 2), side,
                     side);
  return out;
}

void YAvatar::setPixmap(const QPixmap& pixmap) {
  const QPixmap round = makeCircular(pixmap);
  // Scaled to the widget's size at this moment; after a later resize paintEvent() stretches it to
  // fit.
  picture = round.isNull() ? round : round.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  update();
}

void YAvatar::receivePixmapAvatar(QPixmap pixmap) { setPixmap(pixmap); }

void YAvatar::setAvatarUrl(const QString& url, bool load) {
  if (url == avatarUrl) return;
  // Must come before the assignment, since it empties avatarUrl too.
  clearAvatar();
  avatarUrl = url;
  if (load) loadAvatar();
}

void YAvatar::setInitials(const QString& name, const QString& key) {
  displayName = name;
  colorKey = key;
  repaint();
}

void YAvatar::clearAvatar() {
  avatarUrl.clear();
  if (!picture.isNull()) {
    picture = QPixmap();
    update();
  }
}

void YAvatar::showFromDisk() {
  // Only marks the file as ready. It is decoded in paintEvent(), so an avatar that is not visible
  // reads nothing yet.
  pictureOnDisk = true;
  QLabel::clear();
  if (!visibleRegion().isEmpty()) repaint();
}

void YAvatar::loadAvatar() {
  if (!avatarUrl.isEmpty()) {
    QFileInfo cached(cachePath(avatarUrl));
    if (cached.exists() && cached.size() > 0) {
      showFromDisk();
      return;
    }
    // An empty file is what a failed save left behind: fetch the picture again.
    if (cached.exists()) QFile::remove(cached.filePath());
  }
  // A url already being fetched is not asked for again, so repeated calls during a download start
  // just one.
  if (avatarUrl.isEmpty() || avatarUrl == requestedUrl) return;
  if (!AvatarLoader::isAllowedUrl(QUrl(avatarUrl))) {
    qWarning("avatar: refused a url that is not http or https");
    return;
  }
  requestId = nextRequestId++;
  requestedUrl = avatarUrl;
  startDownload(avatarUrl, requestId);
}

void YAvatar::startDownload(const QString& url, int id) {
  auto* fetch = new AvatarLoader(nullptr, url.toStdString(), id);
  loader = fetch;
  connect(fetch, &AvatarLoader::returnPixmapAvatarForId, this,
          qOverload<int, QPixmap, QString>(&YAvatar::receivePixmapAvatar));
  // Only the failure of the download in flight forgets the url: an earlier one's is stale.
  connect(fetch, &AvatarLoader::returnPixmapError, this, [this, id] {
    if (id == requestId) receivePixmapError();
  });
  connect(fetch, &AvatarLoader::finished, this, [this, fetch] {
    // A newer download may have taken over the pointer, which must then stay.
    if (loader == fetch) loader = nullptr;
  });
  // The loader has no parent, so this frees it when it is done, even after a newer one has
  // replaced it.
  connect(fetch, &AvatarLoader::finished, fetch, &QObject::deleteLater);
  fetch->start();
}

// A late answer is still saved under its own url but not shown: if request 4 for one url arrives
// after request 5 for another was started, its file is written and the display waits for 5.
void YAvatar::receivePixmapAvatar(int id, QPixmap pixmap, QString url) {
  if (pixmap.isNull()) {
    if (id == requestId && url == avatarUrl) receivePixmapError();
    return;
  }
  requestedUrl.clear();
  // A file left empty or cut short would be taken for the picture from then on.
  QFile file(cachePath(url));
  // Saved as JPEG whatever the cache name's extension; the load in paintEvent() names no format,
  // so Qt detects it. The flush belongs to the test because a write error may surface only there.
  const bool saved = file.open(QIODevice::WriteOnly) && pixmap.save(&file, "JPG") && file.flush();
  file.close();
  if (!saved) {
    file.remove();
    return;
  }
  if (id == requestId && url == avatarUrl) showFromDisk();
}

void YAvatar::receivePixmapError() {
  avatarUrl.clear();
  picture = QPixmap();
  update();
  repaint();
}

void YAvatar::paintPlaceholder(QPainter& painter) {
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addEllipse(rect());
  const auto colours = avatarColours(colorKey);
  QLinearGradient gradient(rect().topRight(), rect().bottomLeft());
  gradient.setColorAt(0, colours.first);
  gradient.setColorAt(1, colours.second);
  painter.fillPath(path, gradient);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  // Two fifths of the height in whole steps: 48 gives 9 * 2 = 18 pixels. Below a height of 5 the
  // result would be 0, which Qt does not accept as a font size, hence the minimum of 1.
  font.setPixelSize(qMax(1, (height() / 5) * 2));
  painter.setFont(font);
  painter.drawText(rect(), Qt::AlignCenter, avatarInitials(displayName));
}

void YAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (pictureOnDisk || !picture.isNull()) {
    // The first paint after showFromDisk() fills the picture from the file; later paints find it
    // in memory and leave the disk alone.
    if (picture.isNull()) {
      QPixmap fromDisk;
      if (avatarUrl.isEmpty() || !fromDisk.load(cachePath(avatarUrl))) {
        // A cache file that does not decode is not read again at every paint, nor kept in place of
        // the picture: the next avatar given this url downloads it again.
        if (!avatarUrl.isEmpty()) QFile::remove(cachePath(avatarUrl));
        pictureOnDisk = false;
        paintPlaceholder(painter);
        return;
      }
      const QPixmap round = makeCircular(fromDisk);
      picture = round.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(rect(), picture);
    return;
  }
  paintPlaceholder(painter);
}

}  // namespace kestro_native
