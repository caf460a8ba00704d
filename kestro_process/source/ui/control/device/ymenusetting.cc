/*
 * Builds the two quick menus, each as one content widget inside a widget action. A rebuild empties
 * the column, puts cached rows back in the order of the current device list, sets the check marks
 * and works out the menu's position from the summed widget heights. Rows are kept between
 * rebuilds, so each row's click handler is connected once. A click on a device row changes the
 * shared record, and the marks follow at the next rebuild, which showAtAnchor starts with.
 */
#include "kestro_process/source/ui/control/device/ymenusetting.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QSvgWidget>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <algorithm>

#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/kestro_process/yuieventcallback.h"
#include "kestro_process/source/ui/control/device/ycamerasetting.h"
#include "kestro_process/source/ui/control/renderwidget.h"
#include "kestro_process/source/ui/kit/ybutton.h"

namespace kestro_native {

namespace {
// Keys for deviceText; updateLanguage looks them up again for the rows already made.
constexpr int kSelectCamera = 212;
constexpr int kSelectMic = 213;
constexpr int kSelectSpeaker = 214;
constexpr int kAudioSettings = 215;
constexpr int kMenuDefaultDevice = 216;
const char* kCheckIcon = ":/icon/resources/svg/check.svg";
const QSize kCheckSize(14, 10);
}  // namespace

// ------------------------------------------------------------------ row

ItemMenu::ItemMenu(bool isHeader, QWidget* parent) : ClickableWidget(parent), header(isHeader) {
  setFixedHeight(31);
  rowLayout = new QHBoxLayout(this);
  rowLayout->setDirection(QBoxLayout::LeftToRight);
  rowLayout->setAlignment(Qt::AlignCenter);
  rowLayout->setContentsMargins(17, 0, 17, 0);
  rowLayout->setSpacing(4);
  auto* cell = new QFrame(this);
  cell->setFixedSize(24, 24);
  icon = new QSvgWidget(cell);
  label = new YTextLabel(this);
  label->setElideEnabled(false);
  // Device names come from outside the program, so any markup in them is shown as plain
  // characters.
  label->setTextFormat(Qt::PlainText);
  label->setStyleSheet(header ? "QLabel {color: #7F8C99; font-size: 13px; font-weight:600;}"
                              : "QLabel {color: #050A19; font-size: 13px;}");
  rowLayout->addWidget(cell, 0, Qt::AlignLeft);
  rowLayout->addWidget(label, 1, Qt::AlignLeft);
}

ItemMenu* ItemMenu::makeHeaderItem(const QString& text, const QString& svg, QSize iconSize, QWidget* parent) {
  auto* row = new ItemMenu(true, parent);
  row->setText(text);
  row->setIcon(svg, iconSize);
  return row;
}

ItemMenu* ItemMenu::makeItem(const QString& text, const QString& svg, QSize iconSize, QWidget* parent) {
  auto* row = new ItemMenu(false, parent);
  row->setText(text);
  row->setIcon(svg, iconSize);
  // A selectable row starts without its mark; rebuild shows it on the chosen one.
  row->icon->hide();
  return row;
}

void ItemMenu::setText(const QString& text) { label->setText(text); }

void ItemMenu::setIcon(const QString& svg, QSize size) {
  icon->setFixedSize(size);
  // Centres the icon in the 24 by 24 cell: the 14 by 10 check mark goes to x 5, y 7.
  icon->move((24 - size.width()) / 2, (24 - size.height()) / 2);
  if (!svg.isEmpty()) icon->load(svg);
}

void ItemMenu::showCheck() {
  if (!header) icon->show();
}

void ItemMenu::hideCheck() {
  if (!header) icon->hide();
}

// Tests isHidden rather than isVisible, because a marked row in a closed menu is not visible but
// has not been hidden itself.
bool ItemMenu::isChecked() const { return !header && !icon->isHidden(); }

void ItemMenu::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), hover() == 0 && !header ? QColor("#f0f1f4") : QColor(Qt::transparent));
}

// ------------------------------------------------------------------ base

YMenuSetting::YMenuSetting(QWidget* parent) : YSettingWidget(parent), anchor(parent) {
  // Painting straight to the screen has no meaning on X11 and leaves the frame unpainted.
  setAttribute(Qt::WA_PaintOnScreen, false);
  auto* content = new QWidget(this);
  column = new QVBoxLayout(content);
  contentAction = new QWidgetAction(this);
  // The action takes ownership of content. Rows made later are children of content, so they are
  // destroyed with it.
  contentAction->setDefaultWidget(content);
  addAction(contentAction);
}

void YMenuSetting::setCurrentDevice(YCallDevicePtr record) {
  device = std::move(record);
  refresh();
}

void YMenuSetting::clearColumn() {
  while (QLayoutItem* item = column->takeAt(0)) {
    if (QWidget* w = item->widget()) w->hide();
    // takeAt hands the layout item over, so it must be deleted here; that leaves the widget alive
    // for the next rebuild.
    delete item;
  }
  contentH = 0;
}

void YMenuSetting::addToColumn(QWidget* widget, Qt::Alignment alignment) {
  column->addWidget(widget, 0, alignment);
  widget->show();
  // Sums widget heights only. Margins and spacing are not counted, so each rebuild adds a fixed
  // amount of its own before calling place.
  contentH += widget->height();
}

// Centres the menu on the anchor, shifted by dx, with the end of the counted content dy above the
// anchor's bottom edge. For an anchor of 1000 by 700, a menu 310 wide, contentH 222 and the
// offsets -80 and 65, local is (345 - 80, 700 - 222 - 65), or (265, 413). It must run after the
// last change to contentH. Without an anchor, placed keeps its old value.
void YMenuSetting::place(int dx, int dy) {
  // The menu measures its column again only when its action changes.
  column->parentWidget()->adjustSize();
  contentAction->setVisible(false);
  contentAction->setVisible(true);
  adjustSize();
  if (!anchor) return;
  const int menuWidth = std::max(width(), minimumWidth());
  const QPoint local((anchor->width() - menuWidth) / 2 + dx, anchor->height() - contentH - dy);
  placed = anchor->mapToGlobal(local);
  move(placed);
}

// ------------------------------------------------------------------ camera menu

YMenuCam::YMenuCam(RenderWidgetCallback* callback, std::shared_ptr<RenderWidgetWrapper> localTile,
                   YCallDevicePtr record, YUiEventCallback* eventCallback, QWidget* anchorWidget)
    : YMenuSetting(anchorWidget) {
  device = std::move(record);
  events = eventCallback;
  setMinimumWidth(310);
  column->setContentsMargins(0, 17, 0, 17);
  column->setSpacing(4);
  preview = makeCameraPreview(column->parentWidget(), callback, localTile, QSize(277, 95));
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &YMenuCam::updateLanguage);
  // cameras is still empty here, so this lays out just the header and the preview; refresh brings
  // in the camera rows.
  rebuild();
}

YMenuCam::~YMenuCam() {
  // Clearing the map drops pointers only; the row widgets belong to the content widget.
  rows.clear();
  cameras.clear();
  preview.reset();
  device.reset();
}

// A missing record or an empty list leaves the menu as it was. Otherwise the default camera goes
// first and is skipped when it turns up again: default 1/A with others 1/A and 2/B gives 1/A, 2/B.
// An entry that shares only the id is kept as another camera.
void YMenuCam::refresh() {
  if (!device || device->otherCameras.empty()) return;
  cameras.clear();
  if (device->defaultCamera) cameras.push_back(device->defaultCamera);
  for (const auto& camera : device->otherCameras) {
    if (!camera) continue;
    if (device->defaultCamera && camera->id == device->defaultCamera->id &&
        camera->name == device->defaultCamera->name)
      continue;
    cameras.push_back(camera);
  }
  rebuild();
}

void YMenuCam::onDeviceListChanged(int code) {
  if (code == 11 || code == 12) refresh();
}

void YMenuCam::rebuild() {
  clearColumn();
  if (!headerRow) {
    headerRow = ItemMenu::makeHeaderItem(deviceText(kSelectCamera), ":/icon/resources/svg/cam-setting.svg",
                                         QSize(18, 14), column->parentWidget());
  }
  addToColumn(headerRow);
  for (const auto& camera : cameras) {
    const auto key = std::make_pair(camera->id, camera->name);
    // A new key gets a null entry, which is filled in through the reference. The row of a camera
    // that has gone stays hidden in the map and is used again if the camera returns.
    ItemMenu*& row = rows[key];
    if (!row) {
      row = ItemMenu::makeItem(QString::fromStdString(camera->name), kCheckIcon, kCheckSize, column->parentWidget());
      // The key is captured by value, because the click comes long after the loop variable is
      // gone.
      connect(row, &ClickableWidget::mouseClicked, this, [this, key] { choose(key.first, key.second); });
    }
    addToColumn(row);
  }
  if (QWidget* view = preview ? preview->widget() : nullptr) {
    addToColumn(view, Qt::AlignCenter);
    // Matches the column's top and bottom margins of 17 each. With two cameras and a preview 95
    // high, contentH is 3 * 31 + 95 + 34 = 222.
    contentH += 34;
  }
  for (const auto& camera : cameras) {
    ItemMenu* row = rowOf(camera->id, camera->name);
    if (!row) continue;
    const auto& chosen = device ? device->defaultCamera : nullptr;
    if (chosen && chosen->id == camera->id && chosen->name == camera->name) {
      row->showCheck();
    } else {
      row->hideCheck();
    }
  }
  place(-80, 65);
}

ItemMenu* YMenuCam::rowOf(const std::string& id, const std::string& name) const {
  const auto it = rows.find(std::make_pair(id, name));
  return it == rows.end() ? nullptr : it->second;
}

// The camera already chosen is set and reported again when clicked. Without a record the click
// just closes the menu.
void YMenuCam::choose(const std::string& id, const std::string& name) {
  if (device) {
    device->setVideoDevice(id, name);
    if (events) events->OnUiUpdateDevice(device, YSettingObject::kDeviceChanged);
  }
  close();
}

void YMenuCam::showAtAnchor() {
  // Brings the marks up to date and places the menu by the anchor's present size. The move is
  // repeated after show, so the menu ends up at placed even if showing it shifted the window.
  rebuild();
  show();
  move(placed);
}

void YMenuCam::renderPreviewFrame(const webrtc::VideoFrame& frame) {
  if (preview) preview->renderFrame(frame);
}

void YMenuCam::setCameraOff(bool off) {
  if (preview) preview->setShowDefaultImage(off);
}

void YMenuCam::repaintPreview() {
  if (preview) preview->repaintWidget();
}

void YMenuCam::updateLanguage() {
  if (headerRow) headerRow->setText(deviceText(kSelectCamera));
}

// ------------------------------------------------------------------ audio menu

YMenuMic::YMenuMic(YUiEventCallback* eventCallback, YCallDevicePtr record, QWidget* anchorWidget)
    : YMenuSetting(anchorWidget) {
  device = std::move(record);
  events = eventCallback;
  setMinimumWidth(310);
  column->setContentsMargins(0, 14, 0, 5);
  column->setSpacing(0);
  connect(SignalSender::instance(), &SignalSender::actionChangeLanguage, this, &YMenuMic::updateLanguage);
  // Merging before the first rebuild gives the menu its device rows from the start.
  if (device) {
    merge(microSection, device->otherMics);
    merge(speakerSection, device->otherSpeakers);
  }
  rebuild();
}

YMenuMic::~YMenuMic() { device.reset(); }

// Brings a section's entries in line with the listed devices, matched by guid. Known devices keep
// their place and new ones go to the end, so rows do not jump about as devices come and go. An
// empty list changes nothing.
void YMenuMic::merge(Section& section, const YAudioDeviceList& listed) {
  if (listed.empty()) return;
  for (const auto& entry : listed) {
    if (!entry) continue;
    auto it = std::find_if(section.entries.begin(), section.entries.end(),
                           [&](const std::shared_ptr<YAudioDevice>& e) { return e->guid == entry->guid; });
    // The id of a known device is taken over from the list, because choose passes the entry's id
    // to the record and needs the current one.
    if (it != section.entries.end()) {
      (*it)->id = entry->id;
    } else {
      // The menu keeps its own copies: the record's entries are never changed.
      section.entries.push_back(std::make_shared<YAudioDevice>(*entry));
    }
  }
  // All listed devices are in the section by now, so with distinct guids a larger count means some
  // have gone. Entries A, B, C against a list of A, C is 3 against 2, and the loop below removes
  // B.
  if (section.entries.size() == listed.size()) return;
  for (auto it = section.entries.begin(); it != section.entries.end();) {
    const std::string guid = (*it)->guid;
    const bool present = std::any_of(listed.begin(), listed.end(),
                                     [&](const std::shared_ptr<YAudioDevice>& e) { return e && e->guid == guid; });
    if (present) {
      ++it;
      continue;
    }
    const auto row = section.rows.find(guid);
    if (row != section.rows.end()) {
      // The row has to leave both the column and the map, or a later rebuild would reach a deleted
      // widget. deleteLater puts the deletion off until control is back in the event loop.
      column->removeWidget(row->second);
      row->second->hide();
      row->second->deleteLater();
      section.rows.erase(row);
    }
    it = section.entries.erase(it);
  }
}

void YMenuMic::refresh() {
  if (device) {
    merge(microSection, device->otherMics);
    merge(speakerSection, device->otherSpeakers);
  }
  rebuild();
}

void YMenuMic::onDeviceListChanged(int code) {
  // Both sections are merged again for any audio code, whichever side changed.
  if (code == 3 || code == 4 || code == 7 || code == 8) refresh();
}

// Adds one section in a fixed order: header, device rows, default row, separator. Whatever does
// not exist yet is made on the way, so after this call defaultRow and a row for each entry are
// set, which rebuild relies on when it places the marks.
void YMenuMic::buildSection(Section& section, bool input, int headerKey, const char* headerIcon, QSize headerSize) {
  QWidget* parent = column->parentWidget();
  if (!section.header) section.header = ItemMenu::makeHeaderItem(deviceText(headerKey), headerIcon, headerSize, parent);
  addToColumn(section.header);
  for (const auto& entry : section.entries) {
    ItemMenu*& row = section.rows[entry->guid];
    if (!row) {
      row = ItemMenu::makeItem(QString::fromStdString(entry->name), kCheckIcon, kCheckSize, parent);
      // A weak pointer does not keep a removed device alive, and a click after its removal does
      // nothing. The handler also sees an id updated by merge, since it reaches the same entry
      // object.
      std::weak_ptr<YAudioDevice> weak = entry;
      connect(row, &ClickableWidget::mouseClicked, this, [this, input, weak] {
        if (auto e = weak.lock()) choose(input, e);
      });
    }
    addToColumn(row);
  }
  if (!section.defaultRow) {
    section.defaultRow = ItemMenu::makeItem(deviceText(kMenuDefaultDevice), kCheckIcon, kCheckSize, parent);
    // A null entry tells choose that the default row was clicked.
    connect(section.defaultRow, &ClickableWidget::mouseClicked, this, [this, input] { choose(input, nullptr); });
  }
  addToColumn(section.defaultRow);
  if (!section.separator) {
    section.separator = new QFrame(parent);
    section.separator->setFixedHeight(1);
    section.separator->setStyleSheet("QFrame {border: 1px solid #d8d8d8;}");
  }
  addToColumn(section.separator);
}

void YMenuMic::rebuild() {
  clearColumn();
  buildSection(microSection, true, kSelectMic, ":/icon/resources/svg/voice-setting.svg", QSize(12, 18));
  buildSection(speakerSection, false, kSelectSpeaker, ":/icon/resources/svg/speaker-setting.svg", QSize(17, 14));
  if (!settingsRow) {
    // The empty path and zero size leave this row without an icon. It is not a choice, so rebuild
    // sets no mark on it.
    settingsRow = ItemMenu::makeItem(deviceText(kAudioSettings), QString(), QSize(0, 0), column->parentWidget());
    connect(settingsRow, &ClickableWidget::mouseClicked, this, [this] {
      emit SignalSender::instance()->actionShowDeviceSettingPopup();
      close();
    });
  }
  addToColumn(settingsRow);
  for (bool input : {true, false}) {
    Section& section = input ? microSection : speakerSection;
    // The record may still name a chosen device while the automatic flag is on, so the flag
    // decides first: either the default row is marked or the device with the matching guid, not
    // both. Without a record no row is marked.
    const bool automatic = device && (input ? device->autoAudioInput : device->autoAudioOutput);
    const auto chosen = device ? (input ? device->defaultMic : device->defaultSpeaker) : nullptr;
    automatic ? section.defaultRow->showCheck() : section.defaultRow->hideCheck();
    for (const auto& entry : section.entries) {
      ItemMenu* row = section.rows[entry->guid];
      (!automatic && chosen && chosen->guid == entry->guid) ? row->showCheck() : row->hideCheck();
    }
  }
  // Has to be added before place reads contentH. One microphone and one speaker give seven rows of
  // 31, two separators of 1 and this 20, so 239.
  contentH += 20;
  place(80, 55);
}

ItemMenu* YMenuMic::microRow(const std::string& guid) const {
  const auto it = microSection.rows.find(guid);
  return it == microSection.rows.end() ? nullptr : it->second;
}

ItemMenu* YMenuMic::speakerRow(const std::string& guid) const {
  const auto it = speakerSection.rows.find(guid);
  return it == speakerSection.rows.end() ? nullptr : it->second;
}

// A null entry only turns the automatic flag on and leaves the device named in the record as it
// is. A real entry turns the flag off and hands id, name and guid to the record. Only the flag and
// device of the clicked side are written here, and both cases are reported as a device change.
void YMenuMic::choose(bool input, const std::shared_ptr<YAudioDevice>& entry) {
  if (device) {
    bool& automatic = input ? device->autoAudioInput : device->autoAudioOutput;
    if (entry) {
      automatic = false;
      if (input) {
        device->setAudioInput(entry->id, entry->name, entry->guid);
      } else {
        device->setAudioOutput(entry->id, entry->name, entry->guid);
      }
    } else {
      automatic = true;
    }
    if (events) events->OnUiUpdateDevice(device, YSettingObject::kDeviceChanged);
  }
  close();
}

void YMenuMic::showAtAnchor() {
  rebuild();
  show();
  move(placed);
}

void YMenuMic::updateLanguage() {
  // Device rows are left alone because they show device names. The pointers are tested because
  // these rows are made on demand by rebuild.
  if (settingsRow) settingsRow->setText(deviceText(kAudioSettings));
  if (microSection.header) microSection.header->setText(deviceText(kSelectMic));
  if (speakerSection.header) speakerSection.header->setText(deviceText(kSelectSpeaker));
  if (microSection.defaultRow) microSection.defaultRow->setText(deviceText(kMenuDefaultDevice));
  if (speakerSection.defaultRow) speakerSection.defaultRow->setText(deviceText(kMenuDefaultDevice));
}

}  // namespace kestro_native
