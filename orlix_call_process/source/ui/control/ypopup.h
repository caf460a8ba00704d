// A notice with a title, a text and one or two buttons. The factories show at most one popup per
// body text at a time: inside a parent window (a panel over its content, closed by a press outside
// it) or, without a parent, as a frameless top-level window that cascades. A factory-made popup
// emits btnAcceptClicked() when it finishes accepted and deletes itself. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QGridLayout;
class QLabel;
class QFrame;
class QPushButton;

namespace rora_call {
class YButton;
}

class YPopup : public QDialog {
  Q_OBJECT

 public:
  struct Form {
    QGridLayout* gridLayout = nullptr;
    QWidget* widgetTittle = nullptr;
    QLabel* lblTittle = nullptr;
    rora_call::YButton* btnExit = nullptr;
    QLabel* labelContent = nullptr;
    QFrame* line = nullptr;
    QWidget* groupButton = nullptr;
    QPushButton* btnCancel = nullptr;
    QPushButton* btnSetting = nullptr;
  };

  // Both buttons keep their form texts.
  YPopup(int titleId, int textId, QWidget* parent);
  // One button; the body is the text of textId with the argument filled in.
  YPopup(int titleId, int textId, const QString& argument, int primaryTextId, QWidget* parent);
  ~YPopup() override;

  // Read by tests: the form and the title and body text ids.
  const Form& form() const { return ui; }
  int titleTextId() const { return titleId; }
  int bodyTextId() const { return textId; }

 signals:
  void btnAcceptClicked();

 public slots:
  void updateLanguage();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildForm();
  void setFormTexts();
  void setBodyText();
  // btnCancel hidden but keeping its place, so that btnSetting stays at the right.
  void makeSingleButton(int primaryId);
  friend YPopup* makeMessagePopup(int, int, int, QWidget*);
  friend YPopup* makeFormattedPopup(int, int, const QString&, int, QWidget*);
  // Registers, counts and shows a factory-made popup.
  static YPopup* present(YPopup* popup);
  static bool isOpen(int textId);
  void showPopup();
  void placeOverParent();
  void finishPopup(int result);
  void unregister();

  Form ui;
  int titleId;
  int textId;
  int primaryTextId = -1;
  std::wstring formatArgument;
  bool formatted = false;   // the body is filled with formatArgument (which may be empty)
  bool registered = false;  // entered in the open popups and counted
};

// One-button popup, shown; null when a popup with the same textId is open.
YPopup* makeMessagePopup(int titleId, int textId, int primaryTextId, QWidget* parent);
// One-button popup with the argument filled into the body, shown; null when one with the same textId is open.
YPopup* makeFormattedPopup(int titleId, int textId, const QString& argument, int primaryTextId, QWidget* parent);

// The names the call windows use.
inline YPopup* makeSingleButtonPopup(int titleId, int textId, int primaryTextId, QWidget* parent) {
  return makeMessagePopup(titleId, textId, primaryTextId, parent);
}
inline YPopup* makeNamePopup(int titleId, int textId, const QString& name, int primaryTextId, QWidget* parent) {
  return makeFormattedPopup(titleId, textId, name, primaryTextId, parent);
}
