// Small widgets of the kit: the styled line edit, the unread badge, the dimmed overlay and its
// no-network form, and the self-sizing text paragraph.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QTextEdit>

class QHBoxLayout;
class VerticalScrollbar;

namespace kestro_native {

class YToastManager;

class YInput : public QLineEdit {
  Q_OBJECT
 public:
  explicit YInput(QWidget* parent = nullptr);
};

class YIconUnread : public QLabel {
  Q_OBJECT
 public:
  explicit YIconUnread(QWidget* parent = nullptr);
  void setCount(int n);
  // What the badge shows for a count: the number up to 5, else "5+".
  static QString badgeText(int count);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  int count = 0;
};

class YOverlay : public QFrame {
  Q_OBJECT
 public:
  explicit YOverlay(QWidget* parent = nullptr);
  void setContent(QWidget* widget);
  void showOverlay();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QHBoxLayout* overlayLayout = nullptr;
  QWidget* watchedWindow = nullptr;
};

class YNoNetworkOverlay : public YOverlay {
  Q_OBJECT
 public:
  explicit YNoNetworkOverlay(QWidget* parent = nullptr);
  // Test seam: the message box (read by the overlay and window tests).
  QTextEdit* message() const { return messageEdit; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The message box as tall as its text.
  void fitMessage();

  QLabel* iconLabel = nullptr;
  QTextEdit* messageEdit = nullptr;
};

class YParagraph : public QTextEdit {
  Q_OBJECT
 public:
  explicit YParagraph(QWidget* parent = nullptr);

  void setText(const QString& text);
  void clearText();
  // Texts up to `n` characters are accepted; 0 or below means no limit.
  void setMaxLength(int n) { maxLength = n; }
  // Test seam: where the over-limit notice goes; the process-wide queue unless set.
  void setToastManager(YToastManager* manager) { toasts = manager; }
  // The fixed line height for a font pixel size: 16 → 24, 20 → 30, else 22.
  static int lineHeightFor(int pixelSize);
  // Test seam: the overlay scroll bar (read by the paragraph's tests).
  VerticalScrollbar* overlayScrollBar() const { return scrollBar; }

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void fit();
  void checkLength();

  int lastBlockCount = 0;
  bool skipNextAdjust = false;
  int maxLength = -1;
  QString acceptedText;
  YToastManager* toasts = nullptr;
  VerticalScrollbar* scrollBar = nullptr;
};

}  // namespace kestro_native
