// The camera setting widget: the camera list and its setting code, the status rows, the preview
// sizes per presentation, and the live preview fed from a camera capturer on its own thread.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "orlix_call_process/source/ui/control/renderwidget.h"
#include "orlix_call_process/source/ui/control/ycamerasetting.h"
#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"
#include "platform/capture/fake_camera.h"

namespace rora_call {
namespace {

// Each call allocates a new entry, so two calls with the same id and name give equal contents
// behind different pointers. A list and a camera in use built this way name one device without
// sharing an object.
std::shared_ptr<YVideoDevice> camera(const char* id, const char* name) {
  return std::make_shared<YVideoDevice>(id, name);
}

// Nothing here ties the camera in use to the list. It may be null, share a listed entry's pointer,
// or only equal one by content, and the tests use all three forms.
YCallDevice::Ptr cameras(YVideoDeviceList list, std::shared_ptr<YVideoDevice> inUse) {
  auto record = std::make_shared<YCallDevice>();
  record->otherCameras = std::move(list);
  record->defaultCamera = std::move(inUse);
  return record;
}

// The record is shared and not copied: the widget receives the same object the test holds, so a
// test can edit the record later or compare its pointer with the one in a signal.
std::unique_ptr<YCameraSetting> makeWidget(YCallDevice::Ptr record, bool defaultImage = false,
                                           std::shared_ptr<RenderWidgetWrapper> source = {}) {
  return std::make_unique<YCameraSetting>(nullptr, std::move(source), defaultImage, 0, nullptr,
                                          std::move(record));
}

QStringList items(const QComboBox* combo) {
  QStringList out;
  for (int i = 0; i < combo->count(); ++i) out << combo->itemText(i);
  return out;
}

TEST(YCameraSetting, CameraInUseComesFirstAndChoicesReportCode4) {
  // This is a separate object from the second list entry, though both carry "/dev/video2" and "USB
  // camera". The widget has to match by content: three list entries plus this one must give three
  // rows, not four.
  auto usb = camera("/dev/video2", "USB camera");
  auto record = cameras({camera("/dev/video0", "Built-in"), camera("/dev/video2", "USB camera"),
                         camera("/dev/video2", "USB camera (IR)")},
                        usb);
  auto widget = makeWidget(record);
  QSignalSpy saved(widget.get(), &YSettingObject::saveNewSetting);
  // Same id and name is the same camera; a second name on the same id is another one.
  EXPECT_EQ(items(widget->comboBox()),
            (QStringList{"USB camera", "Built-in", "USB camera (IR)"}));
  EXPECT_EQ(widget->countDevice(), 3);
  EXPECT_EQ(widget->comboBox()->currentIndex(), 0);
  EXPECT_EQ(saved.count(), 0) << "filling the list reports nothing";

  // Row numbers are not list positions. The camera in use takes row 0, so row 1 is "Built-in",
  // which is otherCameras[0] in the record.
  widget->comboBox()->setCurrentIndex(1);
  ASSERT_EQ(saved.count(), 1);
  EXPECT_EQ(saved[0][1].toInt(), YSettingObject::kCameraChanged);
  // Compares pointers: the signal carries the record the widget was built with, already updated,
  // not a copy of it.
  EXPECT_EQ(saved[0][0].value<YCallDevice::Ptr>(), record);
  ASSERT_TRUE(record->defaultCamera);
  EXPECT_EQ(record->defaultCamera->id, "/dev/video0");
  EXPECT_EQ(record->defaultCamera->name, "Built-in");
  EXPECT_NE(record->defaultCamera, record->otherCameras[0]) << "a new entry, not the listed one";

  // A refill (language change, device update) lists the new choice first and reports nothing.
  widget->updateLanguage();
  // The count is still the one from the choice above, so the refill added no signal even though
  // the current row was rebuilt.
  EXPECT_EQ(saved.count(), 1);
  EXPECT_EQ(items(widget->comboBox()),
            (QStringList{"Built-in", "USB camera", "USB camera (IR)"}));
}

TEST(YCameraSetting, StatusRowTable) {
  // The rows are filled by position, so the field order matters. The title and tip are ids for
  // localizedText, the list holds the expected combo rows, and the preview flag also decides
  // whether the last check of the loop applies.
  struct Case {
    const char* name;
    YCallDevice::Ptr record;
    bool unusable;
    int title, tip;
    bool good;
    QStringList list;
    bool enabled, preview;
  };
  // The list and the camera in use share this one pointer, and so do the cases. Each case still
  // gets its own record, so setting cameraUnusable for one leaves the others alone.
  const auto one = camera("0", "Cam");
  const Case cases[] = {
      {"no record", nullptr, false, 144, 131, false, {localizedText(132)}, false, false},
      {"no camera", cameras({}, nullptr), false, 144, 131, false, {localizedText(132)}, false, false},
      {"cameras but none in use", cameras({one}, nullptr), false, 144, 131, false,
       {localizedText(132)}, false, false},
      {"camera unusable", cameras({one}, one), true, 143, 143, false, {"Cam"}, true, true},
      {"camera ready", cameras({one}, one), false, 142, 133, true, {"Cam"}, true, true},
  };
  for (const auto& k : cases) {
    // The first case has no record at all, so the flag can be set only after this test.
    if (k.record) k.record->cameraUnusable = k.unusable;
    auto widget = makeWidget(k.record);
    // Attached before show() and checkMissingState(), so the expected count of one covers both
    // calls together.
    QSignalSpy rearrange(widget.get(), &YSettingObject::boudingDialogReArrage);
    QSignalSpy saved(widget.get(), &YSettingObject::saveNewSetting);
    // A child widget counts as visible only while its parents are shown. Without this call the
    // preview check would fail for the two cases that expect a preview.
    widget->show();
    widget->checkMissingState();
    EXPECT_EQ(rearrange.count(), 1) << k.name;
    EXPECT_EQ(widget->statusText()->text(), localizedText(k.title)) << k.name;
    EXPECT_EQ(widget->statusIcon()->toolTip(), localizedText(k.tip)) << k.name;
    EXPECT_EQ(widget->statusRow()->styleSheet(), k.good ? kStatusGoodStyle : kStatusBadStyle)
        << k.name;
    // ReturnByValue selects the overload that returns a pixmap object, so isNull() can be called
    // even when the label has no pixmap.
    EXPECT_FALSE(widget->statusIcon()->pixmap(Qt::ReturnByValue).isNull()) << k.name;
    EXPECT_EQ(items(widget->comboBox()), k.list) << k.name;
    EXPECT_EQ(widget->comboBox()->isEnabled(), k.enabled) << k.name;
    EXPECT_EQ(widget->previewArea()->isVisible(), k.preview) << k.name;
    // Without a listed camera there is nothing to report.
    widget->comboBox()->setCurrentIndex(0);
    if (!k.preview) { EXPECT_EQ(saved.count(), 0) << k.name; }
  }
}

TEST(YCameraSetting, PreviewSizesPerPresentation) {
  const auto one = camera("0", "Cam");
  auto floating = makeWidget(cameras({one}, one), true);
  RenderWidgetWrapper* view = floating->previewView();
  // A fatal check, because the lines below dereference both pointers.
  ASSERT_TRUE(view && view->widget());
  EXPECT_TRUE(view->isShowDefaultImage()) << "starts on the camera-off image";
  floating->resize(320, floating->height());
  floating->setShowDefaultImage(false);
  EXPECT_FALSE(view->isShowDefaultImage());
  // The preview follows the widget's width less 36, here 284 pixels, while its height stays 90.
  EXPECT_EQ(view->widget()->width(), 320 - 36);
  EXPECT_EQ(floating->previewArea()->size(), QSize(320 - 36, 90));
  floating->show();
  EXPECT_TRUE(view->widget()->isVisible()) << "the preview shows inside its area";

  auto inDialog = makeWidget(cameras({one}, one));
  QObject filter;
  inDialog->disableFloatMode(&filter);
  EXPECT_EQ(inDialog->width(), 435);
  EXPECT_EQ(inDialog->comboBox()->width(), 400);
  // In the dialog the preview does not use the floating rule: 435 less 36 would be 399, but the
  // expected width is 400, the same as the combo box, and the height grows from 90 to 135.
  EXPECT_EQ(inDialog->previewView()->widget()->size(), QSize(400, 135));
  EXPECT_EQ(inDialog->previewArea()->size(), QSize(400, 135));
  // Switching to the camera-off image must not bring back the floating size.
  inDialog->setShowDefaultImage(true);
  EXPECT_EQ(inDialog->previewView()->widget()->size(), QSize(400, 135));
  inDialog->show();
  EXPECT_TRUE(inDialog->bottomRule()->isVisible());
  EXPECT_FALSE(inDialog->titleRow()->isVisible());
}

// An I420 frame whose left half is red and right half blue.
webrtc::VideoFrame redBlueFrame(int w, int h) {
  // The strides equal the plane widths (w for Y, w / 2 for U and V), so rows lie back to back and
  // row * w finds the start of a luma row. The width must divide by 4 and the height by 2 for the
  // halves to fill each plane exactly.
  webrtc::VideoFrame frame;
  frame.CreateEmptyFrame(w, h, w, w / 2, w / 2);
  auto* buffer = static_cast<webrtc::I420Buffer*>(frame.video_frame_buffer().get());
  for (int row = 0; row < h; ++row) {
    std::memset(buffer->MutableDataY() + row * w, 81, w / 2);
    std::memset(buffer->MutableDataY() + row * w + w / 2, 41, w / 2);
  }
  // The chroma planes have half the width and height. For 320x180 that is 90 rows of 160 bytes, 80
  // for each colour. Y 81, U 90, V 240 converts to red and Y 41, U 240, V 110 to blue.
  for (int row = 0; row < h / 2; ++row) {
    std::memset(buffer->MutableDataU() + row * w / 2, 90, w / 4);
    std::memset(buffer->MutableDataU() + row * w / 2 + w / 4, 240, w / 4);
    std::memset(buffer->MutableDataV() + row * w / 2, 240, w / 4);
    std::memset(buffer->MutableDataV() + row * w / 2 + w / 4, 110, w / 4);
  }
  return frame;
}

// The limits leave room for rounding in colour conversion and scaling, yet no pixel can pass both
// this test and the blue one.
bool isRedPixel(QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; }
bool isBlue(QColor c) { return c.blue() > 150 && c.red() < 90 && c.green() < 90; }

TEST(YCameraSetting, PreviewIsMirroredAndTakesFramesFromAnotherThread) {
  const auto one = camera("0", "Cam");
  auto widget = makeWidget(cameras({one}, one));
  QWidget* view = widget->previewView()->widget();
  ASSERT_EQ(view->size(), QSize(widget->width() - 36, 90));
  // The thread is joined before the widget is used again, so the two threads never touch it at the
  // same time and the captured references stay valid.
  std::thread engine([&] { widget->renderFrame(7, redBlueFrame(320, 180)); });
  engine.join();
  widget->repaintWidget();
  const QImage shown = view->grab().toImage();
  // A 320x180 frame scaled to a height of 90 is 160 wide, so it spans 80 pixels to each side of
  // the middle. Sampling 40 pixels left and right hits the centre of each half.
  const int mid = shown.width() / 2;
  // The frame fills the height, centred; mirroring puts its right (blue) half on the left.
  EXPECT_TRUE(isBlue(shown.pixelColor(mid - 40, 45))) << shown.pixelColor(mid - 40, 45).name().toStdString();
  EXPECT_TRUE(isRedPixel(shown.pixelColor(mid + 40, 45))) << shown.pixelColor(mid + 40, 45).name().toStdString();

  widget->setShowDefaultImage(true);
  const QColor off = view->grab().toImage().pixelColor(mid - 40, 45);
  EXPECT_FALSE(isBlue(off) || isRedPixel(off)) << "the camera-off image replaces the video";
}

TEST(YCameraSetting, PreviewMirrorsTheLocalViewFedByACapturer) {
  // The window's local view is the frame source; the capturer's thread feeds both, as the engine
  // does with local camera frames.
  auto* local = new RenderWidget(nullptr, 1, nullptr, nullptr);
  local->resize(320, 180);
  auto source = std::make_shared<RenderWidgetWrapper>(local);
  const auto one = camera("0", "Cam");
  auto widget = makeWidget(cameras({one}, one), false, source);

  auto state = std::make_shared<cricket::FakeCameraState>();
  cricket::FakeVideoCapturer capturer(state, cricket::Device("Cam", "0"), {});
  // The handler runs during PushFrame on the pushing thread and uses source and widget by
  // reference, so no frame may be pushed once source has been reset. The local view gets each
  // frame before the preview does.
  capturer.ConnectFrameHandler([&](cricket::VideoCapturer*, const cricket::VideoFrame& captured) {
    const webrtc::VideoFrame frame(captured.buffer, 0, 0, captured.rotation);
    source->renderFrame(frame);
    widget->renderFrame(0, frame);
  });
  std::thread capture([&] { capturer.PushFrame(640, 360, 1, 200); });
  capture.join();
  // No event loop runs in the test, so work queued for this thread by the capture thread is done
  // only when events are processed here.
  QCoreApplication::processEvents();
  const QImage shown = widget->previewView()->widget()->grab().toImage();
  const QColor centre = shown.pixelColor(shown.width() / 2, 45);
  EXPECT_GT(centre.red(), 190) << centre.name().toStdString();
  // Red and blue nearly equal means a grey picture, so the pixel tells the frames apart by
  // brightness alone: above 190 for this one, below 60 for the next.
  EXPECT_NEAR(centre.red(), centre.blue(), 4);

  // Assigning to a std::thread that is still joinable ends the program, so the join above has to
  // come first.
  capture = std::thread([&] { capturer.PushFrame(640, 360, 2, 40); });
  capture.join();
  QCoreApplication::processEvents();
  const QColor darker =
      widget->previewView()->widget()->grab().toImage().pixelColor(shown.width() / 2, 45);
  EXPECT_LT(darker.red(), 60) << "the newest frame of the local view";
  source.reset();
  // Deferred deletes are not carried out by a plain processEvents() outside an event loop. Asking
  // for that event type by name, for all objects, runs them before the test ends.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The floating widgets' title row: a 16-pixel semibold "Device Status" and a 22-pixel close button.
TEST(DeviceSettingTitleRow, SameLookInTheThreeWidgets) {
  auto record = cameras({camera("c", "cam")}, camera("c", "cam"));
  std::vector<std::unique_ptr<QWidget>> widgets;
  widgets.push_back(makeWidget(record));
  widgets.push_back(std::make_unique<YMicroSetting>(nullptr, record));
  widgets.push_back(std::make_unique<YSpeakerSetting>(nullptr, record));
  for (const auto& widget : widgets) {
    SCOPED_TRACE(widget->metaObject()->className());
    // The lookup goes by object name and must use the widgets' own spelling; a different one
    // returns null and stops at the checks below.
    auto* title = widget->findChild<QLabel*>("lblTittle");
    auto* exit = widget->findChild<QPushButton*>("btnExit");
    ASSERT_TRUE(title);
    ASSERT_TRUE(exit);
    // Fonts and colours from a style sheet are applied when a widget is polished, which normally
    // happens on first show. The widget is shown only later, so the values read below need this
    // call.
    title->ensurePolished();
    EXPECT_EQ(title->font().pixelSize(), 16);
    EXPECT_GE(title->font().weight(), QFont::DemiBold);
    EXPECT_EQ(title->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(title->minimumHeight(), 38);
    EXPECT_EQ(title->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    // Equal minimum and maximum sizes keep the button at 22x22 whatever the layout does.
    EXPECT_EQ(exit->minimumSize(), QSize(22, 22));
    EXPECT_EQ(exit->maximumSize(), QSize(22, 22));
    EXPECT_EQ(exit->cursor().shape(), Qt::PointingHandCursor);
    // The widget must be visible first, or the check after the click would pass without the button
    // doing anything.
    widget->show();
    exit->click();
    EXPECT_FALSE(widget->isVisible());
  }
}

}  // namespace
}  // namespace rora_call
