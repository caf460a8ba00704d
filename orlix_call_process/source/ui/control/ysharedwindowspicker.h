// The share-screen picker of a group call: a modal grid of screen and window tiles with thumbnails, a
// "share computer sound" check box and share/cancel buttons. Confirming only asks the share-screen manager
// to request a share; the manager keeps the chosen source. GUI thread only.
#pragma once

#include <QFrame>
#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "orlix_call_process/source/ui/control/ymodal.h"
#include "rora/device/desktop_frame_callback.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class VerticalScrollbar;

namespace rora_call {

// A listed source's thumbnail as a copied 32-bit RGB image; null without pixels.
QImage shareThumbnailImage(const std::shared_ptr<webrtc::DesktopFrame>& frame);
// A window's program icon as a copied ARGB image; null when missing or short.
QImage shareIconImage(const std::shared_ptr<const capture::Image>& icon);

class YSharedWindowsSingleItem : public QFrame {
 public:
  explicit YSharedWindowsSingleItem(QWidget* parent = nullptr);
  ~YSharedWindowsSingleItem() override;

  void setTitle(const QString& title);
  void setIcon(const std::shared_ptr<const capture::Image>& icon);
  void setThumbnail(const std::shared_ptr<webrtc::DesktopFrame>& frame);
  void setSelected();
  void setSourceId(int id) { _sourceId = id; }

  // Read by tests: the tile's selection state, icon and thumbnail.
  bool isSelected() const { return _selected; }
  QLabel* iconLabel() const { return _icon; }
  QLabel* thumbnailLabel() const { return _thumbnail; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void applyStyle(bool highlighted);

  QLabel* _title = nullptr;
  QLabel* _icon = nullptr;
  QLabel* _thumbnail = nullptr;
  int _sourceId = -1;
  int _itemKey = 0;
  bool _selected = false;
};

class YSharedWindowsPicker : public YModal {
 public:
  struct ItemShare {
    QWidget* widget = nullptr;
    QListWidgetItem* row = nullptr;
    bool seen = false;
  };

  explicit YSharedWindowsPicker(QWidget* parent = nullptr);
  ~YSharedWindowsPicker() override;

  void rebuildList();
  void retranslate();

  // Seconds of the system clock unless replaced (tests).
  void setClock(std::function<int64_t()> clock) { _clock = std::move(clock); }

  // Read by tests: the list, its headings and scroll bar, and the tiles by source key.
  QListWidget* listWidget() const { return _listWidget; }
  QFrame* loadingFrame() const { return _loadingFrame; }
  QLabel* windowsHeader() const { return _windowsHeader; }
  QLabel* screensHeader() const { return _screensHeader; }
  VerticalScrollbar* scrollBar() const { return _scrollBar; }
  const std::unordered_map<std::string, std::shared_ptr<ItemShare>>& items() const { return _items; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void clearList();
  QLabel* heading(int id);
  void appendRow(const std::string& key, QWidget* widget);

  QListWidget* _listWidget = nullptr;
  std::unordered_map<std::string, std::shared_ptr<ItemShare>> _items;
  int64_t _lastRebuildTime = 0;
  QFrame* _loadingFrame = nullptr;
  QLabel* _windowsHeader = nullptr;
  QLabel* _screensHeader = nullptr;
  VerticalScrollbar* _scrollBar = nullptr;
  std::function<int64_t()> _clock;
};

}  // namespace rora_call
