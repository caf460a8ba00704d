#include "kestro_process/source/ui/main/gridparticipantsview.h"
#include "kestro_process/source/ui/kit/yconfirm.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "tests/kestro_process/source/ui/qt_app.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"

namespace kestro_native {
namespace {

class QualityEvents : public testing_support::KestroUiEventsStub {
 public:
  void OnUiRequestVideoQuality(const std::map<int, int>& q) override {
    last = q;
    ++requests;
  }
  std::map<int, int> last;
  int requests = 0;
};

class GridTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::ensureOffscreenApp();
    window = std::make_unique<QWidget>();
    grid = new GridParticipantsView(&events, window.get());
    grid->setMinTileWidth(277);
  }
  void addTiles(int n, int firstId = 2) {
    for (int i = 0; i < n; ++i) {
      auto user = std::make_shared<KestroUserInfo>();
      user->peerId = firstId + i;
      user->name = "user " + std::to_string(firstId + i);
      auto tile = std::make_shared<ParticipantUI>(window.get(), nullptr, user, 0);
      map[user->peerId] = tile;
      order.push_back(tile);
    }
  }
  QualityEvents events;
  std::unique_ptr<QWidget> window;
  GridParticipantsView* grid = nullptr;
  ParticipantMap map;
  ParticipantOrder order;
};

TEST(GridShape, ColumnsAndRowsTable) {
  struct Case {
    int n, W, H, columns, rows;
  } cases[] = {
      {2, 1600, 800, 2, 1}, {4, 1200, 600, 2, 2}, {3, 1200, 600, 2, 2},  {5, 1600, 800, 3, 2},
      {6, 1600, 800, 3, 2}, {9, 1600, 800, 3, 3}, {12, 1600, 800, 4, 3}, {25, 1600, 800, 5, 5},
      {30, 1600, 800, 5, 5}, {1, 1600, 800, 2, 1},
  };
  EXPECT_EQ(GridParticipantsView::minTileWidthFor(1080), 277);
  for (const auto& c : cases) {
    int columns = 0, rows = 0;
    GridParticipantsView::computeGrid(c.n, c.W, c.H, 277, GridLimits(), &columns, &rows);
    EXPECT_EQ(columns, c.columns) << c.n << " in " << c.W << "x" << c.H;
    EXPECT_EQ(rows, c.rows) << c.n << " in " << c.W << "x" << c.H;
  }
  // No room at all (a view not laid out yet): one column, never a division by a zero tile.
  int columns = 0, rows = 0;
  GridParticipantsView::computeGrid(2, 0, 800, 277, GridLimits(), &columns, &rows);
  EXPECT_EQ(columns, 1);
  EXPECT_EQ(rows, 2);
  GridParticipantsView::computeGrid(2, 0, 800, 0, GridLimits(), &columns, &rows);
  EXPECT_EQ(columns, 1);
  EXPECT_EQ(rows, 1);
}

TEST_F(GridTest, TwoByTwoTilesAreHeightLimited) {
  grid->resize(1210, 610);
  addTiles(4);
  grid->updateGridView(map, order, 2, -1, true, -1);
  EXPECT_EQ(grid->columns(), 2);
  EXPECT_EQ(grid->rows(), 2);
  for (const auto& tile : order) EXPECT_EQ(tile->mainView()->widget()->size(), QSize(529, 294));
  EXPECT_EQ(map[2]->displayMode(), 2);
}

TEST_F(GridTest, QualityFollowsVisibleCountAndSharer) {
  struct Case {
    int tiles, sharer;
    int expectedOther;
  } cases[] = {{2, -1, 2}, {4, -1, 2}, {6, -1, 1}, {3, 3, 1}};
  for (const auto& c : cases) {
    map.clear();
    order.clear();
    grid->resize(1610, 810);
    addTiles(c.tiles);
    grid->updateGridView(map, order, 2, c.sharer, true, -1);
    EXPECT_EQ(events.last.count(2), 0u) << "the local user is never asked for";
    for (const auto& [id, q] : events.last) {
      if (id == c.sharer) {
        EXPECT_EQ(q, 3);
      } else {
        EXPECT_EQ(q, c.expectedOther) << c.tiles << " tiles, id " << id;
      }
    }
    EXPECT_EQ(events.last.size(), static_cast<size_t>(c.tiles - 1));
  }
  // One visible remote tile alone is asked at the best level.
  map.clear();
  order.clear();
  addTiles(1, 5);
  grid->updateGridView(map, order, 5, -1, true, -1);
  EXPECT_EQ(events.last, (std::map<int, int>{{5, 3}}));
}

TEST_F(GridTest, PagingWithThirtyParticipants) {
  grid->resize(1610, 810);
  addTiles(30);
  QObject::connect(grid, &GridParticipantsView::signalBeginIndexChanged, grid, [this](int begin) {
    grid->updateGridView(map, order, 2, -1, true, begin);
  });
  QSignalSpy spy(grid, &GridParticipantsView::signalBeginIndexChanged);
  grid->updateGridView(map, order, 2, -1, true, -1);
  window->show();
  EXPECT_TRUE(grid->prevButton()->isHidden());
  EXPECT_FALSE(grid->nextButton()->isHidden());
  EXPECT_EQ(grid->nextButton()->toolTipId(), 11);  // "Next page"
  EXPECT_EQ(grid->prevButton()->toolTipId(), 12);  // "Previous page"
  EXPECT_EQ(grid->nextButton()->size(), QSize(48, 48));
  int hidden = 0;
  for (const auto& [id, q] : events.last)
    if (q == 0) ++hidden;
  EXPECT_EQ(hidden, 5);
  grid->btnNextPageClick();
  ASSERT_EQ(spy.count(), 1);
  EXPECT_EQ(grid->beginIndex(), 25);
  EXPECT_FALSE(grid->prevButton()->isHidden());
  EXPECT_TRUE(grid->nextButton()->isHidden());
  EXPECT_EQ(map[27]->displayMode(), 2);
  EXPECT_EQ(map[2]->displayMode(), 3);
  grid->btnPrevPageClick();
  EXPECT_EQ(grid->beginIndex(), 0);
  grid->btnPrevPageClick();
  EXPECT_EQ(spy.count(), 2);  // previous on the first page emits nothing
}

TEST_F(GridTest, CountLabelAndHighlight) {
  LanguageManager::instance().setLanguage(1);
  grid->resize(1210, 610);
  addTiles(1);
  grid->updateGridView(map, order, 2, -1, true, -1);
  EXPECT_TRUE(grid->countLabel()->isHidden());
  addTiles(2, 3);
  grid->updateGridView(map, order, 3, -1, true, -1);
  EXPECT_EQ(grid->countLabel()->text(), "Participants (3)");
  EXPECT_FALSE(grid->countLabel()->isHidden());
  EXPECT_TRUE(map[3]->isSpeaking());
  EXPECT_FALSE(map[2]->isSpeaking());
  grid->setHighlightedUser(map, 4);
  EXPECT_TRUE(map[4]->isSpeaking());
  EXPECT_FALSE(map[3]->isSpeaking());
}

}  // namespace
}  // namespace kestro_native
