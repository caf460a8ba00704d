// The toast inside a call window: a dark rounded label 80 pixels below the window's centre, with
// either one literal text or an icon, a title and a text given as text ids. There is one in the
// process; showing a new one replaces the old. GUI thread only.
#pragma once

#include <QIcon>
#include <QLabel>
#include <QTimer>

#include <string>

class QGridLayout;
class YRotateLabel;

namespace rora_call {

class YToast : public QLabel {
  Q_OBJECT
 public:
  // `durationMs` -1 keeps the toast until hideIfIdle or the next show.
  static YToast* showText(const QString& text, QWidget* parent, int durationMs);
  // A text id of -1 leaves that line empty; `rotate` spins the icon.
  static YToast* showTextWithIcon(const QIcon& icon, int titleTextId, int textTextId, QWidget* parent, bool rotate,
                                  int durationMs);
  static void hideIfIdle();
  // Fills the title's placeholder and retranslates.
  static void setText(const std::wstring& argument);
  // True while a toast with a title exists.
  // Test seam: whether a titled toast is up, read by the window tests.
  static bool isShown();
  // The toast in the process, or null.
  static YToast* current();

  // The text line shown (the toast itself paints only its background).
  QString text() const;
  // Test seam: the title shown, read by the window tests.
  QString titleText() const;
  // Read by tests: the text and icon labels and the hide timer.
  QLabel* textLabel() const { return textLabel_; }
  YRotateLabel* iconLabel() const { return iconLabel_; }
  bool hideTimerActive() const { return hideTimer_.isActive(); }
  int hideTimerIntervalMs() const { return hideTimer_.interval(); }

 public slots:
  void updateLanguage();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void _resetUi();
  void _adjustSize();

 private:
  explicit YToast(QWidget* parent);
  ~YToast() override;
  static YToast* prepare(QWidget* parent);
  void place();

  int titleTextId_ = -1;
  int textTextId_ = -1;
  QGridLayout* gridLayout_;
  YRotateLabel* iconLabel_;
  int iconSize_ = 26;
  QLabel* titleLabel_;
  QLabel* textLabel_;
  QTimer hideTimer_;
  int mode_ = 0;
  std::wstring textArgument_;
  std::wstring titleArgument_;
  bool shown_ = false;
  static YToast* instance_;
};

}  // namespace rora_call
