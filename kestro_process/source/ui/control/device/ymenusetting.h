// The device quick menus of the meeting window: the camera menu (cameras over a small preview)
// and the audio menu (microphones and speakers, each with "Default device", and the way to the
// device setting popup). A row click changes the shared record, reports it and closes the menu.
// GUI thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "kestro_process/source/ui/control/device/ysettingobject.h"
#include "kestro_process/source/ui/control/menu/ysettingwidget.h"
#include "kestro_process/source/ui/kit/clickablewidget.h"
#include "platform/media/video_frame.h"

class QFrame;
class QSvgWidget;
class QHBoxLayout;
class QWidgetAction;

namespace kestro_native {

class RenderWidgetCallback;
class RenderWidgetWrapper;
class YTextLabel;
class YUiEventCallback;

// One menu row: an icon cell and a text; a selectable row's icon is its check mark.
class ItemMenu : public ClickableWidget {
  Q_OBJECT

 public:
  static ItemMenu* makeHeaderItem(const QString& text, const QString& svg, QSize iconSize, QWidget* parent = nullptr);
  static ItemMenu* makeItem(const QString& text, const QString& svg, QSize iconSize, QWidget* parent = nullptr);

  void setText(const QString& text);
  void setIcon(const QString& svg, QSize size);
  void showCheck();
  void hideCheck();
  bool isChecked() const;  // Read by tests.

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  ItemMenu(bool header, QWidget* parent);

  YTextLabel* label = nullptr;
  QSvgWidget* icon = nullptr;
  QHBoxLayout* rowLayout = nullptr;
  bool header = false;
};

// Device-menu base.
class YMenuSetting : public YSettingWidget {
  Q_OBJECT

 public:
  explicit YMenuSetting(QWidget* parent = nullptr);

  void setCurrentDevice(YCallDevicePtr record);
  YCallDevicePtr currentDevice() const { return device; }  // Read by tests.
  virtual void refresh() = 0;
  virtual void onDeviceListChanged(int code) = 0;
  virtual void showAtAnchor() = 0;
  // Where the last rebuild placed the menu, in global coordinates.
  QPoint placement() const { return placed; }
  int contentHeight() const { return contentH; }  // Read by tests.

 protected:
  // Takes every item out of the column and hides its widget; nothing is deleted.
  void clearColumn();
  void addToColumn(QWidget* widget, Qt::Alignment alignment = Qt::Alignment());
  void place(int dx, int dy);

  YCallDevicePtr device;
  QVBoxLayout* column = nullptr;
  QWidgetAction* contentAction = nullptr;
  QWidget* anchor = nullptr;
  YUiEventCallback* events = nullptr;
  int contentH = 0;
  QPoint placed;
};

class YMenuCam : public YMenuSetting {
  Q_OBJECT

 public:
  YMenuCam(RenderWidgetCallback* callback, std::shared_ptr<RenderWidgetWrapper> localTile, YCallDevicePtr record,
           YUiEventCallback* eventCallback, QWidget* anchor);
  ~YMenuCam() override;

  void refresh() override;
  void onDeviceListChanged(int code) override;
  void showAtAnchor() override;
  void renderPreviewFrame(const webrtc::VideoFrame& frame);
  void setCameraOff(bool off);
  void repaintPreview();
  // The row of a camera, by id and name; null when none was made.
  ItemMenu* rowOf(const std::string& id, const std::string& name) const;

 public slots:
  void updateLanguage();

 private:
  void rebuild();
  void choose(const std::string& id, const std::string& name);

  ItemMenu* headerRow = nullptr;
  std::shared_ptr<RenderWidgetWrapper> preview;
  YVideoDeviceList cameras;
  // Cameras may share an id: a row belongs to one id and name.
  std::map<std::pair<std::string, std::string>, ItemMenu*> rows;
};

class YMenuMic : public YMenuSetting {
  Q_OBJECT

 public:
  YMenuMic(YUiEventCallback* eventCallback, YCallDevicePtr record, QWidget* anchor);
  ~YMenuMic() override;

  void refresh() override;
  void onDeviceListChanged(int code) override;
  void showAtAnchor() override;
  // Test seam: the microphone row a test clicks.
  ItemMenu* microRow(const std::string& guid) const;
  // Test seam: the speaker row a test clicks.
  ItemMenu* speakerRow(const std::string& guid) const;
  ItemMenu* microDefault() const { return microDefaultRow; }  // Read by tests.
  ItemMenu* speakerDefault() const { return speakerDefaultRow; }  // Read by tests.
  ItemMenu* settingsItem() const { return settingsRow; }  // Read by tests.
  const YAudioDeviceList& microList() const { return micros; }  // Read by tests.
  const YAudioDeviceList& speakerList() const { return speakerSection.entries; }  // Read by tests.

 public slots:
  void updateLanguage();

 private:
  struct Section {
    ItemMenu* header = nullptr;
    ItemMenu* defaultRow = nullptr;
    QFrame* separator = nullptr;
    std::map<std::string, ItemMenu*> rows;
    YAudioDeviceList entries;
  };
  void merge(Section& section, const YAudioDeviceList& listed);
  void rebuild();
  void buildSection(Section& section, bool input, int headerKey, const char* headerIcon, QSize headerSize);
  void choose(bool input, const std::shared_ptr<YAudioDevice>& entry);

  Section microSection;
  Section speakerSection;
  ItemMenu*& microDefaultRow = microSection.defaultRow;
  ItemMenu*& speakerDefaultRow = speakerSection.defaultRow;
  ItemMenu* settingsRow = nullptr;
  YAudioDeviceList& micros = microSection.entries;
};

}  // namespace kestro_native
