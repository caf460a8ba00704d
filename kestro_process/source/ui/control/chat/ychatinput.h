// The lower part of the chat panel: the recipient choice, the chat menu, the text edit and SEND.
// It applies the room's chat permission to participants (the host is never restricted) and emits
// what the user asks for; the chat panel passes it on to the chat manager.
#pragma once

#include <string>
#include <vector>

#include <QFrame>
#include <QPointer>
#include <QString>

#include "kestro_process/source/ui/control/chat/ymenusendto.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

namespace kestro_native {

class YSvgButton;
class YTextLabel;
class YToastManager;

class YButtonSendTo : public QFrame {
  Q_OBJECT

 public:
  explicit YButtonSendTo(QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;  // Read by tests.

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  YTextLabel* label_ = nullptr;
  YSvgButton* arrow_ = nullptr;
};

class YChatInput : public QFrame {
  Q_OBJECT

 public:
  explicit YChatInput(QWidget* parent = nullptr);
  ~YChatInput() override;

  void applyChatSetting(int setting);
  void closeMenus();
  // Where refusals are shown; the process-wide toast queue unless set.
  // Test seam: a toast queue of the test's own.
  void setToastManager(YToastManager* toasts) { toasts_ = toasts; }

  // The menus are opened by their buttons; exposed for the panel and tests.
  void openMoreMenu();
  void openSendToMenu();

  int chatSetting() const { return chatSetting_; }  // Read by tests.
  const QString& recipient() const { return recipient_; }  // Read by tests.
  QTextEdit* edit() const { return edit_; }  // Read by tests.
  QPushButton* sendButton() const { return send_; }  // Read by tests.
  YButtonSendTo* sendToButton() const { return sendTo_; }  // Read by tests.
  YMoreMenuChat* moreMenu() const { return moreMenu_; }  // Read by tests.
  YMenuSendTo* sendToMenu() const { return sendToMenu_; }  // Read by tests.

 signals:
  void actionSendMessage(QString content, std::vector<std::string> toIds);
  void actionChangeSettingSendMessage(int value);
  void actionSaveChat();

 public slots:
  void onChangeLanguage();
  void onTextChanged();
  void onChangeSettingSendToMessage(MoreMenuChatCmd::type value);
  void onSelectItemSendTo(QString id);
  void onSaveChat();
  void onActionChangeHost();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildUi();
  void sendCurrentText();
  bool refused() const;

  int chatSetting_ = 0;
  QString recipient_ = QString::fromLatin1(kEveryoneId);
  QPointer<YMoreMenuChat> moreMenu_;
  QPointer<YMenuSendTo> sendToMenu_;
  QLabel* toLabel_ = nullptr;
  YButtonSendTo* sendTo_ = nullptr;
  YSvgButton* more_ = nullptr;
  QFrame* topBar_ = nullptr;
  QTextEdit* edit_ = nullptr;
  QPushButton* send_ = nullptr;
  YToastManager* toasts_ = nullptr;
};

}  // namespace kestro_native
