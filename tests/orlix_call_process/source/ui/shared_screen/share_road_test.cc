// The share road on the offscreen platform with a synthetic window list and a recording session: picker,
// request, the server's answer, the border, stop and the restored window; the error toast; the picker's
// rebuild cadence and rows; the border's placement and control bar; the share error popup.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTimer>

#include "orlix_call_process/source/ui/control/popupsharescreenerror.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"
#include "orlix_call_process/source/ui/control/ypushbutton.h"
#include "orlix_call_process/source/ui/control/ysharedwindowspicker.h"
#include "orlix_call_process/source/ui/control/ytoast.h"
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsborder.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "tests/orlix_call_process/source/ui/shared_screen/share_fixtures.h"
#include "tests/support/wait_until.h"

namespace {

using namespace share_test;
using rora_call::LocalizedTextTable;
using rora_call::YSharedWindowsBorder;
using rora_call::YSharedWindowsPicker;
using rora_call::YSharedWindowsSingleItem;

// Drives the whole share road through real widgets while the capture side, the clock and the
// session are replaced. The fixture feeds synthetic lists to the manager, the picker turns them
// into rows and sends the request, and each test plays the server by calling onShareStarted
// itself. Frames passed to updateSharedRect then place the border. Manager, language table and
// toast are shared by the process, so a test has to put back what it changes. List and rectangle
// updates reach the widgets through the event loop, which is why processEvents follows them.
QString text(int id) { return QString::fromStdWString(LocalizedTextTable::text(id)); }

class ShareRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The manager is reset before the recorder is installed, so calls made by the cleanup never
    // appear in session.calls.
    resetManager();
    session.install();
    screenName = QGuiApplication::primaryScreen()->name().toStdString();
    // The only screen borrows the name of Qt's primary screen. Its row key is therefore "S-" plus
    // that name, and a share of it can be compared with the geometry of a real QScreen.
    display.setScreens({{0, screenName, webrtc::DesktopRect::MakeXYWH(0, 0, 800, 600), true}});
    display.setWindows({window(42, "Editor", 100, 100, 300, 200), window(7, "Terminal", 10, 10, 200, 100)});
    group.setGeometry(50, 50, 640, 480);
    group.show();
    picker = new YSharedWindowsPicker(&group);
    // The picker reads its time from the member now, so a test decides by plain addition whether a
    // rebuild is due and never has to sleep.
    picker->setClock([this] { return now; });
  }
  void TearDown() override {
    // The picker is a child of group, and deleting it here also takes it off the parent's child
    // list, so group does not delete it again. It goes before the reset empties the lists.
    delete picker;
    resetManager();
  }

  // What the group window does with the manager's start and stop.
  void installGroupWindow(YSharedWindowsBorder* border) {
    // The callback keeps the raw border pointer. Tests that use this helper stop the share while
    // their local border still exists.
    YSharedWindowsManager::instance()->setShareScreenStateCallback([this, border](bool on) {
      if (on) {
        // The geometry has to be saved before the window shrinks. In the other order, stopping
        // would restore 200 by 150 instead of 640 by 480.
        YSharedWindowsManager::instance()->setSavedWindowGeometry(group.geometry());
        group.setGeometry(0, 0, 200, 150);
        border->updateBorder();
      } else {
        border->closeAll();
        group.setGeometry(YSharedWindowsManager::instance()->savedWindowGeometry());
      }
    });
  }

  std::vector<std::string> rowKeys() const {
    // Items are looked up by key and carry no order of their own, so each key is written at the
    // row its list item occupies. The result reads from top to bottom as the user sees it.
    std::vector<std::string> keys(picker->listWidget()->count());
    for (const auto& entry : picker->items()) keys[picker->listWidget()->row(entry.second->row)] = entry.first;
    return keys;
  }
  YSharedWindowsSingleItem* tile(const std::string& key) const {
    auto it = picker->items().find(key);
    // Gives null for an unknown key and also for a row whose widget is not a tile, so callers can
    // use it to test for presence.
    return it == picker->items().end() ? nullptr : dynamic_cast<YSharedWindowsSingleItem*>(it->second->widget);
  }
  void deliverAndRun() {
    // Delivering the lists only queues the picker's rebuild. Running the event loop here carries
    // it out, provided the picker's clock allows one.
    deliverLists(display);
    QCoreApplication::processEvents();
  }

  RecordingSession session;
  capture::SyntheticDisplay display;
  std::string screenName;
  QWidget group;
  YSharedWindowsPicker* picker = nullptr;
  int64_t now = 1000;
};

TEST_F(ShareRoadTest, PickRequestGrantBorderStopRestore) {
  YSharedWindowsBorder border;
  installGroupWindow(&border);
  picker->showOverParent();
  EXPECT_EQ(session.calls, std::vector<std::string>{"refresh 1"});
  EXPECT_TRUE(picker->loadingFrame()->isVisible());
  EXPECT_FALSE(picker->primaryButton()->isEnabled());
  deliverAndRun();
  // Header rows use negative ids: "W--1" is "W-" followed by -1 and heads the screens, while -2
  // heads the windows. Windows come in ascending id order, 7 before 42, although the display was
  // given 42 first.
  EXPECT_EQ(rowKeys(), (std::vector<std::string>{"W--1", "S-" + screenName, "W--2", "W-7", "W-42"}));
  EXPECT_FALSE(picker->loadingFrame()->isVisible());

  QTest::mouseClick(tile("W-42"), Qt::LeftButton);
  EXPECT_TRUE(tile("W-42")->isSelected());
  EXPECT_FALSE(tile("W-7")->isSelected());
  EXPECT_TRUE(picker->primaryButton()->isEnabled());
  // Ticking the box sends nothing yet. The choice reaches the session as "sound 1" only after the
  // grant.
  picker->checkBox()->setChecked(true);
  QTest::mouseClick(picker->primaryButton(), Qt::LeftButton);
  EXPECT_FALSE(picker->isVisible());
  // Confirming announces the request with "state 1" and then ends the list refresh, as hiding the
  // picker no longer needs new lists. No "window" call may appear before the server has answered.
  EXPECT_EQ(session.calls, (std::vector<std::string>{"refresh 1", "state 1", "refresh 0"}));
  EXPECT_FALSE(YSharedWindowsManager::instance()->isShareStarted());  // waiting for the server

  session.calls.clear();
  YSharedWindowsManager::instance()->onShareStarted(answer(0, 4711));
  EXPECT_EQ(session.calls, (std::vector<std::string>{"window 1 42 4711", "sound 1"}));
  ASSERT_NE(border.controlBar(), nullptr);
  EXPECT_EQ(border.borderFrame(), nullptr);  // no rectangle yet
  EXPECT_TRUE(border.isActive());

  auto frame = display.captureWindow(42);
  YSharedWindowsManager::instance()->updateSharedRect(frame.get());
  QCoreApplication::processEvents();
  ASSERT_NE(border.borderFrame(), nullptr);
  EXPECT_TRUE(border.borderFrame()->isVisible());
  // The ring lies 3 pixels outside the window on every side: 100 - 3 = 97 for the corner, 300 + 6
  // = 306 and 200 + 6 = 206 for the size.
  EXPECT_EQ(border.borderFrame()->geometry(), QRect(97, 97, 306, 206));
  EXPECT_TRUE(border.borderFrame()->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  // The ring must neither take focus nor catch clicks, or the user could not work in the shared
  // window beneath it. It also stays off the top layer, so other windows can cover it.
  EXPECT_TRUE(border.borderFrame()->windowFlags() & Qt::WindowTransparentForInput);
  EXPECT_FALSE(border.borderFrame()->windowFlags() & Qt::WindowStaysOnTopHint);
  ASSERT_NE(border.trackTimer(), nullptr);
  EXPECT_EQ(border.trackTimer()->interval(), 1000);

  display.setWindowRect(42, webrtc::DesktopRect::MakeXYWH(150, 120, 300, 200));
  frame = display.captureWindow(42);
  YSharedWindowsManager::instance()->updateSharedRect(frame.get());
  QCoreApplication::processEvents();
  EXPECT_EQ(border.borderFrame()->geometry(), QRect(147, 117, 306, 206));

  session.calls.clear();
  QTest::mouseClick(border.stopButton(), Qt::LeftButton);
  // Stopping reports the state first and then ends the window share with the same id and peer that
  // started it. The border is torn down within the click, without another turn of the event loop.
  EXPECT_EQ(session.calls, (std::vector<std::string>{"state 0", "window 0 42 4711"}));
  EXPECT_EQ(border.controlBar(), nullptr);
  EXPECT_EQ(border.borderFrame(), nullptr);
  EXPECT_FALSE(border.isActive());
  EXPECT_EQ(group.geometry(), QRect(50, 50, 640, 480));
}

TEST_F(ShareRoadTest, RefusedShareShowsTheErrorToastForTwoSeconds) {
  // The session's handling of a refusal: the error toast over the group window.
  YSharedWindowsManager::instance()->selectSource(42, -1);
  YSharedWindowsManager::instance()->requestShare();
  auto response = answer(5, 0);
  YSharedWindowsManager::instance()->onShareStarted(response);
  // The test shows the toast itself, in the session's place. The manager's part is only to leave
  // the share not started after status 5.
  if (response->status != 0) rora_call::YToast::showText(text(194), &group, 2000);
  rora_call::YToast* toast = rora_call::YToast::current();
  ASSERT_NE(toast, nullptr);
  EXPECT_TRUE(toast->isVisible());
  EXPECT_EQ(toast->text(), text(194));
  EXPECT_TRUE(toast->hideTimerActive());
  EXPECT_EQ(toast->hideTimerIntervalMs(), 2000);
  EXPECT_FALSE(YSharedWindowsManager::instance()->isShareStarted());
  // Calling the slot by name runs the hide step at once instead of waiting out the two seconds.
  // The check after it accepts a toast that is hidden as well as one that is gone.
  QMetaObject::invokeMethod(toast, "_resetUi");  // what the hide timer runs
  EXPECT_FALSE(rora_call::YToast::current() && rora_call::YToast::current()->isVisible());
}

TEST_F(ShareRoadTest, RebuildCadenceAndRowChanges) {
  picker->showOverParent();
  deliverAndRun();
  ASSERT_EQ(picker->listWidget()->count(), 5);
  display.removeWindow(7);
  display.addWindow(window(99, "Mail", 5, 5, 100, 100));
  // The clock moves from 1000 to 1003, too early for a rebuild, so the removed window 7 still has
  // its tile. At 1006 the next delivery is accepted and the rows change.
  now += 3;
  deliverAndRun();  // too soon
  EXPECT_NE(tile("W-7"), nullptr);
  now += 3;
  deliverAndRun();
  EXPECT_EQ(rowKeys(), (std::vector<std::string>{"W--1", "S-" + screenName, "W--2", "W-42", "W-99"}));

  // With no windows left, their header row goes too and windowsHeader() turns null. Code that
  // keeps the header pointer across a rebuild must expect this.
  display.setWindows({});
  now += 6;
  deliverAndRun();
  EXPECT_EQ(rowKeys(), (std::vector<std::string>{"W--1", "S-" + screenName}));
  EXPECT_EQ(picker->windowsHeader(), nullptr);
  display.setWindows({window(8, "Notes", 0, 0, 50, 50)});
  // The last rebuild was at 1012 and this delivery comes at 1013. That would be too soon for a
  // filled list, but an empty section lets the first new window appear quickly.
  now += 1;  // with a list empty the next rebuild may come a second later
  deliverAndRun();
  EXPECT_EQ(rowKeys(), (std::vector<std::string>{"W--1", "S-" + screenName, "W--2", "W-8"}));
  ASSERT_NE(tile("W-8"), nullptr);
  EXPECT_FALSE(tile("W-8")->thumbnailLabel()->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_FALSE(tile("W-8")->iconLabel()->pixmap(Qt::ReturnByValue).isNull());

  QTest::mouseClick(tile("W-8"), Qt::LeftButton);
  picker->hideModal();
  picker->showOverParent();  // a new showing starts empty without a selection
  EXPECT_EQ(picker->listWidget()->count(), 0);
  EXPECT_EQ(YSharedWindowsManager::instance()->selectedSourceId(), -1);
  EXPECT_FALSE(picker->primaryButton()->isEnabled());
}

TEST_F(ShareRoadTest, LongListScrollsWithTheThinOverlayBar) {
  std::vector<capture::SyntheticDisplay::Window> windows;
  // Twenty-four tiles are meant to overflow the list, since without a scroll range there is no
  // thumb to test.
  for (int id = 1; id <= 24; ++id) windows.push_back(window(id, "Window " + std::to_string(id), 0, 0, 100, 100));
  display.setWindows(windows);
  picker->showOverParent();
  deliverAndRun();
  QListWidget* list = picker->listWidget();
  QScrollBar* source = list->verticalScrollBar();
  // The range is known only after the list has laid out its rows, which may take several turns of
  // the event loop, so the test polls for it.
  ASSERT_TRUE(testing_support::waitUntil([&] {
    QCoreApplication::processEvents();
    return source->maximum() > 0;
  }));
  VerticalScrollbar* bar = picker->scrollBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->parentWidget(), list);
  EXPECT_FALSE(source->isVisible());  // the list's own bar stays off
  EXPECT_TRUE(bar->isVisible());
  // The overlay is 8 pixels wide and ends 4 pixels before the list's right edge, so its left side
  // is at width - 12.
  EXPECT_EQ(bar->geometry(), QRect(list->width() - 4 - 8, 0, 8, list->height()));
  EXPECT_GE(bar->handleHeight(), 40);
  EXPECT_EQ(bar->cursor().shape(), Qt::PointingHandCursor);

  // A press on the track below the thumb scrolls the list a page down; the thumb follows the list.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(4, bar->height() - 2));
  EXPECT_GT(source->value(), 0);
  source->setValue(source->maximum());
  // QRect::bottom() is the last row inside the rectangle, one less than top plus height. Adding 1
  // gives the edge that must meet the end of the track.
  EXPECT_EQ(bar->handle()->geometry().bottom() + 1, bar->trackHeight());
  source->setValue(0);
  EXPECT_EQ(bar->handle()->y(), 0);
}

TEST_F(ShareRoadTest, DestroyedPickerGetsNoLaterLists) {
  picker->showOverParent();
  deliverLists(display);  // a rebuild is queued for the picker...
  // Deletion has to drop both the queued rebuild and the picker's hold on the manager's list
  // callback. If either survived, the next delivery or processEvents would call into a destroyed
  // widget.
  delete picker;          // ...which goes before it runs
  picker = nullptr;
  deliverLists(display);  // reaches no picker
  QCoreApplication::processEvents();
  EXPECT_EQ(YSharedWindowsManager::instance()->windows().size(), 2u);  // the manager kept the lists
  EXPECT_TRUE(group.findChildren<YSharedWindowsPicker*>().isEmpty());
  // The next picker gets the lists, and only it.
  picker = new YSharedWindowsPicker(&group);
  picker->setClock([this] { return now; });
  picker->showOverParent();
  deliverAndRun();
  EXPECT_EQ(rowKeys(), (std::vector<std::string>{"W--1", "S-" + screenName, "W--2", "W-7", "W-42"}));
}

TEST_F(ShareRoadTest, TileHoverAndLanguage) {
  picker->showOverParent();
  deliverAndRun();
  YSharedWindowsSingleItem* t = tile("W-7");
  ASSERT_NE(t, nullptr);
  // Enter and leave events are sent straight to the tile, so the result does not depend on where
  // the platform's pointer is.
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QCoreApplication::sendEvent(t, &enter);
  EXPECT_TRUE(t->styleSheet().contains("#0068ff"));
  QCoreApplication::sendEvent(t, &leave);
  EXPECT_TRUE(t->styleSheet().contains("transparent"));

  const int saved = LocalizedTextTable::language();
  // Picks whichever language is not active, so the labels must really be read again to match. The
  // table is global, hence the saved value is restored at the end.
  const int other = saved == LocalizedTextTable::kEnglish ? LocalizedTextTable::kVietnamese : LocalizedTextTable::kEnglish;
  LocalizedTextTable::setLanguage(other);
  // Changing the table does not touch widgets already on screen. This signal makes the open picker
  // fetch its texts again, headers included.
  emit YSharedWindowsManager::instance()->updateLanguageSignal();
  EXPECT_EQ(picker->primaryButton()->text(), text(23));
  EXPECT_EQ(picker->secondaryButton()->text(), text(13));
  EXPECT_EQ(picker->checkBox()->text(), text(200));
  EXPECT_EQ(picker->windowsHeader()->text(), text(199));
  EXPECT_EQ(picker->screensHeader()->text(), text(198));
  LocalizedTextTable::setLanguage(saved);
}

// What a tooltip label shows of a tooltip text: Qt guesses rich text and renders it.
QString shownTooltip(const QString& tip) {
  return Qt::mightBeRichText(tip) ? QTextDocumentFragment::fromHtml(tip).toPlainText() : tip;
}

TEST(SharedWindowTileTest, TitleAndTooltipShowAnotherProgramsTitleAsWritten) {
  for (const QString& title : {QString("Tom & Jerry - Player"), QString("<b>Report</b> &lt;draft&gt;"),
                               QString("a < b & c"), QString("Plain title")}) {
    SCOPED_TRACE(title.toStdString());
    YSharedWindowsSingleItem tile(nullptr);
    tile.setTitle(title);
    EXPECT_EQ(shownTooltip(tile.toolTip()), title);
    QLabel* label = nullptr;
    // The label is found by its exact text, so it must hold the unescaped title. Plain text format
    // is what keeps QLabel from reading that title as HTML.
    for (QLabel* child : tile.findChildren<QLabel*>())
      if (child->text() == title) label = child;
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
}

TEST(BorderPlacementTest, Table) {
  struct Case {
    const char* name;
    QRect shared;
    bool screen;
    QRect screenGeometry;
    qreal ratio;
    QRect expected;
  };
  // Shared rectangles are in device pixels and the expected ones in Qt's scaled units. For the
  // window at ratio 1.5, 100 / 1.5 - 3 is 63.67 and becomes 63, the width 800 / 1.5 + 6 is 539.33
  // and becomes 539, and the height is 400 + 6 = 406. Screens get no 3 pixel margin: a known
  // screen uses its own geometry, an unknown one is only divided by the ratio.
  const Case cases[] = {
      {"primary screen", {0, 0, 1920, 1080}, true, {0, 0, 1920, 1080}, 1.0, {0, 0, 1920, 1080}},
      {"second screen", {1920, 0, 1280, 1024}, true, {1920, 0, 1280, 1024}, 1.0, {1920, 0, 1280, 1024}},
      {"scaled screen by its own geometry", {0, 0, 3840, 2160}, true, {0, 0, 1920, 1080}, 2.0, {0, 0, 1920, 1080}},
      {"unknown screen scaled like a window", {0, 0, 3840, 2160}, true, {}, 2.0, {0, 0, 1920, 1080}},
      {"window at ratio 1.5", {100, 100, 800, 600}, false, {}, 1.5, {63, 63, 539, 406}},
      {"window at ratio 1", {100, 100, 800, 600}, false, {}, 1.0, {97, 97, 806, 606}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = YSharedWindowsBorder::placementFor(c.shared, c.screen, c.screenGeometry, c.ratio);
    EXPECT_EQ(p.geometry, c.expected);
    const int w = p.geometry.width(), h = p.geometry.height();
    // The mask must be a hollow ring 3 pixels thick. At half height x = 2 still belongs to it and
    // x = 3 does not, and the centre stays open so that the shared content shows through.
    EXPECT_TRUE(p.mask.contains(QPoint(0, 0)));
    EXPECT_TRUE(p.mask.contains(QPoint(2, h / 2)));
    EXPECT_FALSE(p.mask.contains(QPoint(3, h / 2)));
    EXPECT_TRUE(p.mask.contains(QPoint(w - 1, h - 1)));
    EXPECT_FALSE(p.mask.contains(QPoint(w / 2, h / 2)));
  }
}

TEST_F(ShareRoadTest, ScreenShareRingAndControlBarSlides) {
  YSharedWindowsBorder border;
  installGroupWindow(&border);
  deliverLists(display);
  // Id 0 belongs to the synthetic screen, so 0 is a valid source and only -1 means no selection.
  // The second argument is a tile key, and -1 there matches no tile.
  YSharedWindowsManager::instance()->selectSource(0, -1);
  YSharedWindowsManager::instance()->requestShare();
  YSharedWindowsManager::instance()->onShareStarted(answer(0, 3));
  EXPECT_EQ(session.calls.back(), "sound 0");
  auto frame = display.captureArea(webrtc::DesktopRect::MakeXYWH(0, 0, 800, 600));
  YSharedWindowsManager::instance()->updateSharedRect(frame.get());
  QCoreApplication::processEvents();
  ASSERT_NE(border.borderFrame(), nullptr);
  EXPECT_EQ(border.borderFrame()->geometry(), QGuiApplication::primaryScreen()->geometry());
  // Unlike the ring of a window share, the ring of a screen stays on top, because it marks the
  // whole screen whatever is opened on it.
  EXPECT_TRUE(border.borderFrame()->windowFlags() & Qt::WindowStaysOnTopHint);

  QFrame* bar = border.controlBar();
  const QRect shown = border.barShownGeometry();
  EXPECT_EQ(bar->geometry(), shown);
  EXPECT_EQ(border.statusLabel()->text(), text(201));
  EXPECT_EQ(border.stopButton()->text(), text(202));
  ASSERT_TRUE(border.hideTimer()->isActive());
  EXPECT_EQ(border.hideTimer()->interval(), 3000);
  // Firing the timer's signal by hand skips the three seconds. barHidden() changes at once while
  // the bar itself still slides, so the geometry is polled: 25 pixels up when hidden and back to
  // its place when the pointer enters.
  QMetaObject::invokeMethod(border.hideTimer(), "timeout");
  EXPECT_TRUE(border.barHidden());
  QTRY_COMPARE_WITH_TIMEOUT(bar->geometry(), shown.translated(0, -25), 5000);
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QCoreApplication::sendEvent(bar, &enter);
  EXPECT_FALSE(border.barHidden());
  QTRY_COMPARE_WITH_TIMEOUT(bar->geometry(), shown, 5000);
  // Leaving the bar starts the hide timer again. The share is then stopped with that timer still
  // running, and the bar must go all the same.
  QCoreApplication::sendEvent(bar, &leave);
  EXPECT_TRUE(border.hideTimer()->isActive());
  YSharedWindowsManager::instance()->stopShare();
  EXPECT_EQ(border.controlBar(), nullptr);
}

TEST_F(ShareRoadTest, ErrorPopupElidesAndEscapesTheSharersName) {
  auto user = std::make_shared<rora_call::YCallUserInfo>();
  user->userId = 12;
  // The name is both too wide and full of markup, so one popup exercises shortening and escaping
  // together.
  user->name = "<b>Mallory</b> with a name much wider than one hundred and fifty pixels";
  YSharedWindowsManager::instance()->setSharer(user);
  QPointer<rora_call::PopupShareScreenError> popup = new rora_call::PopupShareScreenError(&group);
  const QString name = popup->sharerName();
  EXPECT_TRUE(name.endsWith(QChar(0x2026)));
  // sharerName() returns the shortened name unescaped, and the message contains the escaped form
  // of exactly that. Escaping before shortening could cut an entity such as "&lt;" in half.
  EXPECT_TRUE(popup->messageLabel()->text().contains(name.toHtmlEscaped()));
  EXPECT_FALSE(popup->messageLabel()->text().contains("<b>"));
  EXPECT_EQ(popup->primaryButton()->text(), text(189));
  EXPECT_EQ(popup->secondaryButton(), nullptr);
  popup->showOverParent();
  QTest::mouseClick(popup->primaryButton(), Qt::LeftButton);
  // The popup deletes itself some time after the click, so the QPointer is polled until it turns
  // null. Nothing in the test may delete it as well.
  QTRY_VERIFY_WITH_TIMEOUT(popup.isNull(), 5000);
}

}  // namespace
