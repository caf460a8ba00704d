// The process-wide hub of a group call's screen share: the shareable screens and windows the engine lists,
// the source the user picked, the share-screen peer, the local share's flags and the shared rectangle. It
// reaches the session, the picker and the group window only through the callbacks registered here.
// Any thread may call it; callbacks and signals run after the lock is released.
#pragma once

#include <QObject>
#include <QRect>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "orlix_call_process/source/ycall/common/ycommontypes.h"
#include "rora/device/desktop_frame_callback.h"

namespace rora_call {

class YSharedWindowsManager : public QObject {
  Q_OBJECT

 public:
  using WindowInfoPtr = rora::DesktopFrameNSP::WindowInfoPtr;
  using WindowMapPtr = std::shared_ptr<std::map<int, WindowInfoPtr>>;

  struct SharedRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool isNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool operator==(const SharedRect& o) const {
      return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
  };

  static YSharedWindowsManager* instance();

  void setRefreshWindowsCallback(std::function<void(bool)> callback);
  void setShareSoundCallback(std::function<void(bool)> callback);
  void setShareWindowCallback(std::function<void(bool, int, int)> callback);
  void setShareScreenCallback(std::function<void(bool, std::string, int)> callback);
  void setShareStateCallback(std::function<void(bool)> callback);
  void setShareScreenStateCallback(std::function<void(bool)> callback);
  void setListUpdatedCallback(std::function<void()> callback);
  int nextItemKey();
  void registerItemCallback(int itemKey, std::function<void(bool)> callback);
  void unregisterItemCallback(int itemKey);

  void updateWindowList(WindowMapPtr windows);
  void updateScreenList(WindowMapPtr screens);
  WindowInfoPtr findSource(int id) const;
  void selectSource(int sourceId, int itemKey);
  void notifyPickerVisible(bool visible);

  void requestShare();
  void onShareStarted(std::shared_ptr<YGroupResponseShareScreen> response);
  void stopShare();
  void resetShareState();
  void setSharer(std::shared_ptr<YCallUserInfo> sharer);
  void updateSharedRect(const webrtc::DesktopFrame* frame);

  int sharePeerId() const;
  std::shared_ptr<YCallUserInfo> sharer() const;
  bool isShareStarted() const;
  bool isSharingActive() const;
  // A share request went to the server and has had no answer yet.
  // Test seam: whether a share request waits for its answer, read by the share tests.
  bool isSharePending() const;
  // Test seam: the sound choice of the share, read by the share tests.
  bool shareSound() const;
  void setShareSound(bool on);
  int selectedSourceId() const;
  std::string shareConfig() const;
  SharedRect sharedRect() const;
  QRect savedWindowGeometry() const;
  void setSavedWindowGeometry(const QRect& geometry);
  std::list<WindowInfoPtr> windows() const;
  std::list<WindowInfoPtr> screens() const;

 signals:
  void selectWindowSignal(int sourceId);
  void updateLanguageSignal();
  void signalUpdateBorderGeometry();

 private:
  YSharedWindowsManager();
  // GUI thread: follows the screens' changes and keeps the virtual desktop's corner.
  void watchScreens();
  void refreshDesktopOrigin();
  // Starts the capture of the selected source; called without the lock.
  void startSharing(int peerId, int sourceId);
  WindowInfoPtr findSourceLocked(int id) const;
  static void flatten(const WindowMapPtr& map, std::list<WindowInfoPtr>* out);

  std::function<void(bool)> shareScreenState;
  std::function<void(bool)> _refreshWindowsCallback;
  std::function<void(bool)> _shareSoundCallback;
  std::function<void(bool, int, int)> _shareWindowCallback;
  std::function<void(bool, std::string, int)> _shareScreenCallback;
  std::function<void(bool)> _shareStateCallback;
  std::function<void()> _listUpdatedCallback;
  std::map<int, std::function<void(bool)>> _itemCallbacks;
  std::list<WindowInfoPtr> _windows;
  std::list<WindowInfoPtr> _screens;
  WindowMapPtr _windowMap;
  WindowMapPtr _screenMap;
  int _itemKeyCounter = 0;
  int _selectedSourceId = -1;
  int _sharePeerId = 0;
  std::shared_ptr<YCallUserInfo> _sharer;
  std::string _shareConfig;
  bool _shareStarted = false;
  bool _shareSound = false;
  bool _sharingActive = false;
  bool _sharePending = false;
  QRect _savedWindowGeometry;
  SharedRect _sharedRect;
  // The virtual desktop's corner, as the GUI thread last saw it: frames arrive on the capture
  // thread, which must not read QScreen objects (the GUI thread creates and deletes them as
  // monitors come and go).
  QPoint _desktopOrigin;
  mutable std::mutex _mutex;
};

}  // namespace rora_call
