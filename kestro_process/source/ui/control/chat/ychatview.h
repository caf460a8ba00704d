// The upper part of the chat panel: the meeting's messages, oldest first, one row per message
// with avatar, sender line, bubble, time, lock and error marks and a row menu; and the bottom
// bar's chat button with its unread badge.
#pragma once

#include <QDateTime>
#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>

#include "kestro_process/source/kestro_common/chat/yitemmessagedata.h"
#include "kestro_process/source/ui/base/ylistbox.h"
#include "kestro_process/source/ui/control/menu/ysettingwidget.h"
#include "kestro_process/source/ui/kit/ybutton.h"

class QHBoxLayout;
class QSpacerItem;
class QVBoxLayout;

namespace kestro_native {

class KitTimer;
class YAvatar;
class YIconUnread;
class YParagraph;

namespace MenuMessageCmd {
enum type { CopyText = 0, AddToNote = 1, SelectAllText = 2 };
}

// "hh:mm" for a time on the local date of `now`, else "dd/MM".
QString messageTimeText(uint64_t timeMs, const QDateTime& now);

// The name a message's sender is shown by: the message's own, else the room's record of the
// sender, else the sender's id.
QString senderNameOf(const YMessage& message);

// One chat message in the list box: the chat manager's item, whose changes it passes on.
class MessageListItem : public BaseYListBoxDataItem {
 public:
  explicit MessageListItem(YItemMessageData* data) : data_(data) {}
  YItemMessageData* data() const { return data_; }

 private:
  YItemMessageData* data_;
};

// The chat manager's list model as the list box sees it: one list item per message, in order.
// The chat manager's items must outlive it, or be cleared from it first.
class ChatViewModel : public QObject, public ChatListModel {
  Q_OBJECT

 public:
  ~ChatViewModel() override;
  void clearItems() override;
  void insertItem(int row, YItemMessageData* item) override;
  int rowCount() const { return model_.rowCount(); }  // Read by tests.
  MessageListItem* listItem(int row) { return model_.items().value(row); }
  YListBoxStandardItemModel<MessageListItem>* listModel() { return &model_; }

 private:
  YListBoxStandardItemModel<MessageListItem> model_;
  std::vector<std::unique_ptr<MessageListItem>> items_;
};

class YMenuMessage : public YSettingWidget {
  Q_OBJECT

 public:
  explicit YMenuMessage(QWidget* parent = nullptr);

 signals:
  void selectAction(MenuMessageCmd::type command);
};

class YItemMessageUI : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kRowWidth = 300;
  static constexpr int kBubbleMax = 180;

  explicit YItemMessageUI(QWidget* parent = nullptr);

  void setData(YItemMessageData* item);
  void setShowAvatar(bool on);
  void setShowTime(bool on);
  void setShowName(bool on);
  void setFailed(bool on);
  QSize rowSize();

  // Test seam: the sender line a test reads.
  QString senderLineText() const;
  QString timeShown() const;
  YParagraph* textWidget() const { return text_; }  // Read by tests.
  QFrame* bubble() const { return bubble_; }  // Read by tests.
  YSvgButton* lockIcon() const { return lock_; }  // Read by tests.
  YSvgButton* errorIcon() const { return error_; }  // Read by tests.
  YAvatar* avatar() const { return avatar_; }  // Read by tests.
  QFrame* nameRow() const { return nameRow_; }  // Read by tests.
  void openMenu();
  void runCommand(MenuMessageCmd::type command);

 signals:
  void addNote(QString note);
  void changeSize();

 public slots:
  void onActionChangeLanguage();

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void setSenderLine();
  int bubbleHeight() const;

  YItemMessageData* item_ = nullptr;
  YAvatar* avatar_ = nullptr;
  QSpacerItem* avatarSpacer_ = nullptr;
  QVBoxLayout* avatarLayout_ = nullptr;
  QFrame* nameRow_ = nullptr;
  YTextLabel* sender_ = nullptr;
  QFrame* bubble_ = nullptr;
  YParagraph* text_ = nullptr;
  YTextLabel* time_ = nullptr;
  YSvgButton* lock_ = nullptr;
  YSvgButton* error_ = nullptr;
  YSvgButton* more_ = nullptr;
  QPointer<YMenuMessage> menu_;
  std::function<QDateTime()> now_;
};

class YChatView;

// The list box's row: hosts a pooled message row widget.
class YItemMessageUIContainer : public YListBoxUIContainer {
  Q_OBJECT

 public:
  explicit YItemMessageUIContainer(YChatView* owner, QWidget* parent = nullptr);

  YListBoxUIContainer* createRow() override;
  QSize bindRow(const QModelIndex& index) override;
  void onItemPropertyChanged(BaseYListBoxDataItem* item, const QString& token) override;
  void releaseContent() override;
  QWidget* contentWidget() const override;
  void onScrollStopped() override;

 public slots:
  void onChangeSize();

 private:
  YChatView* owner_;
  YItemMessageUI* row_ = nullptr;
};

class YChatView : public QFrame {
  Q_OBJECT

 public:
  explicit YChatView(QWidget* parent = nullptr, KitTimer* timer = nullptr);

  void setItemModel(ChatViewModel* model);
  void scrollToBottomLater();
  // The row widget of a row in view, or null.
  YItemMessageUI* row(int index) const;

 signals:
  void addNote(QString str);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  YListBox<MessageListItem>* list_ = nullptr;
  YItemMessageUIContainer* prototype_ = nullptr;
  QPointer<ChatViewModel> model_;
  KitTimer* timer_;
};

class YChatButton : public YSvgButton {
  Q_OBJECT

 public:
  explicit YChatButton(QWidget* parent = nullptr);

  void setUnread(int n);
  void addUnread() { setUnread(unread_ + 1); }
  void clearUnread() { setUnread(0); }
  int unread() const { return unread_; }  // Read by tests.
  YIconUnread* badge() const { return badge_; }  // Read by tests.

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateBadge();

  int unread_ = 0;
  const int badgeTop_ = 10;
  const int badgeRight_ = 3;
  YIconUnread* badge_ = nullptr;
};

}  // namespace kestro_native
