// Base of the meeting window's modal popups: a dimmed layer over the whole window with a white
// card (YModalBody) centred on it: title bar with a close icon, the caller's content and up to
// three push buttons. Choices are reported through four signals.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QSize>
#include <QString>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class YPushButton;

namespace kestro_native {

class YModalBody : public QFrame {
  Q_OBJECT

 public:
  explicit YModalBody(QWidget* parent = nullptr);

  void setTitle(const QString& title);
  void setBodyWidget(QWidget* widget);
  void setTexts(const QString& primary, const QString& secondary, const QString& extra);
  void setButtonTexts(const QString& primaryText, int primaryType, const QString& secondaryText, int secondaryType,
                      const QString& extraText, int extraType);
  void setButtonSizeMode(int mode);
  // which: 1 primary, 2 secondary, 3 extra, anything else all of them.
  void setButtonEnabled(bool enabled, int which);
  void setPrimaryText(const QString& text);
  void setExtraText(const QString& text);
  void adjustBodySize();

  // Test seam (titleBarFrame, buttonAreaFrame, secondary, closeIcon): the card's parts a test
  // reads or presses; the popups press primary and extra themselves.
  QFrame* titleBarFrame() const { return titleBar; }
  QFrame* buttonAreaFrame() const { return buttonArea; }
  YPushButton* primary() const { return primaryButton; }
  YPushButton* secondary() const { return secondaryButton; }
  YPushButton* extra() const { return extraButton; }
  QPushButton* closeIcon() const { return closeButton; }

 signals:
  void onClose();
  void onUpdateSize(QSize size);
  void onPrimaryClick();
  void onSecondaryClick();
  void onExtraClick();

 public slots:
  void onCloseClicked();
  void onExtraClicked();
  void onPrimaryClicked();
  void onSecondaryClicked();

 protected:
  void mousePressEvent(QMouseEvent*) override {}

 private:
  void prepareButtonArea();
  YPushButton* placeButton(YPushButton* button, const QString& text, int type, const char* slot);

  QVBoxLayout* mainLayout = nullptr;
  QHBoxLayout* titleLayout = nullptr;
  QHBoxLayout* buttonLayout = nullptr;
  QFrame* buttonArea = nullptr;
  QLabel* titleLabel = nullptr;
  QPushButton* closeButton = nullptr;
  QFrame* titleBar = nullptr;
  QVBoxLayout* contentLayout = nullptr;
  YPushButton* primaryButton = nullptr;
  YPushButton* secondaryButton = nullptr;
  YPushButton* extraButton = nullptr;
  int buttonSizeMode = 0;
  const int buttonAreaHeight = 80;
  const int compactButtonAreaHeight = 60;
  const int buttonAreaMargin = 20;
  const int compactButtonAreaMargin = 10;
  const int bodyWidth = 440;
};

class YModal : public QFrame {
  Q_OBJECT

 public:
  explicit YModal(QWidget* parent = nullptr);
  ~YModal() override;

  void setTitle(const QString& title);
  void setBodyWidget(QWidget* widget);
  void setTexts(const QString& primary, const QString& secondary, const QString& extra);
  void setButtonTexts(const QString& primaryText, int primaryType, const QString& secondaryText, int secondaryType,
                      const QString& extraText, int extraType);
  void setButtonState(bool enabled, int which);
  void adjustBodySize();
  void adjustBody();
  void showModal();
  void hideModal();

  // Test seam: the card and the area around it (read by the popups' tests).
  YModalBody* modalBody() const { return body; }
  QFrame* contentArea() const { return contentFrame; }
  // The shown modal that is on top (shown last and still visible), or null.
  static YModal* topVisible();

 signals:
  void onClose();
  void onPrimaryClick();
  void onSecondaryClick();
  void onExtraClick();

 public slots:
  void onCloseClicked();
  void onPrimaryClicked();
  void onSecondaryClicked();
  void onExtraClicked();
  void onUpdateSize(QSize size);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QWidget* targetWindow() const;

  QFrame* contentFrame = nullptr;
  QPointer<QWidget> savedParent;
  YModalBody* body = nullptr;
};

}  // namespace kestro_native
