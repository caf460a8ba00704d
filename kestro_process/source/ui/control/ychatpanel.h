// The in-meeting chat of the side panel: the message list above the input, wired to the chat
// manager, which sends, receives and stores the messages.
#pragma once

#include <QString>
#include <QWidget>

#include <string>
#include <vector>

class QVBoxLayout;

namespace kestro_native {

class ChatViewModel;
class KestroChatManager;
class YChatInput;
class YChatView;

class YChatPanel : public QWidget {
  Q_OBJECT
 public:
  // The process-wide chat manager unless one is given (tests).
  explicit YChatPanel(QWidget* parent = nullptr, KestroChatManager* manager = nullptr);
  ~YChatPanel() override;

  void showPanel();
  YChatView* view() const { return chatView; }  // Read by tests.
  YChatInput* input() const { return chatInput; }  // Read by tests.
  ChatViewModel* model() const { return messages; }  // Read by tests.

 signals:
  void addNote(QString note);

 private slots:
  void onActionNewMessage();
  void onActionChangeConfigSendTo();
  void onActionSendMessage(QString content, std::vector<std::string> toIds = {});
  void onActionChangeSettingSendMessage(int value);
  void onActionSaveChat();
  void onActionReset();
  void onSignalScrollBottom();

 private:
  void initUi();

  YChatView* chatView = nullptr;
  YChatInput* chatInput = nullptr;
  QVBoxLayout* layout = nullptr;
  bool firstShow = true;
  KestroChatManager* manager;
  ChatViewModel* messages = nullptr;
};

}  // namespace kestro_native
