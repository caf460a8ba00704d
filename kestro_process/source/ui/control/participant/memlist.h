// The participant list of the participant panel: one MemDataItem per participant, shown by the
// list box through MemUIContainer rows that bind ItemParticipantSetting row widgets. The panel
// orders the model; the list never sorts.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

#include "kestro_process/source/ui/base/ylistbox.h"
#include "kestro_process/source/ui/base/ylistboxdataitem.h"
#include "kestro_process/source/ui/base/ylistboxmodel.h"
#include "kestro_process/source/ui/base/ylistboxuicontainer.h"

namespace kestro_native {

class ItemParticipantSetting;

class MemDataItem : public BaseYListBoxDataItem {
  Q_OBJECT

 public:
  static constexpr int kLocalUser = 2;

  MemDataItem() = default;

  // Without notification, before the item enters the model.
  void setUserId(int id) { userId_ = id; }
  void setAvatarUrl(const QString& url) { avatarUrl_ = url; }
  void setName(const QString& name);
  void setHost(bool host);
  void setOwnerHost(bool ownerHost);
  void setCameraOn(bool on);
  void setMicOn(bool on);
  void setRaiseHand(bool raised);

  int userId() const { return userId_; }
  QString name() const { return name_; }
  bool isHost() const { return host_; }
  bool isCameraOn() const { return cameraOn_; }
  bool isMicOn() const { return micOn_; }
  bool isRaiseHand() const { return raiseHand_; }
  QString avatarUrl() const { return avatarUrl_; }
  // The viewer may manage the row: the viewer is the host, or the row is the viewer's own.
  bool canManage() const { return ownerHost_ || userId_ == kLocalUser; }
  // 1 from construction; rows of items in state 0 or 2 ignore change notices.
  int itemState() const { return itemState_; }

 private:
  template <class V>
  void change(V& member, const V& value, const char* token);

  int userId_ = -1;
  QString name_;
  bool host_ = false;
  bool ownerHost_ = false;
  bool cameraOn_ = false;
  bool micOn_ = false;
  bool raiseHand_ = false;
  QString avatarUrl_;
  int itemState_ = 1;
};

class MemUIContainer : public YListBoxUIContainer {
  Q_OBJECT

 public:
  explicit MemUIContainer(QObject* owner, QWidget* parent = nullptr);

  void onScrollStopped() override;
  YListBoxUIContainer* createRow() override;
  QSize bindRow(const QModelIndex& index) override;
  void onItemPropertyChanged(BaseYListBoxDataItem* item, const QString& property) override;
  void releaseContent() override;
  QWidget* contentWidget() const override;
  void setRowWidth(int width) override;

  ItemParticipantSetting* row() const { return rowWidget; }
  bool micOnCopy() const { return micOn; }  // Read by tests.

 private:
  void showManage(const MemDataItem* item);

  QPointer<QObject> owner;
  ItemParticipantSetting* rowWidget = nullptr;
  bool micOn = false;
  bool cameraOn = false;
};

class MemList : public QFrame {
  Q_OBJECT

 public:
  // `owner` (the participant panel) gets showContextMenu(uint32_t, QPoint, bool, bool) calls.
  MemList(QObject* owner, QWidget* parent = nullptr);

  void setItemModel(YListBoxStandardItemModel<MemDataItem>* model);
  void resetScroll();
  YListBox<MemDataItem>* listBox() const { return box; }

 public slots:
  void onRejectLayoutViewport(bool reject);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  YListBox<MemDataItem>* box = nullptr;
  YListBoxStandardItemModel<MemDataItem>* itemModel = nullptr;
};

}  // namespace kestro_native
