// The card that reports a saved chat: a title, the saved file's path and an "Open folder" button.
// It closes itself after 3 s, on its close button, or once the folder is opened.
#pragma once

#include <QFrame>
#include <QString>

class QPushButton;

namespace kestro_native {

class KitTimer;
class YSvgButton;
class YTextLabel;

class YPopupDownloadMessage : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kCloseMs = 3000;

  YPopupDownloadMessage(bool success, const QString& path, QWidget* parent = nullptr, KitTimer* timer = nullptr);

  void showPopup();
  // The folder part of a path (its trailing separator kept), or empty.
  static QString folderOf(const QString& path);

  YTextLabel* pathLabel() const { return pathLabel_; }  // Read by tests.
  YTextLabel* title() const { return title_; }  // Read by tests.
  bool closing() const { return closed_; }  // Read by tests.

 public slots:
  void openFolder();
  void onClose();

 private:
  void closeCard();

  bool success_;
  QString path_;
  YSvgButton* status_ = nullptr;
  YTextLabel* title_ = nullptr;
  YSvgButton* close_ = nullptr;
  YTextLabel* pathLabel_ = nullptr;
  QPushButton* open_ = nullptr;
  KitTimer* timer_;
  unsigned generation_ = 0;
  bool closed_ = false;
};

}  // namespace kestro_native
