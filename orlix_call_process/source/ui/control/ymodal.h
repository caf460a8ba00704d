// The dialog frame of the call windows: a white card centred on its parent above a dimming overlay, with a
// title bar, a body and a footer of up to three text buttons and a check box.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

class QCheckBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class YPushButton;

class YModal : public QFrame {
  Q_OBJECT

 public:
  explicit YModal(QWidget* parent = nullptr);
  ~YModal() override;

  void setTitle(const QString& text);
  void setBody(QWidget* body);
  void setButtons(const QString& primaryText, int primaryType, const QString& secondaryText = QString(),
                  int secondaryType = 1, const QString& extraText = QString(), int extraType = 1);
  void setCheckbox(const QString& text);
  void setButtonEnabled(bool enabled, int which);
  void setWidth(int width) { adjustToWidth(width); }
  void adjustToWidth(int width);
  void showOverParent();
  void hideModal();

  // Read by tests: the overlay, footer, title bar and close button, and the extra button below.
  QWidget* overlay() const { return _overlay; }
  QFrame* footer() const { return _footer; }
  QFrame* titleBar() const { return _titleBar; }
  QPushButton* closeButton() const { return _closeButton; }
  YPushButton* primaryButton() const { return _primaryButton; }
  YPushButton* secondaryButton() const { return _secondaryButton; }
  YPushButton* extraButton() const { return _extraButton; }
  QCheckBox* checkBox() const { return _checkBox; }

 signals:
  void onClose();
  void onUpdateSize(QSize size);
  void onPrimaryClick();
  void onSecondaryClick();
  void onExtraClick();
  void onCheckboxChanged(int state);

 private slots:
  void onCloseClicked() { emit onClose(); }
  void onExtraClicked() { emit onExtraClick(); }
  void onPrimaryClicked() { emit onPrimaryClick(); }
  void onSecondaryClicked() { emit onSecondaryClick(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent*) override {}

 private:
  void ensureFooter();
  void centreOnParent();
  void placeButton(YPushButton*& button, const QString& text, int type, const char* slot);

  QPointer<QWidget> _overlay;  // a child of the parent: may go first when the parent deletes its children
  QVBoxLayout* _mainLayout = nullptr;
  QHBoxLayout* _titleLayout = nullptr;
  QHBoxLayout* _footerLayout = nullptr;
  QFrame* _footer = nullptr;
  QLabel* _titleLabel = nullptr;
  QPushButton* _closeButton = nullptr;
  QFrame* _titleBar = nullptr;
  QVBoxLayout* _bodyLayout = nullptr;
  YPushButton* _primaryButton = nullptr;
  YPushButton* _secondaryButton = nullptr;
  YPushButton* _extraButton = nullptr;
  QCheckBox* _checkBox = nullptr;
  int _buttonSize = 0;
  bool _footerEnabled = true;
  int _footerHeight = 80;
  int _smallFooterHeight = 60;
  int _footerMargin = 20;
  int _smallFooterMargin = 10;
  int _defaultWidth = 460;
};
