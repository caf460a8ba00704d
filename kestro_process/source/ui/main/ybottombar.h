// The strip of meeting controls along the bottom of the meeting window: microphone and camera
// with their device menus, end, screen share, note panel, chat, raise hand, participants and the
// "more" menu. Clicks become meeting callbacks, the bar's own signals and hub signals.
#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "kestro_process/source/ui/main/participantui.h"

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;

namespace kestro_native {

class KitTimer;
class YButtonGroup;
class YMoreSetting;
class YSvgButton;
class YToastManager;
class YUiEventCallback;

// What the bar takes of the side panels: the chat button, the share picker and the share state.
// Each is optional; without one the bar does the least that keeps it working.
struct BottomBarServices {
  // Builds button 11; a plain SVG button without an unread badge when unset.
  std::function<YSvgButton*(QWidget* parent)> makeChatButton;
  std::function<void(YSvgButton* chat)> addChatUnread;
  std::function<void(YSvgButton* chat)> clearChatUnread;
  // Builds the share picker (a modal that emits onClose()); no picker when unset.
  std::function<QWidget*(YUiEventCallback* events, QWidget* parent)> makeSharePicker;
  std::function<void(QWidget* picker)> showSharePicker;
  // Stops this user's local capture.
  std::function<void()> stopCurrentShare;
  // The index of the screen being shared, when an entire screen is shared; none otherwise.
  std::function<std::optional<int>()> sharedScreenIndex;
};

class YBottombar : public QWidget {
  Q_OBJECT
 public:
  YBottombar(QWidget* window, YUiEventCallback* uiCallback, BottomBarServices services = {});
  ~YBottombar() override;

  // Test seam: where the bar's toasts go (the process-wide queue unless set) and the clock of the
  // raise-hand debounce (the system timer unless set).
  void setToastManager(YToastManager* toasts) { toasts_ = toasts; }
  void setKitTimer(KitTimer* timer) { timer_ = timer; }

  void setLocalParticipant(ParticipantUI::Ptr participant);
  void updateMicState(bool muted, int reason);
  void updateCameraState(bool on, int reason);
  void setSharing(bool on);
  void setHost(bool host);
  void setGridView(bool grid);
  void setOthersSharing(bool on) { othersSharing = on; }
  void setAllMuted(bool on) { allMuted = on; }
  // Test seam: the mute-all state (read by the leave and bar tests).
  bool isAllMuted() const { return allMuted; }
  void setRestricted(bool on) { restricted = on; }
  void setLocked(bool on) { locked = on; }
  void setUserMode(int mode);
  void setNotePanelOpen(bool open);
  void resetState();
  void resetButton(int id);
  void lowerHand();
  void closeSharePicker();
  void addChatUnread();
  void clearChatUnread();
  void resetMenuArrows();
  void stopShareScreen();

  // Read by the window.
  YMoreSetting* moreMenu() const;
  // Test seam: the bar's buttons, share widgets and states a test presses or reads.
  QWidget* button(int id) const { return buttons.value(id); }
  YButtonGroup* micButton() const { return micGroup; }
  YButtonGroup* cameraButton() const { return cameraGroup; }
  QWidget* sharePickerWidget() const { return sharePicker; }
  QFrame* shareBorderFrame() const { return shareBorder; }
  QFrame* shareCaptionFrame() const { return shareCaption; }
  int openPopup() const { return openPopupId; }
  bool isSharing() const { return sharing; }
  bool isNotePanelOpen() const { return notePanelOpen; }
  bool temporaryUnmuteActive() const { return tempUnmuteActive; }

 signals:
  void OnShowParticipantSetting();
  void actionToggleChat();
  void actionToggleNote();
  void actionShowMenuCamera();
  void actionShowMenuMic();

 public slots:
  void temporaryUnmute(bool start);
  void onActionEndMeeting();
  void onActionChangeStateToggleNote(bool isToggle);
  void onActionChangeStateToggleChatAndTrans(bool isToggle);
  void onButtonClicked(int id);
  void closePopup(int id);
  void removeShareBorder();

 private slots:
  void closeSharePickerPopup();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void buildLayout();
  void buildGroup(const QList<int>& ids, QHBoxLayout* layout, bool large);
  void buildDeviceGroup(int id, QHBoxLayout* layout);
  void openPopupFor(int id);
  void hideOtherPopups();
  void createMoreMenu();
  void applyUserMode(bool on);
  void noteTooltip();
  void onRaiseHandClicked();
  void onShareClicked();
  void createShareScreenBorder();
  void allButtonsNormal();
  void toast(int textId, int group);
  void discardTemporaryUnmute();
  bool micOn() const;
  bool cameraOn() const;

  QList<int> leftGroup{5, 6, 11};
  QList<int> rightGroup{10, 4, 8};
  QList<int> middleGroup{2, 9, 1};
  QMap<int, QString> normalIcons, activeIcons, hoverIcons, selectedIcons;
  QMap<int, int> tooltipIds;
  QColor normalBackground{Qt::transparent};
  QColor hoverBackground{"#474747"};
  QColor barColor{"#000000"};
  QSize largeButtonSize{50, 50};
  QHBoxLayout* mainLayout = nullptr;
  QHBoxLayout* leftLayout = nullptr;
  QHBoxLayout* rightLayout = nullptr;
  QHBoxLayout* middleLayout = nullptr;
  QMap<int, QWidget*> buttons;
  QWidget* window;
  YUiEventCallback* uiCallback;
  ParticipantUI::Ptr localParticipant;
  // Called by (written in) the bar's popup openers; a test puts a menu of its own in.
  QMap<int, QPointer<QWidget>> popups;
  int openPopupId = 0;
  bool isHost = true;
  bool tempUnmuteActive = false;
  bool gridView = false;
  bool sharing = false;
  QFrame* shareBorder = nullptr;
  QFrame* shareCaption = nullptr;
  bool othersSharing = false;
  bool allMuted = false;
  bool restricted = false;
  bool locked = false;
  int micHintCount = 0;
  bool notePanelOpen = false;
  bool noteShown = false;
  int userMode = 1;
  QWidget* sharePicker = nullptr;
  QLabel* captionLabel = nullptr;
  QPushButton* stopButton = nullptr;
  unsigned raiseHandGeneration = 0;
  bool raiseHandState = false;
  int raiseHandClicks = 0;
  QWidget* leftSpacer = nullptr;
  YButtonGroup* cameraGroup = nullptr;
  YButtonGroup* micGroup = nullptr;
  BottomBarServices services_;
  YToastManager* toasts_ = nullptr;
  KitTimer* timer_ = nullptr;
  QMetaObject::Connection shareEndConnection_;
};

}  // namespace kestro_native
