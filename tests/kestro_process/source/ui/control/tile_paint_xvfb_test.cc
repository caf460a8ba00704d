// The meeting window's tiles under a private Xvfb: what a frame's repaint puts on the screen
// (video, names, marks, the speaker's border, the statistics overlay) against pictures the window
// made before its tiles' paint was made cheaper, and which widgets a frame's repaint paints.
// KESTRO_TILE_PICTURES_WRITE=<dir> writes the pictures there instead of comparing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRegion>
#include <QScreen>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kestro_process/source/kestro_common/data/ycommondata.h"
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/control/popups/raisehandprogress.h"
#include "kestro_process/source/ui/control/tile/overlaystatuswidget.h"
#include "kestro_process/source/ui/control/tile/tilepicture.h"
#include "kestro_process/source/ui/control/tile/tiletextlabel.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/main/kestrowindow.h"
#include "tests/kestro_process/source/ui/control/painter_reference.h"
#include "tests/support/fake_ui/kestro_ui_events_stub.h"
#include "tests/support/qt_pump.h"
#include "tests/support/xvfb/xvfb_qt_main.h"

namespace kestro_native {
namespace {

using testing_support::pumpUntil;

const QString kPictures = QStringLiteral(SOURCE_ROOT "/tests/kestro_process/source/ui/control/tile_pictures/");

void settle(int ms = 300) {
  QElapsedTimer t;
  t.start();
  pumpUntil([&] { return t.elapsed() >= ms; }, ms + 100);
}

std::shared_ptr<KestroUserInfo> member(uint32_t peerId, const std::string& name, bool audioOn) {
  auto u = std::make_shared<KestroUserInfo>();
  u->peerId = peerId;
  u->id = "t" + std::to_string(peerId);
  u->name = name;
  u->videoOn = true;
  u->audioOn = audioOn;
  return u;
}

std::shared_ptr<KestroStatInfo> stats(int id, int kbps, int fps) {
  auto s = std::make_shared<KestroStatInfo>("{}");
  auto p = std::make_shared<KestroStatPartnerInfo>();
  p->id = id;
  p->callQuality = 4;
  p->inputAudioBw = 24;
  p->inputVideoBw = kbps;
  p->videoQuality = 3;
  p->videoWidth = 640;
  p->videoHeight = 360;
  p->videoFps = fps;
  s->partners[id] = p;
  s->callQuality = 5;
  return s;
}

// Paint events per widget, for the whole application.
class PaintCounter : public QObject {
 public:
  PaintCounter() { qApp->installEventFilter(this); }
  ~PaintCounter() override { qApp->removeEventFilter(this); }
  std::map<const QObject*, int> counts;
  int total() const {
    int n = 0;
    for (const auto& [w, c] : counts) n += c;
    return n;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++counts[watched];
    return false;
  }
};

// A grid meeting of four: this user (the host) and three partners, one speaking, one with a muted
// microphone and a raised hand, and the statistics overlay shown.
class TileScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    UIExecutor::instance();
    LanguageManager::instance().setLanguage(1);  // English
    window_ = std::make_unique<KestroWindow>(&events_);
    window_->setRenderType(0);
    window_->setWindowFlags(Qt::FramelessWindowHint);
    window_->setGeometry(0, 0, 1000, 700);
    window_->updateLocalPartner(member(1, "Me", true));
    window_->addPartner(member(5, "Alice Martin", false), false);
    window_->addPartner(member(6, "<b>Eve</b>", true), false);
    window_->addPartner(member(7, "Bartholomew Quentin Longname-Smythe", true), false);
    window_->updateHostRole(true);
    window_->show();
    ASSERT_TRUE(pumpUntil([&] { return window_->isVisible() && window_->participants().size() == 4; }));
    window_->changeToGridView();
    ASSERT_EQ(window_->viewMode(), 1);
    window_->onNewPartnerTimeout();
    settle();
    window_->changeMainSpeaker(7);
    window_->updateRaiseHand(5, true, false);
    window_->setTileOverlaysVisible(true);
    window_->updateCallStats(stats(7, 812, 15));
    settle();
    // The first frames turn the tiles from their avatars to video.
    feedFrames();
  }

  void TearDown() override {
    window_.reset();
    settle(50);
  }

  // A frame for every tile, each repainted as the window does on the frame's request.
  void feedFrames() {
    for (int round = 0; round < 2; ++round) {
      for (int id : ids_) {
        window_->renderPartnerFrame(id, frame_);
        window_->repaintPartner(id);
      }
      settle(200);
    }
  }

  QImage shot() {
    const QRect r = window_->geometry();
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage().convertToFormat(
        QImage::Format_RGB32);
  }

  // The raised-hand marks count down: they are left out of the comparison.
  std::vector<QRect> moving() {
    std::vector<QRect> r;
    for (int id : ids_) {
      auto tile = window_->participant(id);
      for (QWidget* w : {static_cast<QWidget*>(tile->mainRaiseHand()), static_cast<QWidget*>(tile->thumbRaiseHand())})
        if (w && w->isVisible()) r.emplace_back(w->mapTo(window_.get(), QPoint(0, 0)), w->size());
    }
    return r;
  }

  void expectLikeReference(const char* name) {
    SCOPED_TRACE(name);
    QImage now = shot();
    for (const QRect& r : moving()) QPainter(&now).fillRect(r.adjusted(-1, -1, 1, 1), Qt::magenta);
    const QByteArray out = qgetenv("KESTRO_TILE_PICTURES_WRITE");
    if (!out.isEmpty()) {
      ASSERT_TRUE(now.save(QString::fromLocal8Bit(out) + "/" + name));
      return;
    }
    QImage reference(kPictures + name);
    ASSERT_FALSE(reference.isNull()) << (kPictures + name).toStdString();
    reference = reference.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(reference.size(), now.size());
    // Masks of either picture are left out of both.
    int max = 0, differing = 0;
    double sum = 0;
    for (int y = 0; y < now.height(); ++y)
      for (int x = 0; x < now.width(); ++x) {
        const QRgb a = now.pixel(x, y), b = reference.pixel(x, y);
        if (a == qRgb(255, 0, 255) || b == qRgb(255, 0, 255)) continue;
        int d = 0;
        for (int delta : {qRed(a) - qRed(b), qGreen(a) - qGreen(b), qBlue(a) - qBlue(b)}) d = std::max(d, std::abs(delta));
        max = std::max(max, d);
        sum += d;
        differing += d > 2 ? 1 : 0;
      }
    std::printf("%s: max %d, mean %.4f, %d pixels off by more than 2\n", name, max, sum / (now.width() * now.height()),
                differing);
    if (max > kMaxDifference) now.save(QString(name) + ".now.png");
    EXPECT_LE(max, kMaxDifference);
    EXPECT_LE(differing, kMostDiffering);
  }

  static constexpr int kMaxDifference = 3;
  static constexpr int kMostDiffering = 0;

  testing_support::KestroUiEventsStub events_;
  std::unique_ptr<KestroWindow> window_;
  const std::vector<int> ids_ = {2, 5, 6, 7};
  const webrtc::VideoFrame frame_ = testing_support::detailedFrame(640, 360);
};

TEST_F(TileScreen, FramesOverNamesMarksAndOverlaysLookAsBefore) {
  ASSERT_TRUE(window_->participant(7)->statsLabel()->isVisible());
  expectLikeReference("grid_marks.png");

  // Changed texts: a new name (elided to the tile) and new statistics; the speaker moves.
  window_->addPartner(member(5, "Alicia Martinez de la Vega y Something Longer", false), false);
  window_->updateCallStats(stats(7, 95, 7));
  window_->changeMainSpeaker(5);
  window_->updatePartnerMic(6, true, 0);
  settle(100);
  feedFrames();
  EXPECT_EQ(window_->participant(7)->statsLabel()->text().contains("95"), true);
  expectLikeReference("grid_changed_texts.png");

  // Overlays hidden: the statistics and the raised hand go.
  window_->setTileOverlaysVisible(false);
  window_->updateRaiseHand(5, false, false);
  settle(100);
  feedFrames();
  EXPECT_FALSE(window_->participant(7)->statsLabel()->isVisible());
  expectLikeReference("grid_overlays_hidden.png");

  // Shown again, a partner pinned (the speaker view: the pinned partner's picture and the strip of
  // thumbnails), in a smaller window: every part is laid out and drawn at its new size.
  window_->setTileOverlaysVisible(true);
  window_->menuPinPartner(7, true, true);
  window_->setGeometry(0, 0, 820, 560);
  settle();
  feedFrames();
  ASSERT_EQ(window_->viewMode(), 0);
  EXPECT_TRUE(window_->participant(7)->statsLabel()->isVisible());
  EXPECT_TRUE(window_->participant(6)->thumbContainer()->isVisible());
  expectLikeReference("pinned_resized.png");
}

// A frame's repaint paints its view and what lies over it, once each: nothing beneath the view
// and nothing of the other tiles.
TEST_F(TileScreen, AFrameRepaintsOnlyItsViewAndTheWidgetsOverIt) {
  auto tile = window_->participant(7);
  QWidget* view = tile->mainView()->widget();
  const QRect area(view->mapTo(window_.get(), QPoint(0, 0)), view->size());
  PaintCounter counter;
  window_->renderPartnerFrame(7, frame_);
  window_->repaintPartner(7);
  EXPECT_EQ(counter.counts[view], 1);
  for (const auto& [object, count] : counter.counts) {
    auto* w = qobject_cast<const QWidget*>(object);
    ASSERT_TRUE(w);
    SCOPED_TRACE(w->metaObject()->className() + std::string(" ") + w->objectName().toStdString());
    EXPECT_EQ(count, 1);
    if (w == view) continue;
    // Over the view: a later sibling of it or of one of its ancestors inside the tile, or a child of one.
    const QRect at(w->mapTo(window_.get(), QPoint(0, 0)), w->size());
    EXPECT_TRUE(at.intersects(area));
    EXPECT_TRUE(tile->mainContainer()->isAncestorOf(w)) << "outside the tile";
    EXPECT_FALSE(w->isAncestorOf(view)) << "beneath the view";
  }
  EXPECT_GE(counter.total(), 2) << "the name bar over the picture is drawn again";
}

// The texts over a tile are laid out once for many frames' repaints, and again when they change.
TEST_F(TileScreen, TileTextsAreLaidOutOnceUntilTheyChange) {
  auto tile = window_->participant(5);
  auto* name = dynamic_cast<TileNameLabel*>(tile->mainName());
  auto* statsOf7 = dynamic_cast<TileStatsLabel*>(window_->participant(7)->statsLabel());
  ASSERT_TRUE(name);
  ASSERT_TRUE(statsOf7);
  ASSERT_TRUE(name->isVisible());
  ASSERT_TRUE(statsOf7->isVisible());
  PaintCounter counter;
  const int nameLayouts = name->layouts();
  const int statsLayouts = statsOf7->layouts();
  EXPECT_GE(nameLayouts, 1);
  EXPECT_GE(statsLayouts, 1);
  for (int i = 0; i < 5; ++i) feedFrames();
  EXPECT_GE(counter.counts[name], 10) << "each frame's repaint paints the name";
  EXPECT_GE(counter.counts[statsOf7], 10);
  EXPECT_EQ(name->layouts(), nameLayouts);
  EXPECT_EQ(statsOf7->layouts(), statsLayouts);

  window_->addPartner(member(5, "Someone Else", false), false);
  window_->updateCallStats(stats(7, 333, 9));
  feedFrames();
  EXPECT_EQ(name->text(), "Someone Else");
  // Laid out again for the new text (and for the label's new width).
  const int renamedLayouts = name->layouts();
  EXPECT_GT(renamedLayouts, nameLayouts);
  EXPECT_EQ(statsOf7->layouts(), statsLayouts + 1);
  feedFrames();
  feedFrames();
  EXPECT_EQ(name->layouts(), renamedLayouts);
}

// The state a window of four tiles is brought to: names, statistics, size and a name's style.
struct TileState {
  std::string alice = "Alice Martin";
  int kbps = 812;
  int quality = 4;  // partner 7's call quality: its signal bars
  QSize size{1000, 700};
  QString aliceStyle;  // added to Alice's main name label's style sheet
};

// A grid meeting of four as in TileScreen, in `state`, with every tile showing frames.
class StatefulWindow {
 public:
  explicit StatefulWindow(const TileState& state) {
    UIExecutor::instance();
    LanguageManager::instance().setLanguage(1);
    window_ = std::make_unique<KestroWindow>(&events_);
    window_->setRenderType(0);
    window_->setWindowFlags(Qt::FramelessWindowHint);
    window_->setGeometry(QRect(QPoint(0, 0), state.size));
    window_->updateLocalPartner(member(1, "Me", true));
    window_->addPartner(member(5, state.alice, false), false);
    window_->addPartner(member(6, "Eve", true), false);
    window_->addPartner(member(7, "Bartholomew Quentin Longname-Smythe", true), false);
    window_->updateHostRole(true);
    applyStyle(state);
    window_->show();
    pumpUntil([&] { return window_->isVisible() && window_->participants().size() == 4; });
    window_->changeToGridView();
    window_->onNewPartnerTimeout();
    settle();
    window_->changeMainSpeaker(7);
    window_->setTileOverlaysVisible(true);
    window_->updateCallStats(statsOf(state));
    settle();
    // The first frames turn the tiles from their avatars to video.
    for (int round = 0; round < 2; ++round) {
      frames();
      settle(200);
    }
  }
  ~StatefulWindow() {
    window_.reset();
    settle(50);
  }

  // What the window was given, changed to `state` after the tiles have painted.
  void changeTo(const TileState& from, const TileState& state) {
    if (state.alice != from.alice) window_->addPartner(member(5, state.alice, false), false);
    if (state.kbps != from.kbps || state.quality != from.quality) window_->updateCallStats(statsOf(state));
    if (state.size != from.size) window_->setGeometry(QRect(QPoint(0, 0), state.size));
    if (state.aliceStyle != from.aliceStyle) applyStyle(state);
    settle();
  }

  // One frame for every tile, repainted as the window does on the frame's request.
  void frames() {
    for (int id : {2, 5, 6, 7}) {
      window_->renderPartnerFrame(id, frame_);
      window_->repaintPartner(id);
    }
  }

  QImage shot() {
    const QRect r = window_->geometry();
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage().convertToFormat(
        QImage::Format_RGB32);
  }

  // The tiles' main pictures (the top bar's clock runs on): where shots are compared.
  QRegion tiles() {
    QRegion r;
    for (int id : {2, 5, 6, 7}) {
      QWidget* c = window_->participant(id)->mainContainer();
      if (c && c->isVisible()) r += QRect(c->mapTo(window_.get(), QPoint(0, 0)), c->size());
    }
    return r;
  }

 private:
  static std::shared_ptr<KestroStatInfo> statsOf(const TileState& state) {
    auto s = stats(7, state.kbps, 15);
    s->partners[7]->callQuality = state.quality;
    return s;
  }

  void applyStyle(const TileState& state) {
    if (state.aliceStyle.isEmpty()) return;
    YTextLabel* name = window_->participant(5)->mainName();
    name->setStyleSheet(name->styleSheet() + state.aliceStyle);
  }

  testing_support::KestroUiEventsStub events_;
  std::unique_ptr<KestroWindow> window_;
  const webrtc::VideoFrame frame_ = testing_support::detailedFrame(640, 360);
};

// Pixels of two shots inside `area` further apart than the look tests allow.
int pixelsApart(const QImage& a, const QImage& b, const QRegion& area, int* max) {
  *max = 0;
  int apart = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (!area.contains(QPoint(x, y))) continue;
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      int d = 0;
      for (int delta : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) d = std::max(d, std::abs(delta));
      *max = std::max(*max, d);
      apart += d > 2 ? 1 : 0;
    }
  return apart;
}

// Whatever a tile's name, statistics, bar, signal bars or icons were drawn from before, the frames' repaints
// after a change show them as a window made in the changed state shows them.
TEST(TilePictures, AChangedTileLooksAsAWindowMadeInThatState) {
  struct Case {
    const char* name;
    TileState to;
  };
  TileState renamed;
  renamed.alice = "Alicia Martinez de la Vega y Something Longer";
  TileState newStats;
  newStats.kbps = 95;
  TileState weaker;
  weaker.quality = 2;
  TileState resized;
  resized.size = QSize(820, 560);
  TileState restyled;
  restyled.aliceStyle = "QLabel{color: #ff8000; background-color: rgba(0, 40, 120, 160);}";
  const TileState start;
  for (const Case& c : std::vector<Case>{{"renamed", renamed}, {"new statistics", newStats}, {"weaker signal", weaker}, {"resized", resized},
                                         {"restyled", restyled}}) {
    SCOPED_TRACE(c.name);
    QImage changed;
    QRegion area;
    {
      StatefulWindow window(start);
      const QImage before = window.shot();
      const QRegion startArea = window.tiles();
      window.changeTo(start, c.to);
      window.frames();
      changed = window.shot();
      area = window.tiles();
      int max = 0;
      if (c.to.size == start.size) {
        EXPECT_GT(pixelsApart(before, changed, startArea, &max), 0) << "the change shows";
      }
    }
    StatefulWindow made(c.to);
    const QImage fresh = made.shot();
    ASSERT_EQ(fresh.size(), changed.size());
    EXPECT_EQ(made.tiles(), area);
    EXPECT_FALSE(area.isEmpty());
    int max = 0;
    const int apart = pixelsApart(changed, fresh, area, &max);
    EXPECT_LE(max, 3);
    EXPECT_EQ(apart, 0);
    if (apart) {
      changed.save(QString("changed_%1.png").arg(c.name).replace(' ', '_'));
      fresh.save(QString("fresh_%1.png").arg(c.name).replace(' ', '_'));
    }
  }
}

// Many frames' repaints draw a tile's backgrounds once; a new name (a new label size) or a new
// style draws them again.
TEST_F(TileScreen, TileBackgroundsAreDrawnOnceUntilTheyChange) {
  auto* name = dynamic_cast<TileNameLabel*>(window_->participant(5)->mainName());
  ASSERT_TRUE(name);
  auto* bar = dynamic_cast<TileBar*>(name->parentWidget());
  ASSERT_TRUE(bar);
  auto* statsOf7 = dynamic_cast<TileStatsLabel*>(window_->participant(7)->statsLabel());
  ASSERT_TRUE(statsOf7);
  const int nameDraws = name->draws(), barDraws = bar->draws(), statsDraws = statsOf7->draws();
  EXPECT_GE(nameDraws, 1);
  EXPECT_GE(barDraws, 1);
  EXPECT_GE(statsDraws, 1);
  PaintCounter counter;
  for (int i = 0; i < 5; ++i) feedFrames();
  EXPECT_GE(counter.counts[name], 10);
  EXPECT_GE(counter.counts[bar], 10);
  EXPECT_EQ(name->draws(), nameDraws);
  EXPECT_EQ(bar->draws(), barDraws);
  EXPECT_EQ(statsOf7->draws(), statsDraws);

  window_->addPartner(member(5, "Al", false), false);  // a shorter name: a narrower label
  settle(100);
  feedFrames();
  EXPECT_GT(name->draws(), nameDraws);
  EXPECT_EQ(bar->draws(), barDraws) << "the bar kept its size";
  const int renamedDraws = name->draws();
  name->setStyleSheet(name->styleSheet() + "QLabel{background-color: rgba(0, 40, 120, 160);}");
  feedFrames();
  EXPECT_GT(name->draws(), renamedDraws);
}

// A tile's name label that was given, after a plain name, a text or content its own paint does not
// cover (right to left, a tab, a picture) paints it as a QLabel does.
TEST(TileNameLabelPaint, ContentItsPaintDoesNotCoverPaintsAsQLabel) {
  const QString style = "QLabel{background-color: #204060; color: #ffffff; font-size: 14px;}";
  QPixmap picture(16, 12);
  picture.fill(Qt::red);
  struct Case {
    const char* name;
    std::function<void(QLabel*)> give;
  };
  // The name label's own setText (it keeps the full text), a QLabel's otherwise.
  auto setText = [](QLabel* l, const QString& text) {
    if (auto* y = dynamic_cast<YTextLabel*>(l))
      y->setText(text);
    else
      l->setText(text);
  };
  const std::vector<Case> cases = {
      {"plain", [&](QLabel* l) { setText(l, "Alice Martin"); }},
      {"right to left",
       [&](QLabel* l) { setText(l, QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd")); }},
      {"tab", [&](QLabel* l) { setText(l, "Alice\tMartin"); }},
      {"picture", [&](QLabel* l) { l->setPixmap(picture); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TileNameLabel tile;
    QLabel plain;
    for (QLabel* l : {static_cast<QLabel*>(&tile), &plain}) {
      l->setStyleSheet(style);
      l->setFixedSize(160, 24);
      // Shown: a hidden label's grab sends it a resize, and the name label sets its text again.
      l->show();
    }
    ASSERT_TRUE(pumpUntil([&] { return tile.isVisible() && plain.isVisible(); }));
    tile.setElideEnabled(false);
    tile.setText("Someone");
    (void)tile.grab();  // painted once with a plain name
    c.give(&tile);
    c.give(&plain);
    const QImage a = tile.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage b = plain.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(a.size(), b.size());
    int max = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) {
        const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
        for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q), qAlpha(p) - qAlpha(q)})
          max = std::max(max, std::abs(d));
      }
    EXPECT_LE(max, 2);
    if (max > 2) {
      a.save(QString("label_%1_tile.png").arg(c.name).replace(' ', '_'));
      b.save(QString("label_%1_plain.png").arg(c.name).replace(' ', '_'));
    }
    EXPECT_NE(a.pixel(2, 2), qRgba(0, 0, 0, 0)) << "the background is drawn";
  }
}

}  // namespace
}  // namespace kestro_native

int main(int argc, char** argv) { return testing_support::runQtTestsUnderXvfb(argc, argv, 1024, 768); }
