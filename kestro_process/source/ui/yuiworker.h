// The interface's own request worker: raising and lowering hands with their time-outs, removing
// a participant, locking screen sharing to the host and stopping a participant's share. Actions
// come from the signal hub; answers and server signals come back on any thread and are handled
// on the GUI thread.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>

#include "kestro_process/source/communication/requestbase.h"
#include "kestro_process/source/kestro_common/data/clientmsginfo.h"
#include "kestro_process/source/kestro_common/data/ycommondata.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"

namespace kestro_native {

class KestroWindow;
class RaiseHandWorker;

class YUIWorker : public QObject, public ARequestListener, public ASignalListener {
  Q_OBJECT

 public:
  using ToastSink = std::function<void(const QString& text)>;

  YUIWorker(YUiEventCallback* events, std::shared_ptr<KestroWindow> window);
  ~YUIWorker() override;

  void setJoinRoomInfo(std::shared_ptr<YRoomInfo> room) { roomRecord_ = std::move(room); }
  void setHost(bool host) { isHost_ = host; }
  void syncRaiseHand(const std::shared_ptr<KestroUserInfo>& user);
  void resetMeetingState();
  // Test seam: where toasts go (the toast queue unless set).
  void setToastSink(ToastSink sink) { toast_ = std::move(sink); }

  // Test seam: this user's raised hand, the host role and the raise-hand timers (read by the
  // worker and road tests).
  bool ownRaised() const { return ownRaised_; }
  bool isHost() const { return isHost_; }
  RaiseHandWorker* raiseHandWorker() const { return raiseHandWorker_; }

  void updateRaiseHand(const std::string& userId, bool raised, bool forced);
  void applyShareScreenLock(bool locked);

  // ARequestListener / ASignalListener (any thread)
  void onRequestSuccess(RequestBase* request) override;
  void onRequestError(RequestBase* request) override;
  void onSignal(ParserBase* result, int command) override;

 public slots:
  void onActionRaiseHand(bool toggle);
  void onActionTimeoutRaiseHand(QString userId);
  void onActionKickout(int peerId, bool flag);
  void onActionLockAllShareScreen();
  void onActionBanShareScreen(int peerId, bool ban);

 private:
  void connectSignals();
  void showToast(int textId);
  void onShareBan(int receiver, bool ban);
  bool localSharing() const;

  std::shared_ptr<KestroWindow> window_;
  YUiEventCallback* events_;
  std::shared_ptr<YRoomInfo> roomRecord_;
  RaiseHandWorker* raiseHandWorker_ = nullptr;
  bool ownRaised_ = false;
  bool isHost_ = false;
  ToastSink toast_;
};

}  // namespace kestro_native
