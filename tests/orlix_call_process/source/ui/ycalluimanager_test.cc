/*
 * Drives YCallUiManager from the GUI thread and from worker threads and compares the strings that
 * fake windows and a fake event sink record. The fixture hands the fakes in through the window
 * factory; the last tests build the manager by hand, to destroy it early, give it no windows or
 * use its default ones. Calls on the GUI thread are checked straight away, while calls from a
 * worker need the event loop pumped first; video frames are the exception and arrive on the
 * calling thread. Toasts, language and local settings live in process-wide singletons, so tests
 * set the values they depend on before acting.
 */
#include "orlix_call_process/source/ui/ycalluimanager.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrl>
#include <QElapsedTimer>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/qt_pump.h"
#include "tests/support/fake_ui/recording_group_window.h"
#include "tests/support/fake_ui/recording_main_window.h"
#include "orlix_call_process/source/ui/control/toastnotif.h"
#include "orlix_call_process/source/ui/control/yaskforcalltypedialog.h"
#include "orlix_call_process/source/ui/control/ydevicesettingv2.h"
#include "orlix_call_process/source/ui/control/ymicrosetting.h"
#include "orlix_call_process/source/ui/control/ytoast.h"
#include "orlix_call_process/source/ui/shared_screen/ysharedwindowsmanager.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ui/windows/localsettingsstore.h"
#include "tests/support/fake_ui/recording_ui_events.h"

namespace {

using namespace rora_call;
using testing_support::RecordingGroupWindow;
using testing_support::RecordingMainWindow;
using testing_support::RecordingUiEvents;

using testing_support::pumpUntil;

// Views either recording window through their common base, so one wait condition serves one-to-one
// and group rows alike. It only borrows the pointer; the window must outlive the probe.
struct RecordedWindowCallsProbe {
  testing_support::RecordedWindowCalls* calls;
  bool endsWithMarker() const {
    // Taken once into a local copy, so the empty check and back() judge the same list.
    const auto lines = calls->calls();
    return !lines.empty() && lines.back() == "showDeviceChangedTip";
  }
};

// Builds a manager with two recording windows anew for each test. The calls recorded start from
// nothing, but the singletons behind toasts, language and settings carry over from one test to the
// next.
class UiManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    YCallUiWindowFactory factory;
    // The lambda keeps a second reference to the window it returns, so the test can read what the
    // manager's own window has recorded. The two callback arguments are not needed by a fake.
    factory.makeMainWindow = [this](RenderWidgetCallback*, YUiEventCallback*) {
      facade = std::make_shared<RecordingMainWindow>();
      return facade;
    };
    factory.makeGroupWindow = [this](RenderWidgetCallback*, YUiEventCallback*) {
      group = std::make_shared<RecordingGroupWindow>();
      return group;
    };
    // The manager runs both factories inside its constructor, so facade and group are set when
    // SetUp ends and the tests use them without a null check.
    manager = std::make_unique<YCallUiManager>(&events, factory);
  }

  // Declared before the manager and so destroyed after it: members go in reverse order, and the
  // manager was given this object's address.
  RecordingUiEvents events;
  std::shared_ptr<RecordingMainWindow> facade;
  std::shared_ptr<RecordingGroupWindow> group;
  std::unique_ptr<YCallUiManager> manager;
};

TEST_F(UiManagerTest, ConstructorCreatesBothWindowsBeforeItReturns) {
  ASSERT_TRUE(facade);
  ASSERT_TRUE(group);
  EXPECT_EQ(manager->mainWindow(), facade);
  EXPECT_EQ(manager->groupWindow(), group);
}

// Pins down the two ways a message travels: directly when the caller is on the GUI thread, through
// the event queue when it is not.
TEST_F(UiManagerTest, GuiThreadCallIsHandledBeforeItReturnsWorkerCallLaterInOrder) {
  manager->callQualityChange(1);
  // No event loop has run since the call, so the window must have been reached within the call
  // itself.
  EXPECT_EQ(facade->calls(), std::vector<std::string>{"updateCallQuality 1"});
  facade->clear();
  std::thread worker([this] {
    manager->callQualityChange(2);
    manager->callQualityChange(3);
  });
  worker.join();
  // The worker has finished, but this thread has not processed events since, so both messages must
  // still be waiting.
  EXPECT_TRUE(facade->calls().empty());
  ASSERT_TRUE(pumpUntil([&] { return facade->calls().size() == 2; }));
  // Each queued message keeps its own argument here: 2, then 3. Some other messages behave
  // differently, see the rows marked "twice" in the table below.
  EXPECT_EQ(facade->calls(), (std::vector<std::string>{"updateCallQuality 2", "updateCallQuality 3"}));
  EXPECT_TRUE(facade->allOnThread(std::this_thread::get_id()));
}

using Strings = std::vector<std::string>;
using Op = std::function<void(YCallUiManager&)>;

// The fakes print the id as part of the recorded string, for example userWith(42) shows up as
// "user42".
std::shared_ptr<YCallUserInfo> userWith(int id, const std::string& name = "") {
  auto u = std::make_shared<YCallUserInfo>();
  u->userId = id;
  u->name = name;
  return u;
}

// Returns an empty string when there is no toast. Tests that expect no new toast put up one
// reading "marker" first and check that this text is still the current one.
std::wstring toastText() {
  ToastNotif* toast = ToastNotifHolder::instance()->current();
  return toast ? toast->text().toStdWString() : L"";
}

// One operation and all it may cause. The call type decides which window counts as the row's own:
// 5 and 6 belong to the group window, the other types used here to the one-to-one window.
struct Row {
  const char* name;
  int callType;
  Op op;
  // Both lists are compared in full, without the closing marker, so an empty list demands that the
  // window is not called at all.
  Strings facade;
  Strings group;
  std::wstring toast;  // empty: no toast
};

// Every row runs its operation on a worker thread, then the worker posts a marker that reaches
// the window of the row's call type; the row's window calls must all arrive, on the GUI thread,
// before the marker.
TEST_F(UiManagerTest, MessageTableFromAWorkerThread) {
  // The expected toast texts are looked up while the table is built, the real ones when a row
  // runs. Both must use the same language, whatever an earlier test left set.
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  // With these settings off, onNoMic and onNoSpeaker show nothing, and rows 40 and 41 expect their
  // toasts.
  LocalSettingsStore::instance()->setEnabled(LocalSettingsStore::kReceiveCallWhileNoMicrophone, true);
  LocalSettingsStore::instance()->setEnabled(LocalSettingsStore::kReceiveCallWhileNoSpeaker, true);
  auto t = [](int id) { return LocalizedTextTable::text(id); };
  auto device = std::make_shared<YCallDevice>();
  auto limits = std::make_shared<YConfigLayout>();
  auto init = std::make_shared<YInitInfo>();
  init->local = userWith(1);
  // The language already in use, so the "init" row expects no translation call, and the texts
  // looked up for later rows stay valid.
  init->language = "en";
  auto cameraInfo = std::make_shared<OnoffCamMicInfo>();

  // The worker finishes before the GUI thread handles anything, which the "twice" rows rely on.
  // Their messages read the stored value on delivery, not on posting: keepShowStatus(9, 3000)
  // followed by (10, 500) gives "keepShowStatus 10 500" two times, and updateMaxUser with null
  // limits and then real ones gives the real ones both times. Row 17 calls hideCall twice but
  // expects it once, as the call is no longer shown the second time. Some rows reach a window that
  // is not the call type's own, such as row 72 in a one-to-one call.
  const std::vector<Row> rows = {
      {"3 repaint local, 1-1", 1, [](auto& m) { m.OnRepaintRenderWidget(1); }, {}, {}, L""},
      {"3 repaint local, group", 6, [](auto& m) { m.OnRepaintRenderWidget(1); }, {}, {"repaintLocalViews"}, L""},
      {"4 repaint partner 2", 6, [](auto& m) { m.OnRepaintRenderWidget(2); }, {}, {"repaintPartnerView 0"}, L""},
      {"4 repaint tile 77", 5, [](auto& m) { m.OnRepaintRenderWidget(77); }, {}, {"repaintPartnerView 77"}, L""},
      {"4 repaint, 1-1", 3, [](auto& m) { m.OnRepaintRenderWidget(2); }, {}, {}, L""},
      {"5", 1, [](auto& m) { m.updateRecordDevicePower(); }, {"updateRecordDevicePower"}, {}, L""},
      {"5 group", 6, [](auto& m) { m.updateRecordDevicePower(); }, {}, {"updateRecordDevicePower"}, L""},
      {"6", 1, [](auto& m) { m.updatePlayoutDevicePower(); }, {"updatePlayoutDevicePower"}, {}, L""},
      {"7", 3, [](auto& m) { m.updateRecordDeviceVolume(); }, {"updateRecordDeviceVolume"}, {}, L""},
      {"8 group", 5, [](auto& m) { m.updatePlayoutDeviceVolume(); }, {}, {"updatePlayoutDeviceVolume"}, L""},
      {"9", 1, [](auto& m) { m.showMicOffReminder(); }, {"showMicOffReminder"}, {}, L""},
      {"10 group", 6, [](auto& m) { m.showSpeakerOffReminder(); }, {}, {"showSpeakerOffReminder"}, L""},
      {"11", 1, [](auto& m) { m.showToastMessage(53, 700); }, {}, {}, t(53)},
      {"12 local size", 6, [](auto& m) { m.OnSetSizeRenderWidget(1, 0, 300); }, {"updateLocalViewSize 0x300"}, {}, L""},
      {"13 partner size", 3, [](auto& m) { m.OnSetSizeRenderWidget(2, 0, 225); }, {"updatePartnerViewSize 0x225"}, {}, L""},
      {"size of a tile", 6, [](auto& m) { m.OnSetSizeRenderWidget(9, 0, 225); }, {}, {}, L""},
      {"15", 6, [](auto& m) { m.showSettingMenu(std::make_shared<YSettingMenuConfig>()); }, {"showSettingMenu set"}, {}, L""},
      {"16", 3, [](auto& m) { m.showCall(); }, {"translateUi", "showCall"}, {}, L""},
      {"16 group", 6, [](auto& m) { m.showCall(); }, {}, {"_translateVideoUi", "showCall"}, L""},
      {"17", 1, [](auto& m) { m.showCall(); m.hideCall(); m.hideCall(); }, {"translateUi", "showCall", "hideCall"}, {}, L""},
      {"17 not shown", 1, [](auto& m) { m.hideCall(); }, {}, {}, L""},
      {"20", 1, [](auto& m) { m.stateChange(6); }, {"updateDialingState"}, {}, L""},
      {"20 group", 6, [](auto& m) { m.stateChange(6); }, {}, {"updateDialingState"}, L""},
      {"21", 1, [](auto& m) { m.stateChange(7); }, {"updateDialSuccessState"}, {}, L""},
      {"21 group", 6, [](auto& m) { m.stateChange(7); }, {}, {}, L""},
      {"22", 1, [](auto& m) { m.stateChange(5); }, {"updateCheckingState"}, {}, L""},
      {"22 group", 5, [](auto& m) { m.stateChange(5); }, {}, {}, L""},
      {"23", 1, [](auto& m) { m.stateChange(8); }, {"updateCallerRingRingState"}, {}, L""},
      {"23 group", 6, [](auto& m) { m.stateChange(8); }, {}, {"updateCallerRingRingState"}, L""},
      {"24", 3, [](auto& m) { m.stateChange(9); }, {"updateCallerConnectingState"}, {}, L""},
      {"24 group", 6, [](auto& m) { m.stateChange(9); }, {}, {}, L""},
      {"25", 3, [](auto& m) { m.stateChange(10); }, {"updateCalleeIncomingCallState"}, {}, L""},
      {"25 group", 6, [](auto& m) { m.stateChange(10); }, {}, {"updateCalleeIncomingCallState"}, L""},
      {"28", 3, [](auto& m) { m.stateChange(13); }, {"updateCalleeConnectingState"}, {}, L""},
      {"29", 1, [](auto& m) { m.stateChange(1); }, {"updateIncallState"}, {}, L""},
      {"29 group", 6, [](auto& m) { m.stateChange(1); }, {}, {"updateIncallState"}, L""},
      {"30", 1, [](auto& m) { m.stateChange(2); }, {"updateEndingState"}, {}, L""},
      {"30 group", 6, [](auto& m) { m.stateChange(2); }, {}, {}, L""},
      {"unmapped states", 1, [](auto& m) { for (int s : {0, 3, 4, 11, 12, 14, -1}) m.stateChange(s); }, {}, {}, L""},
      {"32", 1, [](auto& m) { m.callQualityChange(4); }, {"updateCallQuality 4"}, {}, L""},
      {"32 group", 6, [](auto& m) { m.callQualityChange(4); }, {}, {}, L""},
      {"33", 3, [](auto& m) { m.localCameraStateChange(true); }, {"updateLocalCameraState 1"}, {}, L""},
      {"33 group", 6, [](auto& m) { m.localCameraStateChange(false); }, {}, {"updateLocalCameraState 0"}, L""},
      {"34", 1, [](auto& m) { m.onLocalMuted(true); }, {}, {}, L""},
      {"34 group", 6, [](auto& m) { m.onLocalMuted(true); }, {}, {"updateLocalAudioState 1"}, L""},
      {"35", 3, [cameraInfo](auto& m) { m.setPartnerCameraInfo(cameraInfo); m.partnerCameraStateChange(true, 0); },
       {"updatePartnerCameraState 1 set"}, {}, L""},
      {"35 group", 6, [](auto& m) { m.partnerCameraStateChange(true, 7); }, {}, {"updatePartnerCameraState 7 1"}, L""},
      {"36", 1, [](auto& m) { m.partnerMicStateChange(false, 0); }, {"updatePartnerMicState 0"}, {}, L""},
      {"36 group", 6, [](auto& m) { m.partnerMicStateChange(false, 7); }, {}, {"updatePartnerMicState 7 0"}, L""},
      {"37", 1, [](auto& m) { m.onReceiverBusy(); }, {}, {}, t(53)},
      {"38", 6, [](auto& m) { m.onCallDidNotPickUp(); }, {}, {}, t(51)},
      {"39", 1, [](auto& m) { m.onCallDeclined(); }, {}, {}, t(52)},
      {"40", 1, [](auto& m) { m.onNoMic(); }, {}, {}, t(24)},
      {"41", 3, [](auto& m) { m.onNoSpeaker(); }, {}, {}, t(25)},
      {"42", 3, [](auto& m) { m.onNoCam(); }, {}, {}, t(26)},
      {"43", 1, [](auto& m) { m.onInitYrtpFailed(); }, {}, {}, t(27)},
      {"44", 1, [](auto& m) { m.onNetworkError(1); }, {}, {"onNetworkError 1"}, L""},
      {"44 group", 6, [](auto& m) { m.onNetworkError(0); }, {}, {"onNetworkError 0"}, L""},
      {"45", 6, [](auto& m) { m.onGroupNotice(); }, {}, {}, L""},
      {"46", 1, [](auto& m) { m.showInvalidCallToast(-5); }, {}, {}, t(177) + L"-5"},
      {"47 twice", 1, [](auto& m) { m.keepShowStatus(9, 3000); m.keepShowStatus(10, 500); },
       {"keepShowStatus 10 500", "keepShowStatus 10 500"}, {}, L""},
      {"47 group", 6, [](auto& m) { m.keepShowStatus(9, 3000); }, {}, {}, L""},
      {"48", 1, [](auto& m) { m.showErrorText(L"boom"); }, {}, {}, L"boom"},
      {"49 kind 3", 1, [device](auto& m) { m.updateDeviceSetting(device, 3); },
       {"updateDeviceSetting set 3"}, {"updateDeviceSetting set 3"}, L""},
      {"49 kind 1", 3, [device](auto& m) { m.updateDeviceSetting(device, 1); }, {"updateDeviceSetting set 1"}, {}, L""},
      {"49 kind 2 group", 6, [device](auto& m) { m.updateDeviceSetting(device, 2); }, {}, {"updateDeviceSetting set 2"}, L""},
      {"50", 1, [](auto& m) { m.onDeviceStateChange(21); }, {"onDeviceStateChange 21"}, {}, L""},
      {"50 group", 6, [](auto& m) { m.onDeviceStateChange(23); }, {}, {"onDeviceStateChange 23"}, L""},
      {"54", 1, [](auto& m) { m.onCancelCall(userWith(4, "Ann")); }, {}, {}, L"Ann" + t(106)},
      {"55", 1, [](auto& m) { m.onCallEmpty(); }, {}, {}, L""},
      {"55 group", 6, [](auto& m) { m.onCallEmpty(); }, {}, {"keepShowInSeconds"}, L""},
      {"60", 6, [](auto& m) { m.updateCallStats(std::make_shared<YCallStatInfo>()); }, {"updateCallStats set"}, {}, L""},
      {"61 without debug info", 1, [](auto& m) { m.showToastText("Camera connected: x"); }, {}, {}, L""},
      {"62", 1, [](auto& m) { m.showDeviceChangedTip(); }, {"showDeviceChangedTip"}, {}, L""},
      {"63", 1, [](auto& m) { m.updatePartnerUserInfo(userWith(42)); }, {"updatePartnerInfo user42"}, {}, L""},
      {"63 group", 6, [](auto& m) { m.updatePartnerUserInfo(userWith(42)); }, {}, {"updatePartnerInfoId user42"}, L""},
      {"64 twice", 1, [](auto& m) { m.updateLocalUserInfo(userWith(1)); m.updateLocalUserInfo(userWith(2)); },
       {"updateLocalInfo user2", "updateLocalInfo user2"}, {}, L""},
      {"64 group", 5, [](auto& m) { m.updateLocalUserInfo(userWith(1)); }, {}, {"updateLocalInfo user1"}, L""},
      {"65", 1, [](auto& m) { m.updateUiOption(std::make_shared<YShowCallSetting>()); }, {"updateUiOption set"},
       {"updateUiOption set"}, L""},
      {"65 null", 1, [](auto& m) { m.updateUiOption(nullptr); }, {}, {}, L""},
      {"67", 1, [](auto& m) { m.checkRender(); }, {}, {}, L""},
      {"84", 1, [](auto& m) { m.updatePartnerAliasName("Bo", 7); }, {"updatePartnerAliasName Bo"}, {}, L""},
      {"84 group", 6, [](auto& m) { m.updatePartnerAliasName("Bo", 7); }, {}, {"updatePartnerAliasName 7 Bo"}, L""},
      {"85", 1, [](auto& m) { m.showLoadingStatus(2); }, {"showLoadingStatus 2"}, {}, L""},
      {"85 group", 6, [](auto& m) { m.showLoadingStatus(2); }, {}, {}, L""},
      {"86", 3, [](auto& m) { m.hideLoadingStatus(); }, {"hideLoadingStatus"}, {}, L""},
      {"72 73 in order", 6, [](auto& m) { m.partnerIncall(5); m.partnerRinging(5); }, {},
       {"partnerIncall 5", "partnerRingRing 5"}, L""},
      {"72 in a 1-1 call", 1, [](auto& m) { m.partnerIncall(5); }, {}, {"partnerIncall 5"}, L""},
      {"75", 6, [](auto& m) { m.onPartnerMuted(5, true); }, {}, {"partnerMuted 5 1"}, L""},
      {"78", 6, [](auto& m) { m.newPartnerLeaveCall(5, 8); }, {}, {"partnerLeaveCall 5 8"}, L""},
      {"80", 6, [limits](auto& m) { m.updateMaxUser(9, limits); }, {}, {"setMAX 9", "setGridLimits set"}, L""},
      {"80 twice", 6, [limits](auto& m) { m.updateMaxUser(9, nullptr); m.updateMaxUser(12, limits); }, {},
       {"setMAX 12", "setGridLimits set", "setMAX 12", "setGridLimits set"}, L""},
      {"80 null limits", 6, [](auto& m) { m.updateMaxUser(9, nullptr); }, {}, {"setMAX 9"}, L""},
      {"81", 6, [](auto& m) { m.onAddUserResult(1); }, {}, {"onAddUserResult 1"}, L""},
      {"82", 6, [](auto& m) { m.updateGroupInfo(std::make_shared<YGroupInfo>()); }, {}, {"setGroupInfo set"}, L""},
      {"83", 6, [](auto& m) { m.updatePartnerList(std::make_shared<YCoreStatInfo>()); }, {}, {"updatePartnerList set"}, L""},
      {"speaking", 6, [](auto& m) { m.onPartnerSpeakingStateChanged(5, true); }, {}, {"changeCurrentMainUserId 5 1"}, L""},
      {"speaking, 1-1", 3, [](auto& m) { m.onPartnerSpeakingStateChanged(5, true); }, {}, {}, L""},
      {"share screen", 3, [](auto& m) { m.partnerSharescreenStateChange(true); }, {"updatePartnerShareScreenState 1"}, {}, L""},
      {"share screen group", 6, [](auto& m) { m.partnerSharescreenStateChange(true); }, {}, {}, L""},
      {"showToast", 1, [](auto& m) { m.showToast(L"hi", 500); }, {}, {}, L"hi"},
      {"call type", 1, [](auto& m) { m.updateCallType(3); }, {"setCallType 3"}, {}, L""},
      {"user role", 1, [](auto& m) { m.updateUserRole(1); }, {"setUserRole 1"}, {}, L""},
      {"user role group", 6, [](auto& m) { m.updateUserRole(0); }, {}, {"setUserRole 0"}, L""},
      {"host", 1, [](auto& m) { m.updateHostUserInfo(userWith(9)); }, {}, {"updateHostInfo user9"}, L""},
      {"init", 1, [init](auto& m) { m.updateInitInfo(init); }, {"updateLocalInfo user1", "setRenderType 0"},
       {"updateLocalInfo user1", "setRenderType 0"}, L""},
      {"video loss", 1, [](auto& m) { m.onDetectVideoLoss(true); }, {}, {}, L""},
  };

  // The test body runs on the GUI thread, so its id is what the windows' calls are compared with.
  const std::thread::id gui = std::this_thread::get_id();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Made on this thread, so its own window call is recorded at once and wiped by the clear()
    // calls below. After them it would show up in the row's result.
    manager->updateCallType(row.callType);
    // Ends a call that an earlier row left shown, such as row 16. Otherwise "17 not shown" would
    // find a call to hide and record it.
    manager->hideCall();
    facade->clear();
    group->clear();
    // Replaces the toast of the row before, so a row that repeats the same text cannot pass on an
    // old toast.
    ToastNotifHolder::instance()->show(L"marker", -1);
    // Must agree with the manager's own choice of window, or the wait below would look for the
    // marker in the wrong list.
    const bool isGroup = row.callType == 5 || row.callType == 6;
    std::thread worker([&] {
      row.op(*manager);
      // Posted last and from the same thread, so it is delivered after everything the operation
      // posted.
      manager->showDeviceChangedTip();
    });
    // Blocks the GUI thread until the whole row is queued; from here on the row object and the
    // manager are used by one thread only.
    worker.join();
    // The casts are needed because pointers to two different derived classes have no common type
    // in a conditional expression.
    RecordedWindowCallsProbe probe{isGroup ? static_cast<testing_support::RecordedWindowCalls*>(group.get())
                                           : static_cast<testing_support::RecordedWindowCalls*>(facade.get())};
    // Waiting for the marker and not for an expected number of calls also brings surplus calls to
    // light, and gives rows that expect nothing a definite end.
    ASSERT_TRUE(pumpUntil([&] { return probe.endsWithMarker(); }));
    // Local copies, from which the marker is then removed on the row's own side. Row 62 uses the
    // marker's call as its operation: it records the text twice, and one remains to be compared.
    Strings facadeCalls = facade->calls();
    Strings groupCalls = group->calls();
    (isGroup ? groupCalls : facadeCalls).pop_back();
    EXPECT_EQ(facadeCalls, row.facade);
    EXPECT_EQ(groupCalls, row.group);
    // An empty toast in the row means that the text put up before the operation must still be
    // there.
    EXPECT_EQ(toastText(), row.toast.empty() ? std::wstring(L"marker") : row.toast);
    EXPECT_TRUE(facade->allOnThread(gui));
    EXPECT_TRUE(group->allOnThread(gui));
  }
}

// Stands in for the browser. QDesktopServices invokes the handler by slot name, so the class needs
// Q_OBJECT and, being defined in a .cc file, the moc include at the end.
class UrlRecorder : public QObject {
  Q_OBJECT
 public slots:
  void open(const QUrl& url) { urls.push_back(url.toString().toStdString()); }

 public:
  Strings urls;
};

// The events are those of this one case, from opening the dialog to its answer, not the whole log.
struct DialogCase {
  const char* name;
  int type;
  bool accept;
  Strings events;
  bool opensHelp;
};

TEST_F(UiManagerTest, MissingDeviceDialogAnswers) {
  UrlRecorder browser;
  // Sends https links to the recorder's slot, so accepting a dialog opens no real browser.
  QDesktopServices::setUrlHandler("https", &browser, "open");
  // The first event is logged when the dialog opens and the second tells accepted from rejected.
  // "precallDialog 0" follows either answer, so it does not tell the two apart.
  const std::vector<DialogCase> cases = {
      {"no microphone, accepted", 3, true, {"actionLog 1150109", "actionLog 1150110", "precallDialog 0"}, true},
      {"no microphone, rejected", 3, false, {"actionLog 1150109", "actionLog 1150111", "precallDialog 0"}, false},
      {"no speaker, accepted", 5, true, {"actionLog 1150103", "actionLog 1150104", "precallDialog 0"}, true},
      {"no speaker, rejected", 5, false, {"actionLog 1150103", "actionLog 1150105", "precallDialog 0"}, false},
  };
  for (const DialogCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The event log keeps growing over the cases; only what comes after this position belongs to
    // the current one.
    const size_t before = events.events().size();
    browser.urls.clear();
    manager->showAskCallTypeDialog(c.type);
    // A QPointer turns null when the dialog is deleted, which lets the test watch the deletion
    // without touching a dead object.
    QPointer<QDialog> dialog = manager->missingDeviceDialog();
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isVisible());
    auto* ask = static_cast<YAskForCallTypeDialog*>(dialog.data());
    // Type 3 asks about the microphone with text 174, type 5 about the speaker with text 175.
    EXPECT_EQ(ask->contentTextId(), c.type == 3 ? 174 : 175);
    (c.accept ? ask->acceptButton() : ask->cancelButton())->click();
    // The manager lets go of the dialog during the click, before the object itself is gone.
    EXPECT_EQ(manager->missingDeviceDialog(), nullptr);
    // Deletion needs the event loop: the dialog is still running its button's click handler when
    // the answer comes in.
    ASSERT_TRUE(pumpUntil([&] { return dialog.isNull(); })) << "deleted later";
    const Strings all = events.events();
    EXPECT_EQ(Strings(all.begin() + before, all.end()), c.events);
    if (c.opensHelp) {
      ASSERT_EQ(browser.urls.size(), 1u);
      EXPECT_EQ(browser.urls[0], LocalizedTextTable::helpLink());
    } else {
      EXPECT_TRUE(browser.urls.empty());
    }
  }
  // The handler is registered for the whole process; this gives https links back to the system for
  // later tests.
  QDesktopServices::unsetUrlHandler("https");
}

// Contrasts the two ways an open dialog ends without a click: a starting call counts as an answer,
// closing the precall dialogs does not.
TEST_F(UiManagerTest, ShowCallRejectsAnOpenDialogAndCloseDropsItSilently) {
  manager->showAskCallTypeDialog(5);
  ASSERT_TRUE(manager->missingDeviceDialog());
  // Leads to the same three events as pressing cancel in the type 5 dialog, and the call is shown
  // all the same.
  manager->showCall();
  EXPECT_EQ(manager->missingDeviceDialog(), nullptr);
  EXPECT_EQ(events.events(), (Strings{"actionLog 1150103", "actionLog 1150105", "precallDialog 0"}));
  EXPECT_EQ(facade->calls(), (Strings{"translateUi", "showCall"}));

  manager->showAskCallTypeDialog(3);
  QPointer<QDialog> dialog = manager->missingDeviceDialog();
  ASSERT_TRUE(dialog);
  // The dialog goes away, but the last event remains the one logged at its opening: neither a
  // rejection nor "precallDialog 0" follows.
  manager->closePrecallDialogs();
  EXPECT_EQ(manager->missingDeviceDialog(), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return dialog.isNull(); }));
  EXPECT_EQ(events.events().back(), "actionLog 1150109") << "no answer is reported";

  // A type other than the two known ones opens no dialog.
  manager->showAskCallTypeDialog(7);
  EXPECT_EQ(manager->missingDeviceDialog(), nullptr);
}

TEST_F(UiManagerTest, DebugToastsNeedTheDebugOption) {
  ToastNotifHolder::instance()->show(L"marker", -1);
  manager->showToastText("Camera connected: cam");
  // The call was made on the GUI thread, so a toast would already be up and no pumping is needed.
  EXPECT_EQ(toastText(), L"marker");
  auto option = std::make_shared<YShowCallSetting>();
  option->showDebugInfo = true;
  // The option must reach the manager first; the same text that was dropped before is then shown.
  manager->updateUiOption(option);
  manager->showToastText("Camera connected: cam");
  EXPECT_EQ(toastText(), L"Camera connected: cam");
}

// Here the settings are read when the message is handled, so switching them between two calls
// changes the outcome at once.
TEST_F(UiManagerTest, NoDeviceToastsFollowTheLocalSettings) {
  ToastNotifHolder::instance()->show(L"marker", -1);
  LocalSettingsStore::instance()->setEnabled(LocalSettingsStore::kReceiveCallWhileNoMicrophone, false);
  LocalSettingsStore::instance()->setEnabled(LocalSettingsStore::kReceiveCallWhileNoSpeaker, false);
  manager->onNoMic();
  manager->onNoSpeaker();
  EXPECT_EQ(toastText(), L"marker");
  LocalSettingsStore::instance()->setEnabled(LocalSettingsStore::kReceiveCallWhileNoSpeaker, true);
  manager->onNoSpeaker();
  EXPECT_EQ(toastText(), LocalizedTextTable::text(25));
  // Leaves both settings on in the shared store, the same state the table test sets up.
  LocalSettingsStore::instance()->setEnabled(LocalSettingsStore::kReceiveCallWhileNoMicrophone, true);
}

TEST_F(UiManagerTest, HideToastClosesTheCurrentToast) {
  manager->showToastMessage(53, 60000);
  ASSERT_TRUE(ToastNotifHolder::instance()->current());
  EXPECT_TRUE(ToastNotifHolder::instance()->current()->isVisible());
  manager->hideToastMessage();
  // The holder still returns the toast after hiding it, so visibility is what tells that it was
  // closed.
  EXPECT_FALSE(ToastNotifHolder::instance()->current()->isVisible());
}

TEST_F(UiManagerTest, LanguageChangeRetranslatesTheWindowOfTheCallType) {
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  facade->clear();
  manager->setLanguage("en");
  manager->setLanguage("fr");
  EXPECT_TRUE(facade->calls().empty()) << "unchanged or unknown language posts nothing";
  manager->setLanguage("vi");
  // No call type has been set so far, and the one-to-one window is the one translated.
  EXPECT_EQ(facade->calls(), Strings{"translateUi"});
  EXPECT_EQ(LocalizedTextTable::language(), LocalizedTextTable::kVietnamese);
  manager->updateCallType(6);
  // Setting the call type is itself recorded by the group window, so it is cleared before the
  // language changes.
  group->clear();
  manager->setLanguage("en");
  EXPECT_EQ(group->calls(), Strings{"_translateVideoUi"});
}

// Covers the texts outside the two call windows: a toast already on screen and the screen sharing
// manager, which is told by a signal.
TEST_F(UiManagerTest, LanguageChangeRetranslatesTheToastAndTheShareManager) {
  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  QWidget anchor;
  anchor.resize(400, 300);
  anchor.show();
  // Made from text id 54 and not from a finished string, which is what allows it to be translated
  // again later.
  YToast* toast = YToast::showTextWithIcon(QIcon(), 54, -1, &anchor, false, -1);
  ASSERT_TRUE(toast);
  ASSERT_EQ(toast->titleText(), QString::fromStdWString(LocalizedTextTable::text(54)));
  // Must be connected before the language changes, since a spy counts only signals sent after its
  // creation.
  QSignalSpy shareLanguage(YSharedWindowsManager::instance(), &YSharedWindowsManager::updateLanguageSignal);
  // Off the GUI thread, so the signal is seen only once the event loop has run.
  std::thread worker([this] { manager->setLanguage("vi"); });
  worker.join();
  ASSERT_TRUE(pumpUntil([&] { return shareLanguage.count() == 1; }));
  // The same expression as before the change, but the table now answers in Vietnamese, so the
  // toast must have replaced its title.
  EXPECT_EQ(toast->titleText(), QString::fromStdWString(LocalizedTextTable::text(54)));
  EXPECT_EQ(LocalizedTextTable::language(), LocalizedTextTable::kVietnamese);
  // On the GUI thread the second signal has arrived when the call returns. It also puts English
  // back for the tests that follow.
  manager->setLanguage("en");
  EXPECT_EQ(shareLanguage.count(), 2);
  YToast::hideIfIdle();
}

// The windows keep one device record; what the inventory learns later (levels, volumes, device
// states, lists) is in that record when the windows are told of it.
TEST_F(UiManagerTest, TheWindowsDeviceRecordFollowsTheInventory) {
  auto inventory = std::make_shared<YCallDevice>();
  inventory->otherMics.push_back(std::make_shared<YAudioDevice>(0, "Mic A", "g-a"));
  // Guards the inventory, which the test changes on one thread while the manager may ask for a
  // copy from another.
  std::mutex mutex;
  manager->setDeviceSource([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return std::make_shared<YCallDevice>(*inventory);  // a copy, as the inventory hands out
  });
  auto first = std::make_shared<YCallDevice>(*inventory);
  manager->updateDeviceSetting(first, 0);
  // Kept to check identity as well as contents: windows hold on to this pointer, so a new object
  // would leave them looking at outdated values.
  const std::shared_ptr<YCallDevice> shown = facade->deviceRecord();
  ASSERT_TRUE(shown);
  // A later list replaces the contents of the same record.
  auto second = std::make_shared<YCallDevice>(*inventory);
  second->otherMics.push_back(std::make_shared<YAudioDevice>(1, "Mic B", "g-b"));
  manager->updateDeviceSetting(second, 2);
  // The second list went in as a different object, yet the window still has the first record, now
  // with two microphones in it.
  EXPECT_EQ(facade->deviceRecord(), shown);
  EXPECT_EQ(shown->otherMics.size(), 2u);
  // One round: learn changes the inventory, tell sends the manager's message, shows checks the
  // record the windows hold.
  struct Step {
    std::function<void(YCallDevice&)> learn;
    Op tell;
    std::function<bool(const YCallDevice&)> shows;
  };
  // None of these messages carries the new value, so it can reach the record only through the
  // device source. For the first step, micLevel becomes 40 in the inventory and
  // updateRecordDevicePower() has to bring the 40 along.
  const std::vector<Step> steps = {
      {[](YCallDevice& d) { d.micLevel = 40; }, [](YCallUiManager& m) { m.updateRecordDevicePower(); },
       [](const YCallDevice& d) { return d.micLevel == 40; }},
      {[](YCallDevice& d) { d.speakerLevel = 30; }, [](YCallUiManager& m) { m.updatePlayoutDevicePower(); },
       [](const YCallDevice& d) { return d.speakerLevel == 30; }},
      {[](YCallDevice& d) { d.micVolume = 20; }, [](YCallUiManager& m) { m.updateRecordDeviceVolume(); },
       [](const YCallDevice& d) { return d.micVolume == 20; }},
      {[](YCallDevice& d) { d.speakerVolume = 10; }, [](YCallUiManager& m) { m.updatePlayoutDeviceVolume(); },
       [](const YCallDevice& d) { return d.speakerVolume == 10; }},
      {[](YCallDevice& d) { d.micUnusable = true; }, [](YCallUiManager& m) { m.onDeviceStateChange(16); },
       [](const YCallDevice& d) { return d.micUnusable; }},
      {[](YCallDevice& d) { d.otherMics.clear(); }, [](YCallUiManager& m) { m.onDeviceStateChange(4); },
       [](const YCallDevice& d) { return d.otherMics.empty(); }},
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    {
      // Held only for the change. The source takes the same non-recursive mutex, so keeping it
      // locked across the join below could block both threads for good.
      std::lock_guard<std::mutex> lock(mutex);
      steps[i].learn(*inventory);
    }
    // Earlier steps' calls stay in the list, so a new call shows as growth beyond this count.
    const size_t before = facade->calls().size();
    std::thread engine([&] { steps[i].tell(*manager); });
    engine.join();
    ASSERT_TRUE(pumpUntil([&] { return facade->calls().size() > before; })) << "step " << i;
    // Checked as soon as the window has been told, because a window reads the record at that
    // moment; an update arriving later would come too late to be drawn.
    EXPECT_TRUE(steps[i].shows(*shown)) << "step " << i;
    EXPECT_EQ(facade->deviceRecord(), shown) << "step " << i;
  }
}

TEST_F(UiManagerTest, ClosingThePrecallDialogsClosesTheDeviceDialog) {
  YDeviceSetting2* dialog = YDeviceSetting2::instance();
  dialog->show();
  // Counts actual closings, which visibility alone cannot do: a second closing of a hidden dialog
  // would leave it just as hidden.
  QSignalSpy finished(dialog, &QDialog::finished);
  manager->closePrecallDialogs();
  EXPECT_FALSE(dialog->isVisible());
  EXPECT_EQ(finished.count(), 1);
  manager->closePrecallDialogs();
  EXPECT_EQ(finished.count(), 1) << "a hidden dialog is left alone";
}

// Frames skip the event queue, so they neither wait for a busy GUI thread nor pile up behind it.
// The windows must therefore accept them on a foreign thread.
TEST_F(UiManagerTest, FramesGoStraightToTheWindowOnTheEngineThread) {
  webrtc::VideoFrame frame;
  // Width, height and the three plane strides: the two chroma planes are half as wide as the luma
  // plane, 32 against 64.
  frame.CreateEmptyFrame(64, 48, 64, 32, 32);
  // 16 by 8 pixels of 4 bytes make 512 bytes, and one row takes 16 * 4 = 64. The raw frame only
  // points into this vector, which must live until the thread is joined.
  std::vector<uint8_t> pixels(16 * 8 * 4, 0x7f);
  RawVideoFrame raw{16, 8, 64, pixels.data()};
  std::thread::id engineThread;
  std::thread engine([&] {
    engineThread = std::this_thread::get_id();
    manager->renderPartnerFrame(2, frame);
    manager->renderLocalFrame(frame);
    // Takes effect for the frames at once: the two before it went to the one-to-one window, the
    // two after it go to the group window.
    manager->updateCallType(6);
    manager->renderPartnerFrame(17, frame);
    manager->renderLocalFrameBuffer(raw);
  });
  engine.join();
  // Nothing has been pumped since the thread started, so the frames can only have come by a direct
  // call.
  EXPECT_EQ(facade->calls(), (Strings{"renderPartnerFrame 2 64x48", "renderLocalFrame 64x48"}));
  EXPECT_TRUE(facade->allOnThread(engineThread));
  const Strings groupCalls = group->calls();
  EXPECT_EQ(groupCalls, (Strings{"renderPartnerFrame 17 64x48", "renderLocalFrameBuffer 16x8"}));
  EXPECT_TRUE(group->allOnThread(engineThread));
  pumpUntil([&] { return group->calls().size() == 3; });
  // The window's own notice of the call type went through the queue, so it is recorded after
  // frames that were sent later.
  EXPECT_EQ(group->calls().back(), "setCallType 6");
}

// A worker's messages may still be queued when the manager goes away; running them then would use
// a destroyed object.
TEST(UiManagerLifetimeTest, QueuedMessagesOfADestroyedManagerAreDropped) {
  RecordingUiEvents events;
  auto facade = std::make_shared<RecordingMainWindow>();
  auto group = std::make_shared<RecordingGroupWindow>();
  YCallUiWindowFactory factory;
  // Returns windows the test also owns, so they outlive the manager and can be asked afterwards
  // what they received.
  factory.makeMainWindow = [&](RenderWidgetCallback*, YUiEventCallback*) { return facade; };
  factory.makeGroupWindow = [&](RenderWidgetCallback*, YUiEventCallback*) { return group; };
  auto manager = std::make_unique<YCallUiManager>(&events, factory);
  std::thread worker([&] {
    manager->callQualityChange(3);
    manager->onPartnerSpeakingStateChanged(1, true);
    manager->showToast(L"late", 100);
  });
  worker.join();
  // Destroyed after posting and before any event is processed, which is the order that leaves all
  // three messages pending.
  manager.reset();
  QCoreApplication::processEvents();
  // A second pass also runs whatever the first one may have posted.
  QCoreApplication::processEvents();
  EXPECT_TRUE(facade->calls().empty());
  EXPECT_TRUE(group->calls().empty());
}

// Both window pointers may be missing, so messages and frames have to be checked against that
// before they are forwarded.
TEST(UiManagerLifetimeTest, MessagesWithoutAWindowAreDropped) {
  RecordingUiEvents events;
  YCallUiWindowFactory factory;  // creates nothing
  YCallUiManager manager(&events, factory);
  manager.stateChange(1);
  manager.callQualityChange(2);
  manager.showCall();
  manager.hideCall();
  manager.renderLocalFrame(webrtc::VideoFrame());
  // Hiding reports nothing either, unlike the default windows in the last test, which answer with
  // "finishedHide".
  EXPECT_TRUE(events.events().empty());
}

// The call window's own microphone widget shows the level and the volume the engine reported to
// the inventory after the widget was built.
TEST(UiManagerRealWindowTest, TheMicrophoneWidgetShowsWhatTheInventoryLearnsLater) {
  RecordingUiEvents events;
  // Without a factory argument the manager builds the program's real windows.
  YCallUiManager manager(&events);
  auto inventory = std::make_shared<YCallDevice>();
  inventory->defaultMic = std::make_shared<YAudioDevice>(0, "Mic A", "g-a");
  inventory->otherMics.push_back(std::make_shared<YAudioDevice>(0, "Mic A", "g-a"));
  inventory->micVolume = 200;
  std::mutex mutex;
  manager.setDeviceSource([&] {
    std::lock_guard<std::mutex> lock(mutex);
    return std::make_shared<YCallDevice>(*inventory);
  });
  // Searches the whole application, as the widget sits deep inside the call window. QPointers are
  // used because a widget may be deleted while the list is in use.
  auto widgets = [] {
    std::vector<QPointer<YMicroSetting>> found;
    for (QWidget* w : QApplication::allWidgets())
      if (auto* micro = qobject_cast<YMicroSetting*>(w)) found.push_back(micro);
    return found;
  };
  // Widgets left from elsewhere may exist already, so the test waits for the number to grow and
  // not for a first one.
  const size_t before = widgets().size();
  manager.updateDeviceSetting(std::make_shared<YCallDevice>(*inventory), 0);
  ASSERT_TRUE(pumpUntil([&] { return widgets().size() > before; }));
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Changed only once the widget exists, so it cannot have picked up the new values while being
    // built; the volume it started from was 200.
    inventory->micLevel = 40;
    inventory->micVolume = 20;
  }
  std::thread engine([&] {
    manager.updateRecordDevicePower();
    manager.updateRecordDeviceVolume();
  });
  engine.join();
  // Holds only when each microphone widget found shows both values, so one that still has the old
  // level or volume keeps the wait going.
  auto shows = [&] {
    for (const auto& micro : widgets())
      if (micro && (micro->levelBar()->value() != 40 || micro->volumeSlider()->value() != 20)) return false;
    return true;
  };
  EXPECT_TRUE(pumpUntil(shows));
}

// Uses call type 6, so the group window is the one shown and hidden. The event must be there when
// hideCall returns, as nothing is pumped, and it must come exactly once.
TEST(UiManagerLifetimeTest, DefaultWindowsReportAHideSoTheCallCanEnd) {
  RecordingUiEvents events;
  YCallUiManager manager(&events);
  manager.updateCallType(6);
  manager.showCall();
  manager.hideCall();
  EXPECT_EQ(events.events(), Strings{"finishedHide"});
}

}  // namespace

#include "ycalluimanager_test.moc"
