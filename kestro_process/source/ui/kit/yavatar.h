// The round user picture of rows and notices: a picture given directly, the cached picture of its
// url, or initials on a two-colour disc chosen by a key text. A missing picture is downloaded once
// (http and https only) and stored in the avatar cache.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QString>

namespace kestro_native {

// The cache file name of a url: the MD5 of its bytes in hex, then the extension of its last path
// segment when that is 1 to 5 letters or digits, else ".jpg".
QString avatarCacheFileName(const QString& url);

class YAvatar : public QLabel {
  Q_OBJECT

 public:
  explicit YAvatar(QWidget* parent = nullptr);
  ~YAvatar() override;

  void setAvatarSize(int n);
  void setPixmap(const QPixmap& pixmap);
  void setAvatarUrl(const QString& url, bool load);
  void setInitials(const QString& name, const QString& colorKey);
  void clearAvatar();
  void loadAvatar();

  // The cache folder; defaults to the application-data location + "/Kestro/downloads/avatars".
  // Test seam: a cache folder of the test's own.
  void setAvatarFolder(const QString& folder) { avatarFolder = folder; }
  QString cachePath(const QString& url) const;
  // Test seam: the address shown, the one being fetched, whether a picture shows and the
  // initials drawn until then (read by the avatar and list tests).
  QString url() const { return avatarUrl; }
  QString inFlightUrl() const { return requestedUrl; }
  bool hasPicture() const { return pictureOnDisk || !picture.isNull(); }
  QString initials() const;

  static QPixmap makeCircular(const QPixmap& source);

 public slots:
  void receivePixmapAvatar(int id, QPixmap pixmap, QString url);
  void receivePixmapAvatar(QPixmap pixmap);
  void receivePixmapError();

 protected:
  void paintEvent(QPaintEvent* e) override;
  // Starts the download of `url` under `id`; answers come back through the slots above.
  virtual void startDownload(const QString& url, int id);

 private:
  void paintPlaceholder(QPainter& painter);
  void showFromDisk();

  QPixmap picture;
  QString avatarUrl;
  int requestId = 0;
  QString requestedUrl;
  bool pictureOnDisk = false;
  QString avatarFolder;
  QString colorKey;
  QString displayName;
  QPointer<QObject> loader;
};

}  // namespace kestro_native
