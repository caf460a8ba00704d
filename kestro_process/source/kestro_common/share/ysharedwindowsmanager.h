// The meeting process's screen-share state: the windows and screens the engine last listed, the
// source the user selected, the granted share stream and its configuration, whether this user
// presents, the joined room, and the callbacks the meeting manager, the picker and its
// thumbnails register. Any thread may call it; one mutex guards the members, and callbacks run
// after it is released, so a callback may call back in.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "rora/device/desktop_frame_callback.h"

namespace kestro_native {

class ARequestListener;
struct YRoomInfo;

class YSharedWindowsManager {
 public:
  using WindowInfoPtr = rora::DesktopFrameNSP::WindowInfoPtr;
  using WindowMap = std::map<int, WindowInfoPtr>;
  using WindowMapPtr = std::shared_ptr<WindowMap>;
  using WindowList = std::list<WindowInfoPtr>;
  // Kind 1 (share request): room id, token. Kind 2 (share status): peer id, room id, status.
  using ShareRequestFn = std::function<void(ARequestListener*, const std::string&, const std::string&)>;
  using ShareStatusFn = std::function<void(ARequestListener*, int, const std::string&, int)>;
  struct RequestFn {
    ShareRequestFn request;
    ShareStatusFn status;
  };
  static constexpr int kPickerOpened = 1;
  static constexpr int kPickerClosed = 2;
  static constexpr int kSystemSoundSlot = 6;
  static constexpr int kShareRequest = 1;
  static constexpr int kShareStatus = 2;

  // The process's one state; a test may make its own.
  static YSharedWindowsManager* instance();
  YSharedWindowsManager() = default;

  void setCallback(std::function<void()> callback, int id, int type);
  void setIdCallback(std::function<void(bool)> callback, int id, int slot);
  void setShareScreenCallback(std::function<void(bool, int, int)> callback);
  void setShareWindowCallback(std::function<void(bool, std::string, int)> callback);
  void addListCallback(ShareRequestFn fn) { addListCallback(RequestFn{std::move(fn), nullptr}, kShareRequest); }
  void addListCallback(ShareStatusFn fn) { addListCallback(RequestFn{nullptr, std::move(fn)}, kShareStatus); }
  void addListCallback(RequestFn fn, int kind);
  // The first registration under a key stays until removeCallbacks(key).
  void setRefreshCallback(std::function<void()> callback, int key);
  void setSelectCallback(std::function<void(bool)> callback, int key);
  void setSelectionChangedCallback(std::function<void(int)> callback);
  void removeCallbacks(int key);
  // The picker's key: its refresh callback and its selection-changed callback.
  void removePickerCallbacks(int key);
  int nextKey();

  void notifyPickerOpened();
  void notifyPickerClosed();

  void updateWindowList(WindowMapPtr windows);
  void updateScreenList(WindowMapPtr screens);
  WindowList windowList() const;
  WindowList screenList() const;
  // The window map first, then the screen map; null when neither holds the id.
  WindowInfoPtr windowInfo(int id) const;
  void selectSource(int sourceId, int key);

  void invokeShareScreen(bool start, int sourceId, int shareStreamId);
  void invokeShareWindow(bool start, const std::string& title, int shareStreamId);
  void invokeSystemSound(bool on);
  // Both return how many request functions ran, each of which sends one request for `listener`.
  int invokeListCallbacks(ARequestListener* listener, int kind, const std::string& roomId, const std::string& token);
  int invokeListCallbacks(ARequestListener* listener, int kind, int peerId, const std::string& roomId, int status);
  void stopCurrentShare();

  void setRoomInfo(std::shared_ptr<YRoomInfo> room);
  std::string roomId() const;
  // The share link's text after its first "token=", up to the next '&' or '#'.
  std::string tokenFromUrl() const;
  static std::string tokenOf(const std::string& shareLink);
  int currentSourceId() const;
  int shareStreamId() const;
  void setShareStreamId(int id);
  std::string shareConfig() const;
  void setShareConfig(const std::string& config);
  bool isSharing() const;
  void setSharing(bool sharing);
  // The end of a meeting: no selection, no room, no share stream or configuration, not sharing.
  void resetShareState();

 private:
  WindowInfoPtr windowInfoLocked(int id) const;
  static void flatten(const WindowMapPtr& map, WindowList* out);

  mutable std::mutex mutex_;
  std::function<void()> pickerOpened_;
  std::function<void()> pickerClosed_;
  std::function<void(bool)> systemSound_;
  std::function<void(bool, int, int)> shareScreen_;
  std::function<void(bool, std::string, int)> shareWindow_;
  int lastKey_ = 0;
  std::map<int, std::function<void()>> refreshCallbacks_;
  std::map<int, std::function<void(bool)>> selectCallbacks_;
  std::map<int, std::vector<RequestFn>> requestCallbacks_;
  WindowList windows_;
  WindowList screens_;
  WindowMapPtr windowMap_;
  WindowMapPtr screenMap_;
  std::function<void(int)> selectionChanged_;
  int currentSourceId_ = -1;
  std::shared_ptr<YRoomInfo> roomInfo_;
  int shareStreamId_ = 0;
  std::string shareConfig_;
  bool sharing_ = false;
};

}  // namespace kestro_native
