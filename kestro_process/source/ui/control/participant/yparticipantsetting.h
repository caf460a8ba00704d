// The participants panel: everybody in the meeting, the host first and this user next, in a
// MemList over MemDataItems, with the host's per-participant menu (microphone, camera, kick),
// "Mute all" and "Invite participant".
#pragma once

#include <QList>
#include <QMutex>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "kestro_process/source/ui/base/ylistboxmodel.h"
#include "kestro_process/source/ui/control/menu/ysettingwidget.h"
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"

class QHBoxLayout;
class QMenu;
class QSpacerItem;

namespace kestro_native {

class MemDataItem;
class MemList;
class YAvatar;
class YModalBody;
class YSvgButton;
class YTextLabel;
class YUiEventCallback;
struct YRoomInfo;

// One participant row of the panel.
class ItemParticipantSetting : public QWidget {
  Q_OBJECT
 public:
  explicit ItemParticipantSetting(QWidget* parent = nullptr);
  void setName(const QString& name);
  void setAvatar(const QString& url);
  void setUserId(int id) { participantId = id; }
  void setMicMuted(bool muted);
  void setCameraOn(bool on);
  void setHostLabelVisible(bool host);
  void setRaiseHandVisible(bool raised);
  void setMoreVisible(bool visible);
  void clearAvatar();
  void loadAvatar();

  int userId() const { return participantId; }  // Read by tests.
  YTextLabel* nameText() const { return nameLabel; }  // Read by tests.
  YSvgButton* more() const { return moreButton; }  // Read by tests.
  YSvgButton* hostMark() const { return hostBadge; }  // Read by tests.
  YSvgButton* raisedHand() const { return raiseHandIcon; }  // Read by tests.
  bool micShownMuted() const { return micMuted; }  // Read by tests.
  bool cameraShownOn() const { return cameraOn; }  // Read by tests.

 signals:
  void signalActionMore(uint32_t userId, QPoint pos);

 public slots:
  void onButtonMore();

 private:
  YAvatar* avatar = nullptr;
  YTextLabel* nameLabel = nullptr;
  YSvgButton* micIcon = nullptr;
  YSvgButton* cameraIcon = nullptr;
  YSvgButton* moreButton = nullptr;
  YSvgButton* raiseHandIcon = nullptr;
  YSvgButton* hostBadge = nullptr;
  QSpacerItem* trailingSpacer = nullptr;
  QHBoxLayout* layout = nullptr;
  int participantId = 0;
  bool micMuted = false;
  bool cameraOn = true;
  bool isHostRow = false;
  QString name;
};

class YParticipantSetting : public YSettingWidget {
  Q_OBJECT
 public:
  YParticipantSetting(QWidget* parent, YUiEventCallback* uiCallback, bool isHost);
  ~YParticipantSetting() override;

  void setParticipants(const ParticipantMap& participants, const QList<int>& order);
  void clearList();
  void setHost(bool host);
  void setRoomInfo(std::shared_ptr<YRoomInfo> room) { roomInfo = std::move(room); }
  void setAllMuted(bool muted);
  void setInviteDisabled(bool disabled);
  void setRaiseHand(int participantId, bool raised);
  // The participant id of this user's own screen-share stream, which has no menu.
  void setShareStreamId(int id) { shareStreamId = id; }
  // The participant's menu as showContextMenu runs it; null when the participant has none.
  QMenu* buildContextMenu(uint32_t userId, bool audioOn, bool videoOn);

  // The model's items in row order (empty before the first fill).
  QList<MemDataItem*> members() const;
  int rowCount() const { return memberCount; }  // Read by tests.
  // The row widget showing the item at `index`; null while that row is not in view.
  ItemParticipantSetting* rowWidget(int index) const;
  MemList* list() const { return memberList; }  // Read by tests.
  YModalBody* card() const { return body; }  // Read by tests.

 signals:
  void OnShowInviteMeeting();

 public slots:
  void showContextMenu(uint32_t userId, QPoint pos, bool audioOn, bool videoOn);
  void onHandleMuteAll();
  void onHandleOpenInviteMeeting();
  void onActionUpdateMuteParticipant(int32_t parterId, bool isMute);
  void onActionUpdateCameraParticipant(int32_t parterId, bool isOnCam);
  void OnActionParterLeave(int32_t parterId);
  void onActionChangeLanguage();

 private:
  void setButtons();
  void updateTitle();
  MemDataItem* itemOf(int participantId) const;
  MemDataItem* makeItem(const ParticipantMap& participants, int id) const;
  void clearItemsLocked();

  QSize panelSize{374, 375};
  QWidget* listContainer = nullptr;
  YUiEventCallback* uiCallback;
  std::shared_ptr<YRoomInfo> roomInfo;
  QWidget* parentWindow;
  YModalBody* body = nullptr;
  QMutex* lock = nullptr;
  bool isHost;
  bool allMuted = false;
  int memberCount = 0;
  MemList* memberList = nullptr;
  YListBoxStandardItemModel<MemDataItem>* model = nullptr;
  int shareStreamId = 0;
};

}  // namespace kestro_native
