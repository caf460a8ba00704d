/*
 * Stacks the message list above the input and passes events between them and the chat manager. The
 * constructor builds the widgets, then gives one message model to both the manager and the view,
 * so what the manager puts in it is what the list shows. Signals of the input end in calls on the
 * manager, and signals of the manager come back as changes to the input or the view. showPanel is
 * the way in for the owner; the end of a meeting makes the next showPanel apply the chat
 * permission again.
 */
#include "kestro_process/source/ui/control/ychatpanel.h"

#include <QVBoxLayout>

#include "kestro_process/source/kestro_common/cache_manager/yinfocache.h"
#include "kestro_process/source/kestro_common/chat/kestrochatmanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/chat/ychatinput.h"
#include "kestro_process/source/ui/control/chat/ychatview.h"

namespace kestro_native {

YChatPanel::YChatPanel(QWidget* parent, KestroChatManager* chatManager)
    : QWidget(parent), manager(chatManager ? chatManager : &KestroChatManager::instance()) {
  // The widgets must exist before the model is attached, because setItemModel is called on the
  // view that initUi creates.
  initUi();
  messages = new ChatViewModel();
  messages->setParent(this);
  manager->setModel(messages);
  chatView->setItemModel(messages);
  connect(SignalSender::instance(), SIGNAL(actionEndMeeting()), this, SLOT(onActionReset()));
  connect(manager, &KestroChatManager::actionNewMessage, this, &YChatPanel::onActionNewMessage);
  connect(manager, &KestroChatManager::actionChangeConfigSendTo, this, &YChatPanel::onActionChangeConfigSendTo);
  connect(manager, &KestroChatManager::signalScrollBottom, this, &YChatPanel::onSignalScrollBottom);
}

YChatPanel::~YChatPanel() {
  // The manager must not keep a model that goes away with the panel.
  manager->setModel(nullptr);
}

void YChatPanel::initUi() {
  if (!chatView) {
    chatView = new YChatView(this);
    chatView->setStyleSheet("QFrame {background-color: white;}");
    connect(chatView, &YChatView::addNote, this, &YChatPanel::addNote);
  }
  if (!chatInput) {
    chatInput = new YChatInput(this);
    chatInput->setFixedHeight(90);
    connect(chatInput, &YChatInput::actionSendMessage, this,
            [this](QString content, std::vector<std::string> ids) { onActionSendMessage(content, ids); });
    connect(chatInput, &YChatInput::actionChangeSettingSendMessage, this,
            &YChatPanel::onActionChangeSettingSendMessage);
    connect(chatInput, &YChatInput::actionSaveChat, this, &YChatPanel::onActionSaveChat);
  }
  if (!layout) {
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setDirection(QBoxLayout::TopToBottom);
    // Stretch 1 against 0 gives spare height to the list, while the input keeps its 90 pixels.
    layout->addWidget(chatView, 1);
    layout->addWidget(chatInput, 0);
  }
}

void YChatPanel::showPanel() {
  show();
  manager->loadLocalState();
  // The cached permission is applied on the first show after construction or a reset; later
  // changes arrive through onActionChangeConfigSendTo.
  if (firstShow) {
    if (chatInput) chatInput->applyChatSetting(YInfoCache::instance().allowParticipantChat());
    firstShow = false;
  }
}

void YChatPanel::onActionNewMessage() {}

void YChatPanel::onActionChangeConfigSendTo() {
  if (chatInput) chatInput->applyChatSetting(YInfoCache::instance().allowParticipantChat());
}

void YChatPanel::onActionSendMessage(QString content, std::vector<std::string> toIds) {
  manager->sendMessage(content, toIds);
}

void YChatPanel::onActionChangeSettingSendMessage(int value) { manager->changeChatSetting(value); }

void YChatPanel::onActionSaveChat() { manager->saveChat(); }

void YChatPanel::onActionReset() {
  if (chatInput) chatInput->closeMenus();
  firstShow = true;
}

void YChatPanel::onSignalScrollBottom() {
  if (chatView) chatView->scrollToBottomLater();
}

}  // namespace kestro_native
