#include "kestro_process/source/ui/main/mainparticipantsview.h"

#include <gtest/gtest.h>

#include <set>

#include <QApplication>

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"

namespace kestro_native {
namespace {

class SpeakerEvents : public testing_support::KestroUiEventsStub {
 public:
  void OnUiRequestVideoQuality(const std::map<int, int>& q) override {
    last = q;
    ++requests;
  }
  std::map<int, int> last;
  int requests = 0;
};

class SpeakerViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::ensureOffscreenApp();
    LanguageManager::instance().setLanguage(1);
    window = std::make_unique<QWidget>();
    window->resize(1200, 800);
    main = new MainParticipantsView(&events, window.get());
    main->setGeometry(0, 55, 900, 600);
    strip = new ParticipantsBar(window.get());
    strip->setGeometry(988, 55, 212, 600);
    window->show();
    QApplication::processEvents();
    // Rows find their tiles in the window's participant map, as in the meeting window.
    UiWidgetRegistry::instance()->setParticipantMap(&map);
  }
  void TearDown() override {
    // As the window does: tiles are released before their window goes.
    UiWidgetRegistry::instance()->setParticipantMap(nullptr);
    for (auto& [id, tile] : map) tile->release();
    map.clear();
  }
  void add(int id) {
    auto user = std::make_shared<KestroUserInfo>();
    user->peerId = id;
    user->name = "user " + std::to_string(id);
    map[id] = std::make_shared<ParticipantUI>(window.get(), nullptr, user, 0);
  }
  QList<SpeakerUIContainer*> rows() {
    QList<SpeakerUIContainer*> out;
    if (!strip->speakerList()) return out;
    for (auto* row : strip->speakerList()->listBox()->visibleRows()) out << static_cast<SpeakerUIContainer*>(row);
    return out;
  }

  SpeakerEvents events;
  std::unique_ptr<QWidget> window;
  MainParticipantsView* main = nullptr;
  ParticipantsBar* strip = nullptr;
  ParticipantMap map;
};

TEST_F(SpeakerViewTest, StripListsEveryoneButThisUserHostFirst) {
  add(2);
  add(5);
  add(7);
  strip->updateBarUi(map, 2, -1, true, 7);
  EXPECT_EQ(strip->getListSpeakerCur(), (QList<int>{7, 5}));
  EXPECT_EQ(strip->countLabel()->text(), "Participants (3)");
  EXPECT_EQ(map[2]->thumbContainer()->parentWidget(), strip->localSlot());
  EXPECT_EQ(map[2]->thumbState(), 0);

  // 5 leaves, 9 joins at the end, 4 is the host given with the update: first.
  map.erase(5);
  add(9);
  add(4);
  strip->updateBarUi(map, 2, -1, true, 4);
  EXPECT_EQ(strip->getListSpeakerCur(), (QList<int>{4, 7, 9}));
  EXPECT_EQ(strip->countLabel()->text(), "Participants (4)");
  // Visible rows borrow their participant's thumbnail.
  QApplication::processEvents();
  for (SpeakerUIContainer* row : rows()) {
    ASSERT_TRUE(row->tile());
    EXPECT_EQ(row->tile()->thumbContainer()->parentWidget(), row);
    EXPECT_EQ(row->size(), QSize(212, 148));
  }
  strip->reset();
  EXPECT_TRUE(strip->getListSpeakerCur().isEmpty());
}

TEST_F(SpeakerViewTest, MainPictureAndQualities) {
  add(2);
  add(5);
  add(7);
  strip->updateBarUi(map, 2, -1, true, -1);
  QApplication::processEvents();
  main->setMainUser(map, 5, true, true);  // first call: "not found current speaker => remove all"
  EXPECT_EQ(main->mainId(), 5);
  EXPECT_NE(map[5]->displayMode(), 3);
  EXPECT_EQ(map[7]->displayMode(), 3);
  EXPECT_EQ(map[5]->mainView()->widget()->size(), QSize(880, 600));
  ASSERT_GE(events.requests, 1);
  // The main participant gets 3 although his row is in view; a visible row 1; this user never.
  EXPECT_EQ(events.last, (std::map<int, int>{{5, 3}, {7, 1}}));

  const int before = events.requests;
  main->setMainUser(map, 42, true, true);  // left already: logged, view unchanged, still asked
  EXPECT_EQ(main->mainId(), 5);
  EXPECT_EQ(events.requests, before + 1);
  main->setMainUser(map, 5, false, true);  // unchanged and not forced: no request
  EXPECT_EQ(events.requests, before + 1);
  main->setMainUser(map, 7, false, true);
  EXPECT_EQ(map[5]->displayMode(), 3);
  EXPECT_EQ(main->mainId(), 7);
}

// Rows of the strip out of view ask for no video; the rows in view for the small one, the main picture the large.
TEST_F(SpeakerViewTest, RowsOutOfViewAskForNoVideo) {
  add(2);
  for (int id = 10; id < 20; ++id) add(id);
  strip->updateBarUi(map, 2, -1, true, -1);
  QApplication::processEvents();
  main->setMainUser(map, 10, true, true);
  std::set<int> shown;
  for (SpeakerUIContainer* row : rows())
    if (row->tile()) shown.insert(row->tile()->participantId());
  ASSERT_FALSE(shown.empty());
  ASSERT_LT(shown.size(), 10u) << "the strip must be shorter than its rows";
  std::map<int, int> expected;
  for (int id = 10; id < 20; ++id) expected[id] = id == 10 ? 3 : shown.count(id) ? 1 : 0;
  EXPECT_EQ(events.last, expected);
}

}  // namespace
}  // namespace kestro_native
