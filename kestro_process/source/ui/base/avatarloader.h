// Downloads one avatar picture and hands it back as a QPixmap through a signal. One use: the
// caller starts it, connects finished() to deleteLater() and gets exactly one answer from the
// event loop. Only http and https addresses are fetched, within a time-out and a size cap.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QString>

#include <string>

class QNetworkAccessManager;
class QNetworkReply;

namespace kestro_native {

class AvatarLoader : public QObject {
  Q_OBJECT

 public:
  struct Limits {
    int timeoutMs = 15000;
    qint64 maxBytes = 4 * 1024 * 1024;
  };

  // The parent is not used: the loader has none.
  AvatarLoader(QObject* parent, const std::string& url);
  AvatarLoader(QObject* parent, const std::string& url, int id);
  ~AvatarLoader() override;

  // Test seam: small limits, so a test reaches them.
  void setLimits(const Limits& limits) { limits_ = limits; }
  // Issues the GET. An empty or refused address answers with returnPixmapError(), later.
  void start();

  static bool isAllowedUrl(const QUrl& url);

 signals:
  void returnPixmapAvatarForId(int id, QPixmap avatar, QString link);
  void returnPixmapAvatar(QPixmap Avatar);
  void returnPixmapError();
  void finished();

 private:
  void onReply(QNetworkReply* reply);
  void failLater();

  std::string url_;
  bool forId_ = false;
  int id_ = 0;
  Limits limits_;
  QNetworkAccessManager* manager_ = nullptr;
};

}  // namespace kestro_native
