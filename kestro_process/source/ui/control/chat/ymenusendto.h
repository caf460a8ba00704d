// The chat input's two menus: the chat menu ("Save chat" and, for the host, the room's chat
// permission) and the recipient drop-down (everyone or one participant, filtered by the
// permission), with the recipient candidates' data and row widgets.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QMap>
#include <QString>
#include <QStringList>

#include "kestro_process/source/kestro_common/data/ycommondata.h"
#include "kestro_process/source/ui/base/ylistbox.h"
#include "kestro_process/source/ui/control/menu/ysettingwidget.h"
#include "kestro_process/source/ui/kit/clickablewidget.h"

class QLabel;

namespace kestro_native {

class YAvatar;
class YItemContextMenu;
class YSvgButton;
class YTextLabel;

namespace MoreMenuChatCmd {
enum type {
  AllowEveryone = 0,
  AllowEveryonePublic = 1,
  AllowHostOnly = 2,
  AllowNoOne = 3,
  SaveChat = 4,
  PermissionTitle = 5,
};
}

// The recipient word for everybody.
constexpr const char* kEveryoneId = "everyone";

// This user is the host: both this user's id and the room owner's id are set and equal.
bool chatUserIsHost();

class YMoreMenuChat : public YSettingWidget {
  Q_OBJECT

 public:
  YMoreMenuChat(bool isHost, QWidget* parent = nullptr);

  bool isHostMenu() const { return isHost_; }  // Read by tests.
  void setValue(int value);
  void select(bool checked, int value, bool notify);
  YItemContextMenu* row(int key) const { return rows_.value(key); }  // Read by tests.

 signals:
  void changeSettingSendToMessage(MoreMenuChatCmd::type value);
  void saveChat();

 private:
  bool isHost_;
  QMap<int, int> textKeys_;
  QMap<int, YItemContextMenu*> rows_;
  QLabel* title_ = nullptr;
  int value_ = -1;
};

class YItemSendToData : public BaseYListBoxDataItem {
 public:
  void setUser(std::shared_ptr<KestroUserInfo> user) { user_ = std::move(user); }
  void setEveryone() { everyone_ = true; }
  bool isEveryone() const { return everyone_; }
  void setChecked(bool checked);
  bool isChecked() const { return checked_; }
  QString id() const;
  QString name() const;
  QString avatarUrl() const;

 private:
  std::shared_ptr<KestroUserInfo> user_;
  bool checked_ = false;
  bool everyone_ = false;
};

class YItemSendToUI : public ClickableWidget {
  Q_OBJECT

 public:
  explicit YItemSendToUI(QWidget* parent = nullptr);

  void setData(YItemSendToData* data);
  void setName(const QString& name);
  void setChecked(bool checked);
  // Test seam: the name a test reads.
  QString shownName() const;
  // Test seam: whether the check mark shows, for a test.
  bool checkShown() const;

 signals:
  void selectItem(QString id);

 public slots:
  void onMouseClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  YItemSendToData* data_ = nullptr;
  YAvatar* avatar_ = nullptr;
  YSvgButton* everyoneIcon_ = nullptr;
  YTextLabel* name_ = nullptr;
  YSvgButton* check_ = nullptr;
};

class YMenuSendTo;

class YItemSendToContainer : public YListBoxUIContainer {
  Q_OBJECT

 public:
  explicit YItemSendToContainer(YMenuSendTo* owner, QWidget* parent = nullptr);

  YListBoxUIContainer* createRow() override;
  QSize bindRow(const QModelIndex& index) override;
  void onItemPropertyChanged(BaseYListBoxDataItem* item, const QString& token) override;
  void releaseContent() override;
  QWidget* contentWidget() const override { return row_; }
  void onScrollStopped() override;

 private:
  YMenuSendTo* owner_;
  YItemSendToUI* row_ = nullptr;
};

class YMenuSendTo : public YSettingWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 40;
  static constexpr int kListWidth = 250;

  explicit YMenuSendTo(QWidget* parent = nullptr);
  ~YMenuSendTo() override;

  void populate(int setting, const QString& current, bool force);
  // The end of a meeting: the next meeting lists its own participants only.
  void forgetUsers();
  const QStringList& shownIds() const { return shownIds_; }  // Read by tests.
  // The row widget of a shown id in view, or null.
  YItemSendToUI* rowOf(const QString& id) const;

 signals:
  void selectItem(QString id);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  YItemSendToData* itemFor(const QString& id, bool everyone);
  void clearShown();
  void appendShown(const QString& id, YItemSendToData* item, bool atTop);
  void fillAll(const QString& current);
  void fillEveryoneOnly(const QString& current);
  void fillHostOnly(const QString& current);

  YListBox<YItemSendToData>* list_ = nullptr;
  YItemSendToContainer* prototype_ = nullptr;
  std::unique_ptr<YListBoxStandardItemModel<YItemSendToData>> model_;
  std::map<QString, std::unique_ptr<YItemSendToData>> items_;
  QStringList shownIds_;
  int lastSetting_ = -1;
};

}  // namespace kestro_native
