// The one-to-one call window as it is drawn on an X server: pictures read back from the screen.
#include <QDir>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "orlix_call_process/source/ui/control/avatar_placeholder.h"
#include "orlix_call_process/source/ui/control/yactionitem.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/yavatar.h"
#include "orlix_call_process/source/ui/control/overlaylabel.h"
#include "orlix_call_process/source/ui/control/renderwidget.h"
#include "tests/orlix_call_process/source/ui/1_1/v2/call_window_fixture.h"
#include "tests/orlix_call_process/source/ui/picture_reference.h"
#include "tests/support/xvfb/xvfb_qt_main.h"

namespace call_window_test {
namespace {

// The window as shown on the screen; also written to $CALL_LOOK_DIR/<name>.png when that is set.
QImage shownWindow(QWidget* w, const char* name) {
  // The predicate stays false, so this spends the full 150 ms in the event loop; pending layouts
  // and paints reach the screen before it is read back.
  pumpUntil([] { return false; }, 150);
  // Reading the root window at the window's place gives what the screen really holds, including
  // anything that lies over the window. QWidget::grab() would render the widget by itself and miss
  // that. The fixed 32-bit format lets later steps read and compare pixels without caring about
  // the screen's depth.
  const QImage picture = QGuiApplication::primaryScreen()
                             ->grabWindow(0, w->x(), w->y(), w->width(), w->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
  const QByteArray dir = qgetenv("CALL_LOOK_DIR");
  // The result of save() is ignored, so a directory that cannot be written does not fail a test.
  if (!dir.isEmpty()) picture.save(QDir(QString::fromLocal8Bit(dir)).filePath(QString(name) + ".png"));
  return picture;
}

// Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted by how
// bright the eye sees it. Black gives 0, white gives 1, and a middle grey of 128 gives about 0.22,
// not 0.5.
double luminance(QRgb c) {
  auto channel = [](int v) {
    const double s = v / 255.0;
    // The curve has a straight piece near black: channel values up to 10 (10 / 255 = 0.0392) take
    // the division, 11 and above take the power.
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

// WCAG contrast ratio. The order of the two colours does not matter, equal colours give 1, and
// black on white gives 1.05 / 0.05 = 21. The added 0.05 also keeps the divisor above zero for
// black.
double contrast(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast of any pixel of the area against the area's corner pixel (its background).
double textContrast(const QImage& image, const QRect& area) {
  // The caller must pass an area that lies inside the picture and whose top-left pixel shows plain
  // background; a corner that hits a letter would turn the measure round.
  const QRgb background = image.pixel(area.topLeft());
  double best = 1;
  // QRect's bottom() and right() are the last row and column inside the area, hence the <= in both
  // loops. For an empty area the loops do not run and the result stays 1, which fails each
  // threshold used in these tests.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) best = std::max(best, contrast(image.pixel(x, y), background));
  return best;
}

// The widget's rectangle in the window's coordinates, which are also the pixel coordinates of
// shownWindow()'s picture. The window must be an ancestor of the widget, as mapTo() demands.
QRect inWindow(QWidget* window, QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); }

TEST_F(CallWindowTest, AfterCallBarButtonsLieWhollyInsideTheWindow) {
  outgoingInCall();
  // Status 55 brings the bar with the close and call-back buttons. The long time of 60 s keeps it
  // up while the picture is taken.
  window->keepShowStatus(55, 60000);
  ASSERT_TRUE(window->closeButton());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const QImage shown = shownWindow(window.get(), "after_call_bar");
  const QRect inside = window->rect();
  for (YButton* button : {window->closeButton(), window->recallButton()}) {
    const QRect r = inWindow(window.get(), button);
    EXPECT_TRUE(inside.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    // A button squeezed flat would still lie inside the window, so its height is checked as well.
    EXPECT_GE(r.height(), 40);
    // The round icon is drawn to its lower half, not cut by the window's edge.
    const QRect lowerHalf(r.left(), r.center().y() + 4, r.width(), r.height() / 2 - 6);
    // For a button 40 high whose top is at 0, center().y() is 19, so the strip covers rows 23 to
    // 36: below the middle and clear of the last three rows. The strip's left corner lies beside
    // the round icon and serves as background.
    EXPECT_GT(textContrast(shown, lowerHalf.intersected(inside)), 2.0);
  }
}

TEST_F(CallWindowTest, MicOffReminderShowsItsIconAndTwoLinesOfText) {
  outgoingInCall();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->micButton()->click();  // off
  QWidget* bar = window->localStatusBar();
  ASSERT_TRUE(bar->isVisible());
  const QImage shown = shownWindow(window.get(), "mic_off_reminder");
  // Clipping to the picture keeps textContrast() from asking for pixels outside it.
  const QRect area = inWindow(window.get(), bar).intersected(shown.rect());
  ASSERT_FALSE(area.isEmpty());
  // Rendered markup: the text breaks into two lines and no tag is drawn on one long line.
  const QFontMetrics metrics(window->localStatusText()->font());
  EXPECT_GE(window->localStatusText()->height(), 2 * metrics.height());
  EXPECT_LT(bar->width(), window->width());
  // 4.5 to 1 is the least contrast WCAG level AA asks for text of normal size.
  EXPECT_GT(textContrast(shown, area), 4.5);
}

// The whole screen with a drop-up's popup on it; also written to $CALL_LOOK_DIR/<name>.png.
QImage shownScreen(const char* name) {
  pumpUntil([] { return false; }, 400);  // the fade-in
  // The whole screen is read because the popup may reach beyond the call window.
  const QImage shown =
      QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  const QByteArray dir = qgetenv("CALL_LOOK_DIR");
  if (!dir.isEmpty()) shown.save(QDir(QString::fromLocal8Bit(dir)).filePath(QString(name) + ".png"));
  return shown;
}

// The counterpart of inWindow() for shownScreen(): that picture starts at the screen's origin, so
// global coordinates are its pixel coordinates.
QRect onScreen(QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// The visible rows of a setting widget's menu, top to bottom, by text id.
std::vector<YActionItem*> menuRows(QWidget* setting) {
  std::vector<YActionItem*> rows;
  // findChildren() returns rows in the order of the object tree and includes hidden ones, so the
  // rows are filtered here and sorted by place below.
  for (YActionItem* row : setting->findChildren<YActionItem*>())
    if (row->isVisible()) rows.push_back(row);
  // Rows can have different parents, which makes their own y() values incomparable; global
  // positions are not affected by that.
  std::sort(rows.begin(), rows.end(),
            [](YActionItem* a, YActionItem* b) { return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y(); });
  return rows;
}

TEST_F(CallWindowTest, CameraDropUpShowsTheCameraListAboveItsButton) {
  outgoingInCall();
  // A fixed place inside the 1280 by 900 test screen that leaves room for the popup above the
  // button at the window's lower part.
  window->setGeometry(100, 50, 900, 700);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto device = devicesWith(1, 1, 1);
  // The default is the very entry of the list, so the menu has a chosen camera among its rows.
  device->defaultCamera = device->otherCameras.front();
  window->updateDeviceSetting(device, 0);
  window->cameraDropUp()->click();
  ASSERT_TRUE(window->cameraSetting());
  ASSERT_TRUE(pumpUntil([&] { return window->cameraSetting()->isVisible(); }));
  QWidget* setting = window->cameraSetting();
  const QImage shown = shownScreen("camera_dropup");
  auto* title = setting->findChild<QLabel*>("lblTittle");
  ASSERT_TRUE(title);
  EXPECT_FALSE(title->isVisible()) << "a list, not the setting form";
  const auto rows = menuRows(setting);
  // rows.back() below needs a row; two or more also means that the camera's name has something
  // above it.
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows.back()->text(), QStringLiteral("cam"));
  for (YActionItem* row : rows) {
    const QRect area = onScreen(row->textLabel());
    EXPECT_TRUE(shown.rect().contains(area));
    EXPECT_GT(textContrast(shown, area), 4.5) << row->text().toStdString();
  }
  // Screen coordinates grow downwards, so a popup that ends above the button has the smaller
  // value.
  EXPECT_LT(onScreen(setting).bottom(), onScreen(window->cameraDropUp()).top()) << "it opens upwards";
}

TEST_F(CallWindowTest, MicrophoneDropUpListsTheMicrophonesThenTheSpeakersAndTheSettingsRow) {
  outgoingInCall();
  window->setGeometry(100, 50, 900, 700);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  // Microphones and speakers start empty and are filled by hand, so that each name in the menu is
  // known to the comparison below.
  auto device = devicesWith(0, 0, 1);
  device->otherMics = {std::make_shared<YAudioDevice>(0, "Desk microphone", "mic_desk")};
  device->otherSpeakers = {std::make_shared<YAudioDevice>(0, "Desk speakers", "spk_desk"),
                           std::make_shared<YAudioDevice>(1, "Headphones", "spk_head")};
  device->defaultMic = device->otherMics.front();
  // The first microphone but the last speaker is chosen: the expected rows keep the order of the
  // lists, wherever the default stands in them.
  device->defaultSpeaker = device->otherSpeakers.back();
  window->updateDeviceSetting(device, 0);
  window->micDropUp()->click();
  YMicroSetting* micro = window->microSetting();
  ASSERT_TRUE(micro);
  ASSERT_TRUE(pumpUntil([&] { return micro->isVisible(); }));
  const QImage shown = shownScreen("microphone_dropup");
  const auto rows = menuRows(micro);
  std::vector<QString> texts;
  for (YActionItem* row : rows) texts.push_back(row->text());
  // Read from top to bottom. The whole vector is compared, so an extra, missing or swapped row
  // fails, not just a wrong name.
  const std::vector<QString> expected = {text(209),      "Desk microphone", text(67),    text(208),
                                         "Desk speakers", "Headphones",      text(68),   text(188)};
  EXPECT_EQ(texts, expected);
  for (YActionItem* row : rows) {
    const QRect area = onScreen(row->textLabel());
    // Contrast alone would not notice a long name that runs past the popup's edge.
    EXPECT_TRUE(onScreen(micro).contains(area)) << row->text().toStdString();
    EXPECT_GT(textContrast(shown, area), 4.5) << row->text().toStdString();
  }
  EXPECT_LT(onScreen(micro).bottom(), onScreen(window->micDropUp()).top()) << "it opens upwards";
}

TEST_F(CallWindowTest, DebugStatisticsAreLegibleOverTheCall) {
  outgoingInCall();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto option = std::make_shared<YShowCallSetting>();
  // The option has to be given before the click: it is what makes the debug button available.
  option->showDebugInfo = true;
  window->updateUiOption(option);
  window->debugButton()->click();
  auto stats = std::make_shared<YCallStatInfo>();
  stats->rtt = 47;
  // The statistics follow the click, so the overlay is already switched on when there is something
  // to draw.
  window->updateCallStats(stats);
  ASSERT_TRUE(window->debugLabel()->isVisible());
  const QImage shown = shownWindow(window.get(), "debug_statistics");
  const QRect area = inWindow(window.get(), window->debugLabel()).intersected(shown.rect());
  ASSERT_FALSE(area.isEmpty());
  // 7 to 1 is the stricter WCAG level, AAA.
  EXPECT_GT(textContrast(shown, area), 7.0);
}

TEST_F(CallWindowTest, CallTimerIsLegibleBeforeAnyQualityReport) {
  outgoingInCall();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  ASSERT_TRUE(window->timerLabel()->isVisible());
  const QImage shown = shownWindow(window.get(), "call_timer");
  // Just the part of the label that the header leaves uncut is on the screen, so just that part is
  // measured. No updateCallQuality() came before, so the label still has its first colour.
  const QRect timer = inWindow(window.get(), window->timerLabel()).intersected(inWindow(window.get(), window->header()));
  EXPECT_GT(textContrast(shown, timer), 4.5);
}

TEST_F(CallWindowTest, PartnerWithoutAPictureShowsInitialsOnTheNamesColours) {
  partner->name = "Hoa Nguyen";
  partner->avatar.clear();
  window->Video_updatePartnerInfo(partner);
  // Type 1 is the audio window; it is set while the window is not yet shown, and showCall() then
  // builds that form.
  window->setWindowType(1);
  window->showCall();
  window->updateDialingState();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  const QImage shown = shownWindow(window.get(), "audio_no_avatar");
  YAvatar* avatar = window->findChild<YAvatar*>();
  ASSERT_NE(avatar, nullptr);
  EXPECT_EQ(avatar->initials(), QStringLiteral("HN"));
  const QRect disc = inWindow(window.get(), avatar);
  // Near the disc's top-right edge the gradient starts with the name's first colour, not grey.
  const QColor start = avatarColours("Hoa Nguyen").first;
  // A quarter of the width to the right and a quarter of the height up is about 0.35 of the
  // diameter from the centre, still inside the disc's radius of 0.5. For a disc 100 wide at the
  // origin this is the point (74, 24).
  const QPoint nearStart(disc.center().x() + disc.width() / 4, disc.center().y() - disc.height() / 4);
  const QColor seen(shown.pixel(nearStart));
  EXPECT_LT(std::abs(seen.hue() - start.hue()) % 360, 40) << seen.name().toStdString();
  // A grey has saturation 0, and QColor gives it the hue -1, which could pass the hue check for a
  // reddish start colour. This check rules grey out.
  EXPECT_GT(seen.saturation(), 80);
  // White initials in the middle.
  int white = 0;
  // Counts nearly white pixels in a block of 60 by 30 around the centre; the comparison adds 1 for
  // each. More than 30 of the 1800 must be white.
  for (int y = disc.center().y() - 15; y < disc.center().y() + 15; ++y)
    for (int x = disc.center().x() - 30; x < disc.center().x() + 30; ++x) white += qGray(shown.pixel(x, y)) > 230;
  EXPECT_GT(white, 30);
  // The audio window names the partner below the avatar.
  ASSERT_TRUE(window->nameLabel()->isVisible());
  EXPECT_EQ(window->nameLabel()->text(), QStringLiteral("Hoa Nguyen"));
  const QRect name = inWindow(window.get(), window->nameLabel());
  EXPECT_GE(name.top(), disc.bottom());
  EXPECT_TRUE(window->rect().contains(name));
  EXPECT_GT(textContrast(shown, name), 4.5);
}


// The video area (below the header, whose call timer runs) compared with its reference picture (the
// window's pictures before its per-paint work was cut, with the local view over the partner's).
void expectLikeReference(YCallMainWindowVideo_v2* window, const char* name) {
  const QImage shown = shownWindow(window, name);
  QRect area = inWindow(window, window->mainArea()).intersected(shown.rect());
  // setTop() moves the upper edge and leaves the lower one in place. bottom() is the header's last
  // row, so a header on rows 0 to 39 gives a top of 40. The larger value wins if the main area
  // already starts lower.
  area.setTop(std::max(area.top(), inWindow(window, window->header()).bottom() + 1));
  picture_reference::expectLikeReference(shown.copy(area), CALL_LOOK_REFERENCES, name);
}

// The window in a call, shown at 900 by 700, and its two painter views.
void shownInCall(std::unique_ptr<YCallMainWindowVideo_v2>& window, std::function<void()> inCall, RenderWidget** local,
                 RenderWidget** partner) {
  // This must run before the views are fetched below, because they exist only after the call is
  // shown. The step is passed in because outgoingInCall() belongs to the test class and this is a
  // free function.
  inCall();
  window->setGeometry(100, 50, 900, 700);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  *local = static_cast<RenderWidget*>(window->localView()->widget());
  *partner = static_cast<RenderWidget*>(window->partnerView()->widget());
  // An ASSERT leaves just this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE to
  // stop as well; otherwise they would go on with null views.
  ASSERT_TRUE(*local && *partner);
}

TEST_F(CallWindowTest, VideoViewsDrawTheSamePicturesAsTheirReferences) {
  RenderWidget *localView = nullptr, *partnerView = nullptr;
  ASSERT_NO_FATAL_FAILURE(shownInCall(window, [&] { outgoingInCall(); }, &localView, &partnerView));
  int seed = 0;
  // Frames come from engine threads, as in a call; each step waits until both views hold them.
  auto frames = [&](QSize partnerSize, QSize localSize) {
    // Each step gets its own pattern: seeds 1 to 6 for the partner and 3 to 18 for the local view.
    // The references depend on these numbers, so a step put in the middle changes the pictures of
    // all steps after it.
    ++seed;
    std::thread engine([&] {
      window->renderPartnerFrame(0, picture_reference::patternFrame(partnerSize.width(), partnerSize.height(), seed));
      window->renderLocalFrame(picture_reference::patternFrame(localSize.width(), localSize.height(), 3 * seed));
    });
    // No events run during the join, so it relies on the render calls returning without waiting
    // for this thread.
    engine.join();
    ASSERT_TRUE(pumpUntil([&] { return partnerView->frameSize() == partnerSize && localView->frameSize() == localSize; }));
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    QSize partner, local;
  };
  // The steps share one window and build on each other: the new name, the new size and the split
  // stay in force for the steps after them. Each name also picks the reference picture.
  const std::vector<Step> steps = {
      {"video_first_frames", [] {}, QSize(640, 360), QSize(1280, 720)},
      {"video_next_frames", [] {}, QSize(640, 360), QSize(1280, 720)},
      {"video_partner_renamed",
       [&] {
         partner->name = "Hoa Nguyen Thi";
         window->Video_updatePartnerInfo(partner);
         window->updatePartnerViewSize(QSize());
       },
       QSize(640, 360), QSize(1280, 720)},
      {"video_resized", [&] { window->resize(1000, 620); }, QSize(640, 360), QSize(1280, 720)},
      {"video_other_sizes", [] {}, QSize(360, 640), QSize(640, 480)},
      {"video_split", [&] { window->splitButton()->click(); }, QSize(1280, 720), QSize(640, 480)},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    // The change settles first, so the step's frames are drawn into the final layout.
    pumpUntil([] { return false; }, 100);
    frames(step.partner, step.local);
    expectLikeReference(window.get(), step.name);
  }
  EXPECT_EQ(localView->renderMode(), 2);
}

// The partner's name lies over the video, which repaints on every frame: its text is laid out once
// per change, not once per frame.
TEST_F(CallWindowTest, PartnerNameOverTheVideoIsLaidOutOncePerChange) {
  outgoingInCall();
  window->setGeometry(100, 50, 900, 700);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto* bar = window->findChild<QWidget*>("_partnerInfoWidgetBottom");
  ASSERT_TRUE(bar);
  // The lookup is by class: a plain QLabel in the bar would give null here, and it has no
  // layouts() to count.
  auto* name = bar->findChild<OverlayLabel*>();
  ASSERT_TRUE(name) << "the name is an overlay label";
  auto* partnerView = static_cast<RenderWidget*>(window->partnerView()->widget());
  auto someFrames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      std::thread engine([&] { window->renderPartnerFrame(0, picture_reference::patternFrame(640, 360, i)); });
      engine.join();
      // Qt merges repaints that are asked for in quick succession; the pause lets the frames be
      // painted one by one, so a layout per frame would show in the count.
      pumpUntil([] { return false; }, 30);
    }
  };
  someFrames(2);
  ASSERT_TRUE(name->isVisible());
  ASSERT_EQ(partnerView->frameSize(), QSize(640, 360));
  // Showing the window and the first frames may cost several layouts. The later checks are
  // relative to this number.
  const int settled = name->layouts();
  EXPECT_GE(settled, 1);
  someFrames(10);
  EXPECT_EQ(name->layouts(), settled) << "frames leave the text as it was";
  // A rename reaches the bar with the next layout of the partner's view (the facade's size report).
  partner->name = "Hoa Nguyen Thi";
  window->Video_updatePartnerInfo(partner);
  window->updatePartnerViewSize(QSize());
  ASSERT_EQ(name->text(), QStringLiteral("Hoa Nguyen Thi"));
  someFrames(3);
  // Exactly one more: a higher count means the frames cause layouts, an equal one that the rename
  // was not laid out.
  EXPECT_EQ(name->layouts(), settled + 1);
}

// The call timer lies over the partner's video too: frames leave its text as it was laid out; each
// new second and each new quality colour lays it out once more and reaches the screen.
TEST_F(CallWindowTest, CallTimerOverTheVideoIsLaidOutOncePerChange) {
  outgoingInCall();
  window->setGeometry(100, 50, 900, 700);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  auto* timer = qobject_cast<OverlayLabel*>(window->timerLabel());
  ASSERT_TRUE(timer) << "the timer is an overlay label";
  // One picture behind the header throughout, so that only the timer's text changes there.
  auto someFrames = [&](int count) {
    for (int i = 0; i < count; ++i) {
      std::thread engine([&] { window->renderPartnerFrame(0, picture_reference::patternFrame(640, 360, 1)); });
      engine.join();
      pumpUntil([] { return false; }, 30);
    }
  };
  auto timerShown = [&] {
    // The area is worked out at each call because the label's size can change with its text.
    const QRect area = inWindow(window.get(), timer).intersected(inWindow(window.get(), window->header()));
    return shownWindow(window.get(), "call_timer_over_video").copy(area);
  };
  // Pixels near the colour of a good quality (#15A85F).
  auto greenPixels = [](const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // The three channel distances are added up, and a pixel counts when the sum is below 60.
        // White is 234 + 87 + 160 = 481 away and does not count.
        n += std::abs(c.red() - 0x15) + std::abs(c.green() - 0xA8) + std::abs(c.blue() - 0x5F) < 60;
      }
    return n;
  };
  someFrames(2);
  ASSERT_TRUE(timer->isVisible());
  const int settled = timer->layouts();
  EXPECT_GE(settled, 1);
  const QImage first = timerShown();
  someFrames(10);
  EXPECT_EQ(timer->layouts(), settled) << "frames leave the text as it was";

  // The call clock is moved on by hand, so the test need not wait for a second to pass; the text
  // must still have been 00:00 up to here.
  window->_increaseTimeIncall();
  ASSERT_EQ(timer->text(), QStringLiteral("00:01"));
  someFrames(3);
  EXPECT_EQ(timer->layouts(), settled + 1);
  const QImage next = timerShown();
  // QImage compares size and pixels, so this proves that the change was painted, not just stored
  // in the label.
  EXPECT_NE(next, first) << "the new second is on the screen";

  window->updateCallQuality(2);
  someFrames(3);
  EXPECT_EQ(timer->layouts(), settled + 2);
  // The picture before the quality report is the measure, so green pixels that the video itself
  // brings are not mistaken for the text. Five more leaves a margin.
  EXPECT_GT(greenPixels(timerShown()), greenPixels(next) + 5) << "the quality colour is on the screen";
}

// The local view lies over the partner's video at the top right: it stays on the screen whichever
// of the two views repainted last.
TEST_F(CallWindowTest, TheLocalViewStaysOverThePartnersVideo) {
  RenderWidget *localView = nullptr, *partnerView = nullptr;
  ASSERT_NO_FATAL_FAILURE(shownInCall(window, [&] { outgoingInCall(); }, &localView, &partnerView));
  // Each round draws the same two frames in both orders, so whatever differs between the two
  // passes comes from the order.
  for (int round = 0; round < 3; ++round) {
    for (bool partnerLast : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "round " << round << (partnerLast ? ", partner last" : ", local last"));
      std::thread engine([&] {
        // The local seeds are 7 to 9 and the partner's 11 to 13. They do not meet, so the
        // partner's pattern cannot pass for the local one.
        const webrtc::VideoFrame local = picture_reference::patternFrame(1280, 720, 7 + round);
        const webrtc::VideoFrame partner = picture_reference::patternFrame(640, 360, 11 + round);
        if (partnerLast) {
          window->renderLocalFrame(local);
          window->renderPartnerFrame(0, partner);
        } else {
          window->renderPartnerFrame(0, partner);
          window->renderLocalFrame(local);
        }
      });
      engine.join();
      ASSERT_TRUE(pumpUntil([&] { return partnerView->frameSize() == QSize(640, 360) && localView->frameSize() == QSize(1280, 720); }));
      const QImage shown = shownWindow(window.get(), "local_over_partner");
      ASSERT_TRUE(localView->isVisible());
      // The view's right half: the collapse button lies over its left edge.
      QRect inView(localView->width() / 2, 0, localView->width() - localView->width() / 2, localView->height());
      // Taking the width less its half keeps the last column for odd sizes: a view 171 wide gives
      // left 85 and width 86. The part is then moved to window coordinates and clipped to the
      // picture.
      const QRect place = inView.translated(inWindow(window.get(), localView).topLeft()).intersected(shown.rect());
      ASSERT_FALSE(place.isEmpty());
      // grab() renders the view by itself, without whatever covers it on the screen, which makes
      // it the expected picture.
      const QImage own = localView->grab(inView).toImage().convertToFormat(QImage::Format_RGB32);
      QRect where;
      // If clipping shortened the place at the right or bottom, the expected picture is cut to the
      // same size from its top-left corner, so the pixels still match up.
      const int off = picture_reference::differingPixels(shown.copy(place), own.copy(QRect(QPoint(0, 0), place.size())), 8, &where);
      // Up to one pixel in fifty may differ: a place of 85 by 96 has 8160 pixels and allows fewer
      // than 163.
      EXPECT_LT(off, place.width() * place.height() / 50) << "the local view is covered at " << where.x() << "," << where.y();
    }
  }
}

}  // namespace
}  // namespace call_window_test

// The windows above are placed to fit this screen of 1280 by 900; the widest, 1000 at x 100, ends
// at 1100. A smaller screen would cut the pictures that are read back.
int main(int argc, char** argv) { return testing_support::runQtTestsUnderXvfb(argc, argv, 1280, 900); }
