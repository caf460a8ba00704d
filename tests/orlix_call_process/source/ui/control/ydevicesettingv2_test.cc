// The device settings dialog: row order by device problems, the accept button and its tool
// tip, the button set per mode and the wheel filter.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>

#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "orlix_call_process/source/ui/control/verticalscrollbar.h"
#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/control/ydevicesettingv2.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/yspeakersetting.h"

namespace rora_call {
namespace {

// Camera stand-in: only the device count matters to the dialog.
class FakeCameraSetting : public YSettingObject {
 public:
  FakeCameraSetting(int count, YCallDevice::Ptr record) : YSettingObject(nullptr), count_(count) {
    device = std::move(record);
  }
  int countDevice() override { return count_; }
  void checkMissingState() override {}
  void initMenuMode() override {}
  void updateLanguage() override {}

 protected:
  void _changeSetting() override {}
  void _updateDeviceInfo() override {}

 private:
  int count_;
};

struct Devices {
  bool mic = true, micUnusable = false, speaker = true, speakerUnusable = false, camera = true,
       cameraUnusable = false;
};

YCallDevice::Ptr record(const Devices& d) {
  auto r = std::make_shared<YCallDevice>();
  if (d.mic) {
    r->otherMics = {std::make_shared<YAudioDevice>(0, "Mic", "mic.0")};
    r->defaultMic = r->otherMics[0];
  }
  if (d.speaker) {
    r->otherSpeakers = {std::make_shared<YAudioDevice>(0, "Out", "out.0")};
    r->defaultSpeaker = r->otherSpeakers[0];
  }
  r->micUnusable = d.micUnusable;
  r->speakerUnusable = d.speakerUnusable;
  r->cameraUnusable = d.cameraUnusable;
  return r;
}

struct Hosted {
  explicit Hosted(const Devices& d)
      : device(record(d)), camera(d.camera ? 1 : 0, device), micro(nullptr, device),
        speaker(nullptr, device) {}
  YCallDevice::Ptr device;
  FakeCameraSetting camera;
  YMicroSetting micro;
  YSpeakerSetting speaker;
};

TEST(YDeviceSetting2, RowsPutDeviceProblemsFirst) {
  struct Case { const char* name; Devices d; bool video; std::vector<const char*> order; } cases[] = {
      {"mic missing", {false}, true, {"micro", "speaker", "camera"}},
      {"all fine video", {}, true, {"camera", "micro", "speaker"}},
      {"all fine audio", {}, false, {"micro", "speaker"}},
      {"speaker unusable, camera missing", {true, false, true, true, false}, true,
       {"speaker", "camera", "micro"}},
  };
  for (const auto& k : cases) {
    YDeviceSetting2 dialog;  // declared first: the hosted widgets go before it
    Hosted h(k.d);
    dialog.showSettings(&h.camera, &h.micro, &h.speaker, true, k.video, nullptr);
    std::vector<QWidget*> expected;
    for (const char* n : k.order)
      expected.push_back(std::string(n) == "micro"     ? static_cast<QWidget*>(&h.micro)
                         : std::string(n) == "speaker" ? static_cast<QWidget*>(&h.speaker)
                                                       : static_cast<QWidget*>(&h.camera));
    EXPECT_EQ(dialog.rows(), expected) << k.name;
    EXPECT_FALSE(h.micro.isFloatMode()) << k.name;
  }
}

TEST(YDeviceSetting2, StartCallNeedsMicrophoneAndSpeaker) {
  YDeviceSetting2 dialog;
  Hosted missing(Devices{false});
  dialog.showSettings(&missing.camera, &missing.micro, &missing.speaker, true, true, nullptr);
  EXPECT_FALSE(dialog.acceptButton()->isEnabled());
  EXPECT_EQ(dialog.acceptButton()->toolTip(), localizedText(130));

  Hosted fine(Devices{});
  dialog.showSettings(&fine.camera, &fine.micro, &fine.speaker, true, true, nullptr);
  EXPECT_TRUE(dialog.acceptButton()->isEnabled());
  EXPECT_TRUE(dialog.acceptButton()->toolTip().isEmpty());
  EXPECT_EQ(dialog.rows().size(), 3u) << "the widgets of the earlier fill are gone";
}

TEST(YDeviceSetting2, ButtonsFollowTheModeOfEachFillAndSurviveALanguageChange) {
  YDeviceSetting2 dialog;
  Hosted h(Devices{});
  dialog.showSettings(&h.camera, &h.micro, &h.speaker, false, false, nullptr);
  EXPECT_TRUE(dialog.acceptButton()->isHidden());
  EXPECT_EQ(dialog.cancelButton()->text(), "OK");
  dialog.updateLanguage();
  EXPECT_EQ(dialog.cancelButton()->text(), "OK");

  dialog.showSettings(&h.camera, &h.micro, &h.speaker, true, false, nullptr);
  EXPECT_FALSE(dialog.acceptButton()->isHidden()) << "shown again for the check before a call";
  EXPECT_NE(dialog.cancelButton()->text(), "OK");
  dialog.updateLanguage();
  EXPECT_NE(dialog.cancelButton()->text(), "OK");
}

TEST(YDeviceSetting2, CentredOnTheAnchorAndAlignedWithItsTop) {
  YDeviceSetting2 dialog;
  Hosted h(Devices{});
  QWidget anchor;
  anchor.setGeometry(100, 50, 1000, 600);
  dialog.showSettings(&h.camera, &h.micro, &h.speaker, false, true, &anchor);
  EXPECT_EQ(dialog.pos(), QPoint(100 + (1000 - dialog.width()) / 2, 50));
}

TEST(YDeviceSetting2, WheelOverAFocusedSliderIsSwallowed) {
  YDeviceSetting2 dialog;
  Hosted h(Devices{});
  dialog.showSettings(&h.camera, &h.micro, &h.speaker, true, false, nullptr);
  dialog.show();
  QApplication::setActiveWindow(&dialog);
  h.micro.volumeSlider()->show();
  h.micro.volumeSlider()->setFocus();
  QApplication::processEvents();
  const int before = h.micro.volumeSlider()->value();
  QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(h.micro.volumeSlider(), &wheel);
  ASSERT_TRUE(h.micro.volumeSlider()->hasFocus());
  EXPECT_EQ(h.micro.volumeSlider()->value(), before);
}

// The form: a fixed 448 x 550 dialog, the thin overlay bar over the scroll area while its own bars
// are off, and the accept button's blue and disabled looks.
TEST(YDeviceSetting2, FormSizeOverlayScrollBarAndButtonLooks) {
  YDeviceSetting2 dialog;
  Hosted h(Devices{});
  h.micro.setMinimumHeight(700);  // more than the dialog can show
  dialog.showSettings(&h.camera, &h.micro, &h.speaker, true, true, nullptr);
  dialog.show();
  QApplication::processEvents();
  EXPECT_EQ(dialog.size(), QSize(448, 550));
  EXPECT_EQ(dialog.minimumSize(), QSize(448, 550));
  EXPECT_EQ(dialog.maximumSize(), QSize(450, 550));
  auto* area = dialog.findChild<QScrollArea*>("scrollArea");
  ASSERT_NE(area, nullptr);
  EXPECT_EQ(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_FALSE(area->verticalScrollBar()->isVisible());
  auto* bar = area->findChild<VerticalScrollbar*>();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible()) << "the rows below the fold have a bar to show them";
  EXPECT_EQ(bar->geometry().right() + 1, area->width() - 4);
  EXPECT_EQ(bar->width(), 8);
  EXPECT_GE(bar->handleHeight(), 40);
  // The bar follows a resize of the area.
  area->resize(area->width() - 20, area->height());
  QApplication::processEvents();
  EXPECT_EQ(bar->geometry().right() + 1, area->width() - 4);
  // Dragged to the end, the bar moves the area's content.
  emit bar->valueChanged(area->verticalScrollBar()->maximum());
  EXPECT_GT(area->verticalScrollBar()->value(), 0);

  auto* gradient = dialog.findChild<QWidget*>("gradientWidget");
  ASSERT_NE(gradient, nullptr);
  EXPECT_TRUE(gradient->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_GE(gradient->minimumHeight(), 80);

  auto colourAt = [](QWidget* w) { return w->grab().toImage().pixelColor(6, w->height() / 2).name(); };
  EXPECT_EQ(colourAt(dialog.acceptButton()), "#0068ff");
  dialog.diableAcceptButton(true);
  EXPECT_EQ(colourAt(dialog.acceptButton()), "#cde0ff");
  EXPECT_GE(dialog.acceptButton()->minimumWidth(), 120);
  EXPECT_GE(dialog.cancelButton()->minimumWidth(), 80);
}

// The form texts come from the translation file: Vietnamese sources, English translations.
TEST(YDeviceSetting2, FormTextsFollowTheLanguage) {
  YDeviceSetting2 dialog;
  Hosted h(Devices{});
  const int saved = LocalizedTextTable::language();
  struct Case {
    int language;
    const char* accept;
    const char* cancel;
  } cases[] = {{LocalizedTextTable::kEnglish, "Start call", "Cancel"},
               {LocalizedTextTable::kVietnamese, "Bắt đầu gọi", "Hủy"}};
  for (const auto& c : cases) {
    LocalizedTextTable::setLanguage(c.language);
    dialog.showSettings(&h.camera, &h.micro, &h.speaker, true, false, nullptr);
    EXPECT_EQ(dialog.acceptButton()->text(), QString::fromUtf8(c.accept));
    EXPECT_EQ(dialog.cancelButton()->text(), QString::fromUtf8(c.cancel));
    EXPECT_EQ(dialog.windowTitle(), localizedText(149));
  }
  LocalizedTextTable::setLanguage(saved);
}

// Share of the pixels of `image` close to `colour` (each channel within 40).
double shareOf(const QImage& image, QColor colour) {
  int near = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
          std::abs(c.blue() - colour.blue()) < 40)
        ++near;
    }
  return image.isNull() ? 0 : double(near) / (image.width() * image.height());
}

// The speaker section as the dialog shows it: captions in both languages, the list's, slider's and
// play control's looks, a 24 x 24 play/pause picture over the progress bar, and the test row
// between the list and the volume slider.
TEST(YDeviceSetting2, SpeakerSectionCaptionsPictureAndRowOrder) {
  const int saved = LocalizedTextTable::language();
  YDeviceSetting2 dialog;
  Hosted h(Devices{});
  struct Case {
    int language;
    const char* device;
    const char* volume;
  } cases[] = {{LocalizedTextTable::kEnglish, "Speakers", "Volume"},
               {LocalizedTextTable::kVietnamese, "Loa/tai nghe", "Âm lượng"}};
  for (const auto& c : cases) {
    LocalizedTextTable::setLanguage(c.language);
    h.speaker.updateLanguage();
    EXPECT_EQ(h.speaker.deviceCaption()->text(), QString::fromUtf8(c.device));
    EXPECT_EQ(h.speaker.volumeCaption()->text(), QString::fromUtf8(c.volume));
  }
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  dialog.showSettings(&h.camera, &h.micro, &h.speaker, true, false, nullptr);
  h.speaker.updateLanguage();
  dialog.show();
  QApplication::processEvents();

  const char* caption = "font-family: Roboto;font-size: 13px;font-weight: normal;color:#72808e; margin-top:10px;\n";
  for (QLabel* label : {h.speaker.deviceCaption(), h.speaker.volumeCaption()}) {
    EXPECT_EQ(label->styleSheet(), caption);
    EXPECT_EQ(label->height(), 30);
    EXPECT_TRUE(label->isVisible());
  }
  EXPECT_TRUE(h.speaker.comboBox()->styleSheet().startsWith("QComboBox {\n\tfont-family: Roboto;"));
  // The microphone's list beside it has the same look but for its item view's background.
  EXPECT_EQ(h.micro.comboBox()->styleSheet(),
            "QComboBox {\n\tfont-family: Roboto;\n  \tfont-size: 14px;\n\tborder: 1px solid #e1e4ea;\n\tborder-radius: "
            "6px;\n\tpadding-left:10px;\t\n\toutline: 0px;\n\tcolor: black;\n\tbackground-color: rgb(255, 255, "
            "255);\n}\nQComboBox:disabled {\n\tcolor: #abb4bc;\n\tbackground-color: #f4f5f7;\n}\nQComboBox:selected "
            "{\n\tborder-color: rgb(0, 106, 255);\n}\nQComboBox:on {\n\tborder-color: rgb(0, 106, "
            "255);\n}\n\nQComboBox::drop-down {\n\tsubcontrol-origin: padding;\n\tsubcontrol-position: top "
            "right;\n\twidth: 35px;\n\tbackground: transparent;\n}\n\nQComboBox::down-arrow {\n     image: "
            "url(:/icon/resources/offical/dropdown.png);\n\twidth: 25px;\n\theight: 25px;\n}\nQComboBox "
            "QAbstractItemView{\n\tbackground-color: rgba(255, 255, 255);\n\tcolor:rgb(0, 0, 0);\n\toutline: "
            "none;\n\tborder: 1px solid rgba(0,0,0,50);\n\tborder-radius:6px;\n\tpadding:3px;\n\tselection-"
            "background-color:rgb(230, 240, 255);\n\tselection-color:rgb(0, 0, 0);\t\n}");
  EXPECT_EQ(h.micro.comboBox()->font().family(), "Roboto");
  EXPECT_TRUE(h.speaker.comboBox()->styleSheet().contains("url(:/icon/resources/offical/dropdown.png)"));
  EXPECT_TRUE(h.speaker.volumeSlider()->styleSheet().startsWith(
      "QSlider::groove:horizontal {\nheight: 4px;\nborder-radius: 2px;\n}\n\nQSlider::add-page:horizontal {\t\n"
      "background: rgb(175,175,175);"));
  EXPECT_EQ(h.speaker.playControl()->styleSheet(),
            "QWidget{border-radius: 20px;\nbackground-color: #e5efff;}\n\nQPushButton:checked{image: "
            "url(:/icon/resources/offical/play.png); background:transparent}\n\nQPushButton{image: "
            "url(:/icon/resources/offical/pause.png);background:transparent}\n\nQSlider::groove:horizontal {\n"
            "height: 4px;\nborder-radius: 2px;\n}\n\nQSlider::add-page:horizontal {\t\nbackground: #abcdff;\n"
            "border-radius: 2px;\n}\n\nQSlider::sub-page:horizontal {\nbackground:#0068ff;\nborder-radius: 2px;\n}\n\n"
            "QSlider::handle {\nmargin:-7 0 -7 0px;\nwidth:18px;\nborder-radius:9px;\nbackground:#ffffff;\n}");

  EXPECT_EQ(h.speaker.statusRow()->width(), h.speaker.testRow()->width()) << "the status row takes the whole width";
  // Top to bottom: caption, list, test row, caption, slider.
  auto top = [&](QWidget* w) { return w->mapTo(&h.speaker, QPoint(0, 0)).y(); };
  const std::vector<QWidget*> rows = {h.speaker.statusRow(), h.speaker.deviceCaption(), h.speaker.comboBox(),
                                      h.speaker.testRow(), h.speaker.volumeCaption(), h.speaker.volumeSlider()};
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_TRUE(rows[i]->isVisible()) << i;
    EXPECT_LT(top(rows[i - 1]) + rows[i - 1]->height(), top(rows[i]) + 1) << "row " << i << " below row " << i - 1;
  }

  // The button is 24 x 24, over the progress bar, and shows the play picture until the sound
  // plays, then the pause picture: a blue disc with a white mark either way, the two different.
  QPushButton* button = h.speaker.testButton();
  EXPECT_EQ(button->size(), QSize(24, 24));
  EXPECT_TRUE(h.speaker.progressBar()->geometry().intersects(button->geometry()))
      << "drawn over the bar, in its cell";
  ASSERT_TRUE(button->isChecked());
  const QImage play = button->grab().toImage();
  EXPECT_GT(shareOf(play, QColor("#0068ff")), 0.4) << "the play picture is drawn";
  EXPECT_GT(shareOf(play, Qt::white), 0.03);
  button->setChecked(false);
  const QImage pause = button->grab().toImage();
  EXPECT_GT(shareOf(pause, QColor("#0068ff")), 0.4) << "the pause picture is drawn";
  EXPECT_NE(play, pause);
  button->setChecked(true);
  LocalizedTextTable::setLanguage(saved);
}

}  // namespace
}  // namespace rora_call
