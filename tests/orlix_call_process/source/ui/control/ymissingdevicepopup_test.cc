// The missing-device popup and the banner: variants, counters, placement, the action logs and
// user-action events they send, the help article, and the banner's message states.
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orlix_call_process/source/ui/control/ydevicesettingparts.h"
#include "orlix_call_process/source/ui/control/ymissingdevicepopup.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/localsettingsstore.h"
#include "tests/support/fake_ui/recording_ui_events.h"

using Strings = std::vector<std::string>;

// Receives what the widgets open in the system browser.
class BrowserStandIn : public QObject {
  Q_OBJECT
 public:
  // Registers open() as the process-wide handler for http and https, so
  // QDesktopServices::openUrl() delivers here instead of starting a browser. There is one handler
  // per scheme, so two instances must not overlap.
  BrowserStandIn() {
    for (const char* scheme : {"http", "https"}) QDesktopServices::setUrlHandler(scheme, this, "open");
  }
  // Unregisters both schemes. Without this QDesktopServices would go on pointing at a destroyed
  // object after the test's scope ends.
  ~BrowserStandIn() override {
    for (const char* scheme : {"http", "https"}) QDesktopServices::unsetUrlHandler(scheme);
  }
  // The addresses in the order they were opened, with repeats kept, so a test can count clicks.
  Strings opened;

 public slots:
  // QDesktopServices finds this by the name "open" through the meta-object, so it has to stay a
  // slot taking one QUrl.
  void open(const QUrl& url) { opened.push_back(url.toString().toStdString()); }
};

namespace rora_call {
namespace {

// Read once during static initialisation, before a test can run. A test that changes the help
// origin must put it back, or the later comparisons with this copy fail.
const std::string kHelp = LocalizedTextTable::helpLink();

// There are two counters, one per flag. After the two adds each stands at 1, and the refused
// repeat of 150 counts nothing.
TEST(YMissingDevicePopup, TheFlagGivenChoosesTheCounter) {
  YMissingDevicePopup popup(nullptr, nullptr);
  EXPECT_TRUE(popup.addMissing(152, false));
  EXPECT_TRUE(popup.addMissing(150, true));
  EXPECT_FALSE(popup.addMissing(150, true)) << "kept once";
  EXPECT_TRUE(popup.hasFlaggedEntries());
  EXPECT_TRUE(popup.hasUnflaggedEntries());
  EXPECT_EQ(popup.shownText(), localizedText(150)) << "the smallest id is shown";
  // Removal lowers the counter of the flag it is given, not the one the entry was added with.
  EXPECT_TRUE(popup.removeMissing(150, false));
  // The flagged counter is still 1 although the only entry left, 152, was added unflagged. The
  // removal of 150 took the unflagged counter from 1 to 0.
  EXPECT_TRUE(popup.hasFlaggedEntries());
  EXPECT_FALSE(popup.hasUnflaggedEntries());
  EXPECT_EQ(popup.shownText(), localizedText(152));
  // Here the flag is swapped the other way: removing 152 as flagged brings the last counter to
  // zero, so both end at 0 after two crossed removals.
  EXPECT_TRUE(popup.removeMissing(152, true));
  EXPECT_FALSE(popup.removeMissing(152, true)) << "not there any more";
  EXPECT_FALSE(popup.hasFlaggedEntries());
  EXPECT_FALSE(popup.hasUnflaggedEntries());
  EXPECT_TRUE(popup.addMissing(151, true));
  EXPECT_TRUE(popup.removeMissing(151, true));
  EXPECT_FALSE(popup.hasFlaggedEntries()) << "the same flag both ways leaves the counter at zero";
}

// The content shown follows the smallest id present, and the title, buttons and check box follow
// that content. Only a popup whose sole entry is 152 takes the variant without a left button and
// check box.
TEST(YMissingDevicePopup, VariantTable) {
  struct Case {
    const char* name;
    std::vector<int> added;
    int title, content;
    bool leftShown;
    QString okText;
    int checkText;  // -1: check box hidden
  };
  // The language is global to the text table, so it is saved here and put back at the end. The
  // rows compare with an English literal, which needs English to be set first.
  const int language = LocalizedTextTable::language();
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  const QString instructions = "See instructions";
  // The order of adding does not matter: {152, 150} and {151, 150} both show 150 with check box
  // text 171, while 151 alone shows text 172.
  const Case cases[] = {
      {"camera", {152}, 110, 152, false, localizedText(168), -1},
      {"camera then microphone", {152, 150}, 170, 150, true, instructions, 171},
      {"speaker", {151}, 170, 151, true, instructions, 172},
      {"speaker and microphone", {151, 150}, 170, 150, true, instructions, 171},
  };
  for (const auto& k : cases) {
    QWidget owner;
    YMissingDevicePopup popup(nullptr, &owner);
    // Every id but 152 is added as flagged, the same split the action log test uses.
    for (int id : k.added) popup.addMissing(id, id != 152);
    popup.showCentered();
    EXPECT_TRUE(popup.isVisible()) << k.name;
    EXPECT_EQ(popup.titleLabel()->text(), localizedText(k.title)) << k.name;
    EXPECT_EQ(popup.shownText(), localizedText(k.content)) << k.name;
    EXPECT_EQ(popup.leftButton()->isVisible(), k.leftShown) << k.name;
    if (k.leftShown) { EXPECT_EQ(popup.leftButton()->text(), localizedText(162)) << k.name; }
    EXPECT_EQ(popup.okButton()->text(), k.okText) << k.name;
    EXPECT_EQ(popup.checkBox()->isVisible(), k.checkText != -1) << k.name;
    if (k.checkText != -1) { EXPECT_EQ(popup.checkBox()->text(), localizedText(k.checkText)) << k.name; }
    // Qt::ReturnByValue selects the QLabel overload that returns the pixmap itself and not a
    // pointer. An empty pixmap stops the test here, before its size is compared.
    ASSERT_FALSE(popup.imageLabel()->pixmap(Qt::ReturnByValue).isNull()) << k.name;
    EXPECT_EQ(popup.imageLabel()->pixmap(Qt::ReturnByValue).size(), QSize(40, 40)) << k.name;
  }
  LocalizedTextTable::setLanguage(language);
}

// Each row shows the popup, clicks OK, shows it again and clicks the left button, and checks the
// whole event record after each stage.
TEST(YMissingDevicePopup, ActionLogsAndHelpArticle) {
  struct Case {
    const char* name;
    int id;
    bool logging;
    // Events added by one show, by the left button and by the OK button, in that order. Empty
    // lists mean that the step must record nothing.
    Strings onShow, onLater, onHelp;
    bool laterSignal, helpOpens, closedByOk, closedByLater;
  };
  const Case cases[] = {
      {"microphone", 150, true, {"actionLog 1150308"}, {"actionLog 1150310"}, {"actionLog 1150309"},
       true, true, false, false},
      {"speaker", 151, true, {"actionLog 1150305"}, {"actionLog 1150307"}, {"actionLog 1150306"},
       true, true, false, false},
      {"microphone without logging", 150, false, {}, {}, {}, true, true, false, false},
      // "Ok, got it" opens the help article too, logs nothing and leaves the popup open.
      {"camera", 152, true, {}, {}, {}, false, true, false, true},
  };
  for (const auto& k : cases) {
    BrowserStandIn browser;
    testing_support::RecordingUiEvents events;
    QWidget owner;
    YMissingDevicePopup popup(&events, &owner);
    // Logging is off until this call, as the row without logging proves. It comes before
    // showCentered() so that the first show is recorded too.
    if (k.logging) popup.enableActionLog();
    QSignalSpy later(&popup, &YMissingDevicePopup::btnCallLaterClicked);
    QSignalSpy rejected(&popup, &QDialog::rejected);
    popup.addMissing(k.id, k.id != 152);
    popup.showCentered();
    // One show gives one entry, and addMissing() by itself gives none.
    EXPECT_EQ(events.events(), k.onShow) << k.name;

    popup.okButton()->click();
    // The recorder is not cleared between stages, so the expectation grows as well. For the
    // microphone it ends as 1150308, 1150309, 1150308, 1150310: show, help, show, later.
    Strings expected = k.onShow;
    expected.insert(expected.end(), k.onHelp.begin(), k.onHelp.end());
    EXPECT_EQ(events.events(), expected) << k.name;
    EXPECT_EQ(browser.opened, k.helpOpens ? Strings{kHelp} : Strings{}) << k.name;
    EXPECT_EQ(popup.isVisible(), !k.closedByOk) << k.name;

    // The popup is still open at this point in every row, yet showing it again logs the show a
    // second time.
    popup.showCentered();
    popup.leftButton()->click();  // hidden in the camera variant, still clickable here
    expected.insert(expected.end(), k.onShow.begin(), k.onShow.end());
    expected.insert(expected.end(), k.onLater.begin(), k.onLater.end());
    EXPECT_EQ(events.events(), expected) << k.name;
    // In the camera variant the left button closes the popup and sends no signal. In the others it
    // sends one signal and the popup stays open.
    EXPECT_EQ(later.count(), k.laterSignal ? 1 : 0) << k.name;
    EXPECT_EQ(popup.isVisible(), !k.closedByLater) << "call later leaves the choice to the owner: " << k.name;
    // Counted over both clicks. An owner listening to QDialog::rejected hears nothing even in the
    // camera row, where the popup does close.
    EXPECT_EQ(rejected.count(), 0) << "closing is not a rejection: " << k.name;
  }
}

// Uses an origin of its own to show that the address is built from the configured origin at the
// time of the click, not fixed beforehand.
TEST(YMissingDevicePopup, CameraAcknowledgementOpensTheConfiguredHelpArticle) {
  ASSERT_TRUE(LocalizedTextTable::setHelpOrigin("https://support.example.test"));
  BrowserStandIn browser;
  QWidget owner;
  YMissingDevicePopup popup(nullptr, &owner);
  popup.addMissing(152, false);
  popup.showCentered();
  // Confirms that the camera variant is the one on screen before its button is clicked.
  ASSERT_EQ(popup.okButton()->text(), localizedText(168));
  // Two clicks must open two pages, because the first one neither closes the popup nor disables
  // the button.
  popup.okButton()->click();
  popup.okButton()->click();
  EXPECT_EQ(browser.opened, (Strings{"https://support.example.test/help/article/loi-khong-goi-duoc",
                                     "https://support.example.test/help/article/loi-khong-goi-duoc"}));
  EXPECT_TRUE(popup.isVisible());
  // Restores the origin for the tests that compare with kHelp, which was read at start-up.
  ASSERT_TRUE(LocalizedTextTable::setHelpOrigin("https://help.orlix.invalid"));
}

// The box is the inverse of the setting: checked means that calls are not received while the
// device is missing, so a stored false shows as checked.
TEST(YMissingDevicePopup, CheckBoxShowsAndWritesTheReceiveCallSetting) {
  struct Case { int id; LocalSettingsStore::Key key; } cases[] = {
      {150, LocalSettingsStore::kReceiveCallWhileNoMicrophone},
      {151, LocalSettingsStore::kReceiveCallWhileNoSpeaker},
  };
  // The store is shared by the whole process. Each row therefore sets its key before building the
  // popup, so values left by earlier tests have no effect.
  auto* store = LocalSettingsStore::instance();
  for (const auto& k : cases) {
    store->setEnabled(k.key, false);
    YMissingDevicePopup popup(nullptr, nullptr);
    popup.addMissing(k.id, true);
    EXPECT_TRUE(popup.checkBox()->isChecked()) << k.id;
    EXPECT_FALSE(store->isEnabled(k.key)) << "showing the value changes nothing: " << k.id;
    // The box starts checked, so this is a real change and writes true to the store. Setting a box
    // to the state it already has would emit no change signal.
    popup.checkBox()->setChecked(false);
    EXPECT_TRUE(store->isEnabled(k.key)) << k.id;
    popup.checkBox()->setChecked(true);
    EXPECT_FALSE(store->isEnabled(k.key)) << k.id;
    // A change made directly in the store is picked up by updateLanguage(), which reads the
    // setting again: true in the store leaves the box unchecked.
    store->setEnabled(k.key, true);
    popup.updateLanguage();
    EXPECT_FALSE(popup.checkBox()->isChecked()) << k.id;
  }
}

// One popup goes through every stage. Its entry survives closing, which is why it can be shown
// again after the press outside.
TEST(YMissingDevicePopup, CentredOnItsWindowAndClosedByAPressOutside) {
  QWidget owner;
  owner.setGeometry(100, 80, 800, 600);
  YMissingDevicePopup popup(nullptr, &owner);
  // With no entry added, showCentered() must leave the popup hidden.
  popup.showCentered();
  EXPECT_FALSE(popup.isVisible()) << "nothing to explain";

  popup.addMissing(150, true);
  popup.showCentered();
  ASSERT_TRUE(popup.isVisible());
  EXPECT_EQ(popup.geometry().center(), owner.geometry().center());

  // Only the width changes, so a difference from the plain centre can appear only horizontally.
  owner.setGeometry(100, 80, 200, 600);  // narrower than the popup
  popup.showCentered();
  // Over an owner narrower than itself the popup sits 20 pixels left of the owner's centre, with
  // the vertical centre unchanged.
  EXPECT_EQ(popup.geometry().center(), owner.geometry().center() - QPoint(20, 0));

  // In the popup's own coordinates the bottom right pixel is (width - 1, height - 1), so the press
  // lands at (width + 29, height + 29), clearly outside.
  const QPoint outside = popup.geometry().bottomRight() + QPoint(30, 30);
  // The constructor takes the position local to the receiver first and the global one second. The
  // two must describe the same point.
  QMouseEvent press(QEvent::MouseButtonPress, popup.mapFromGlobal(outside), outside, Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  // Sent straight to the popup, so no real pointer or grab is needed and the popup itself has to
  // judge that the position is outside.
  QApplication::sendEvent(&popup, &press);
  EXPECT_FALSE(popup.isVisible());

  popup.showCentered();
  popup.exitButton()->click();
  EXPECT_FALSE(popup.isVisible());
}

// ------------------------------------------------------------------------------------ banner

struct BannerStep {
  // kClose clicks the banner's close button, while the other operations call the banner's methods
  // directly.
  enum Op { kAdd, kRemove, kPin, kUnpin, kClose } op;
  // Ignored by kUnpin and kClose, which act on whatever is pinned or shown.
  int id = 0;
  // Picks the set for kAdd and kRemove. The other operations ignore it.
  bool primary = true;
};

// The message shown is the pinned one if there is one, then a primary one, then a secondary one.
// Each row replays its steps on a new banner and checks the final state and the whole event
// record.
TEST(YBanner, MessageStateTable) {
  using S = BannerStep;
  struct Case {
    const char* name;
    std::vector<BannerStep> steps;
    int shown;  // -1: hidden
    bool hasMessages;
    int closeSignals;
    Strings events;
  };
  // In "closing shows the next", adding 153 logs 1150413, and adding 155 to the other set
  // refreshes the banner, which still shows 153 and logs 1150413 again. The close logs 1150414,
  // then 155 appears and logs 1150425. In the last row the second add of 156 finds it present, so
  // there are two entries and not three.
  const Case cases[] = {
      {"nothing", {}, -1, false, 0, {}},
      {"primary before secondary", {{S::kAdd, 155, false}, {S::kAdd, 153}}, 153, true, 0, {"actionLog 1150425", "actionLog 1150413"}},
      {"closing shows the next", {{S::kAdd, 153}, {S::kAdd, 155, false}, {S::kClose}}, 155, true, 1,
       {"actionLog 1150413", "actionLog 1150413", "actionLog 1150414", "actionLog 1150425"}},
      {"closing the last hides", {{S::kAdd, 158}, {S::kClose}}, -1, false, 1,
       {"actionLog 1150428", "actionLog 1150429"}},
      {"pinned overrides", {{S::kAdd, 153}, {S::kPin, 176}}, 176, true, 0, {"actionLog 1150413"}},
      {"pinned alone", {{S::kPin, 176}}, 176, true, 0, {}},
      {"closing the pin logs nothing", {{S::kPin, 176}, {S::kAdd, 154}, {S::kClose}}, 154, true, 1,
       {"actionLog 1150419"}},
      {"unpinned", {{S::kPin, 176}, {S::kUnpin}}, -1, false, 0, {}},
      {"removed from its own set only", {{S::kAdd, 153}, {S::kRemove, 153, false}}, 153, true, 0,
       {"actionLog 1150413"}},
      {"removed", {{S::kAdd, 159, false}, {S::kRemove, 159, false}}, -1, false, 0, {}},
      {"every refresh that finds a message logs it", {{S::kAdd, 156}, {S::kAdd, 159, false}, {S::kAdd, 156}},
       156, true, 0, {"actionLog 1150416", "actionLog 1150416"}},
  };
  for (const auto& k : cases) {
    testing_support::RecordingUiEvents events;
    QWidget window;
    window.resize(900, 600);
    YBanner banner(&events, &window);
    // Switched on before the first step, because messages added earlier would leave no entry.
    banner.enableActionLog();
    // A child widget counts as visible only while its window is shown, so the isVisible() check
    // below depends on this.
    window.show();
    QSignalSpy closed(&banner, &YBanner::closeBanner);
    for (const auto& step : k.steps) {
      switch (step.op) {
        case S::kAdd: banner.addMessage(step.id, step.primary); break;
        case S::kRemove: banner.removeMessage(step.id, step.primary); break;
        case S::kPin: banner.setPinnedMessage(step.id); break;
        case S::kUnpin: banner.clearPinnedMessage(); break;
        // Goes through the real button, so closeBanner is emitted and the close is logged as it
        // would be for a user.
        case S::kClose: banner.closer()->click(); break;
      }
    }
    EXPECT_EQ(banner.shownMessage(), k.shown) << k.name;
    EXPECT_EQ(banner.isVisible(), k.shown != -1) << k.name;
    EXPECT_EQ(banner.hasMessages(), k.hasMessages) << k.name;
    EXPECT_EQ(closed.count(), k.closeSignals) << k.name;
    EXPECT_EQ(events.events(), k.events) << k.name;
    if (k.shown != -1) {
      EXPECT_EQ(banner.message()->text(), localizedText(k.shown)) << k.name;
      ASSERT_FALSE(banner.icon()->pixmap(Qt::ReturnByValue).isNull()) << k.name;
      EXPECT_FALSE(banner.icon()->pixmap(Qt::ReturnByValue).isNull()) << k.name;
      EXPECT_EQ(banner.styleSheet(), "background-color:rgba(0, 0, 0, 70%);") << k.name;
    }
  }
}

// Both calls return true only when the chosen set really changed. The same id may be in both sets
// at once.
TEST(YBanner, AddAndRemoveReportWhetherTheyChangedAnything) {
  YBanner banner(nullptr, nullptr);
  EXPECT_FALSE(banner.isVisible());
  EXPECT_EQ(banner.height(), YBanner::kHeight);
  // A layout keeps the banner's room while it is hidden, so the widgets around it do not move when
  // a message comes or goes.
  EXPECT_TRUE(banner.sizePolicy().retainSizeWhenHidden());
  EXPECT_TRUE(banner.addMessage(153, true));
  EXPECT_FALSE(banner.addMessage(153, true));
  EXPECT_TRUE(banner.addMessage(153, false)) << "the two sets are apart";
  EXPECT_TRUE(banner.removeMessage(153, true));
  EXPECT_FALSE(banner.removeMessage(153, true));
  // Removing 153 from the primary set leaves the copy in the secondary set, and that one is now
  // shown.
  EXPECT_EQ(banner.shownMessage(), 153);
  banner.closer()->click();  // no callback: nothing to log, the message goes
  EXPECT_FALSE(banner.hasMessages());
}

// In this table only 159 has a tool tip, text 160; -1 stands for an empty one. 176 is added here
// as an ordinary message, not pinned, and still gets its own icon size.
TEST(YBanner, IconsAndToolTips) {
  struct Case { int id; int iconSize; int toolTip; } cases[] = {
      {153, 30, -1}, {154, 30, -1}, {155, 30, -1}, {156, 30, -1}, {157, 30, -1}, {158, 30, -1},
      {159, 20, 160}, {176, 24, -1},
  };
  for (const auto& k : cases) {
    YBanner banner(nullptr, nullptr);
    banner.addMessage(k.id, true);
    ASSERT_FALSE(banner.icon()->pixmap(Qt::ReturnByValue).isNull()) << k.id;
    EXPECT_EQ(banner.icon()->pixmap(Qt::ReturnByValue).size(), QSize(k.iconSize, k.iconSize)) << k.id;
    EXPECT_EQ(banner.message()->toolTip(), k.toolTip == -1 ? QString() : localizedText(k.toolTip)) << k.id;
  }
}

// Only the exact text SETTING_LINK opens the settings. Every other link opens the configured help
// article, and the address inside the link is not used.
TEST(YBanner, LinksOpenTheSettingsOrTheHelpArticle) {
  struct Case {
    const char* name;
    int id;
    QString link;
    bool logging;
    Strings events;
    bool opensHelp;
  };
  // The action log comes before the settings request in the record. Message 176 has no log entry
  // for its link even with logging on, so only "setting 1" remains.
  const Case cases[] = {
      {"setting link", 158, "SETTING_LINK", true, {"actionLog 1150430", "setting 1"}, false},
      {"setting link without logging", 156, "SETTING_LINK", false, {"setting 1"}, false},
      {"help link", 153, "https://elsewhere.invalid/x", true, {"actionLog 1150415"}, true},
      {"case matters", 157, "setting_link", true, {"actionLog 1150424"}, true},
      {"other message", 176, "SETTING_LINK", true, {"setting 1"}, false},
  };
  for (const auto& k : cases) {
    BrowserStandIn browser;
    testing_support::RecordingUiEvents events;
    YBanner banner(&events, nullptr);
    // The message is added before logging is switched on, so the record holds the link's events
    // and not the one for showing the message.
    banner.addMessage(k.id, true);
    if (k.logging) banner.enableActionLog();
    // Emitted directly on the label, which avoids having to find and click the link inside the
    // laid-out text.
    emit banner.message()->linkActivated(k.link);
    EXPECT_EQ(events.events(), k.events) << k.name;
    EXPECT_EQ(browser.opened, k.opensHelp ? Strings{kHelp} : Strings{}) << "whatever the link says: " << k.name;
  }
  BrowserStandIn browser;
  YBanner lonely(nullptr, nullptr);
  lonely.addMessage(153, true);
  // Without a callback the banner ignores the link completely, even one that would otherwise open
  // the help article.
  emit lonely.message()->linkActivated("x");
  EXPECT_TRUE(browser.opened.empty()) << "no callback, no action";
}

// The banner is never shown, and Qt holds back the resize event of a hidden widget, so alignText()
// is called by hand after each resize.
TEST(YBanner, TextWrapsOnNarrowBanners) {
  YBanner banner(nullptr, nullptr);
  banner.addMessage(156, true);
  banner.resize(700, YBanner::kHeight);
  banner.alignText();
  EXPECT_TRUE(banner.message()->wordWrap());
  // At 700 pixels the text wraps and the label is given exactly 390. At 1200 it stays on one line
  // and its minimum width must lie above 100 and not exceed 390.
  EXPECT_EQ(banner.message()->minimumWidth(), 390);
  banner.resize(1200, YBanner::kHeight);
  banner.alignText();
  EXPECT_FALSE(banner.message()->wordWrap());
  EXPECT_LE(banner.message()->minimumWidth(), 390);
  EXPECT_GT(banner.message()->minimumWidth(), 100);
}

}  // namespace
}  // namespace rora_call

#include "ymissingdevicepopup_test.moc"
