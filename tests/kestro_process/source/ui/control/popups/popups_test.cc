#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/kestro_process/signalsender.h"
#include "kestro_process/source/ui/control/menu/ysettingwidget.h"
#include "kestro_process/source/ui/control/popups/popupkickout.h"
#include "kestro_process/source/ui/control/popups/raisehandprogress.h"
#include "kestro_process/source/ui/control/tile/overlaystatuswidget.h"
#include "kestro_process/source/ui/kit/kittimer.h"
#include "kestro_process/source/ui/kit/kitstyle.h"
#include "kestro_process/source/ui/kit/yconfirm.h"
#include "kestro_process/source/ui/kit/ytoast.h"
#include "tests/kestro_process/source/ui/control/screenshot.h"

namespace {

using namespace kestro_native;

TEST(RaiseHandProgress, TwentySecondsTakeEightyTicks) {
  ManualKitTimer clock;
  QWidget tile;
  RaiseHandProgress ring(&tile, &clock);
  ring.resize(20, 20);
  ring.setDurationSeconds(20);
  ring.start();
  EXPECT_FALSE(ring.isHidden()) << "shown once started";
  EXPECT_FLOAT_EQ(ring.progress(), 1.0f);
  clock.advance(250 * 40);
  EXPECT_EQ(ring.ticks(), 40);
  EXPECT_FLOAT_EQ(ring.progress(), 0.5f);
  EXPECT_FALSE(ring.isHidden());
  clock.advance(250 * 39);
  EXPECT_FALSE(ring.isHidden());
  clock.advance(250);
  EXPECT_EQ(ring.ticks(), 80);
  EXPECT_TRUE(ring.isHidden());
  clock.advance(10000);
  EXPECT_EQ(ring.ticks(), 80) << "no tick after the end";
}

TEST(RaiseHandProgress, TheHandFillsItsIconBox) {
  ManualKitTimer clock;
  QWidget tile;
  RaiseHandProgress ring(&tile, &clock);
  ring.resize(20, 20);
  ring.setDurationSeconds(20);
  ring.start();
  ASSERT_TRUE(ring.icon());
  testing_support::shoot(&ring, "raise_hand_countdown");
  QWidget* glyph = nullptr;
  for (QWidget* child : ring.icon()->findChildren<QWidget*>()) glyph = child;
  ASSERT_TRUE(glyph);
  ASSERT_EQ(glyph->size(), QSize(8, 12));
  QImage image(glyph->size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  glyph->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  int left = 8, right = -1, top = 12, bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) < 128) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  EXPECT_GE(right - left + 1, 7) << "the hand is drawn across its box, not shrunk inside a margin";
  EXPECT_GE(bottom - top + 1, 11);
}

TEST(RaiseHandProgress, ZeroDurationStaysHiddenAndRestartBeginsAgain) {
  ManualKitTimer clock;
  RaiseHandProgress ring(nullptr, &clock);
  ring.resize(20, 20);
  ring.setDurationSeconds(0);
  ring.start();
  EXPECT_TRUE(ring.isHidden());
  EXPECT_FLOAT_EQ(ring.progress(), 0.0f);
  QImage image(20, 20, QImage::Format_ARGB32);
  ring.render(&image);  // paints without dividing by zero
  clock.advance(1000);
  EXPECT_EQ(ring.ticks(), 0);
  ring.setDurationSeconds(1);
  ring.start();
  clock.advance(500);
  ring.start();
  EXPECT_EQ(ring.remaining(), 1000);
  ring.stop();
  EXPECT_TRUE(ring.isHidden());
  clock.advance(2000);
  EXPECT_EQ(ring.remaining(), 0);
}

TEST(PopupKickout, RemoveSendsTheBanChoiceAndNamesAreEscaped) {
  LanguageManager::instance().setLanguage(1);
  QWidget window;
  window.resize(800, 600);
  std::vector<std::pair<int, bool>> kicks;
  auto c = QObject::connect(SignalSender::instance(), &SignalSender::actionKickout,
                            [&](int id, bool ban) { kicks.push_back({id, ban}); });
  QPointer<PopupKickout> popup = new PopupKickout("<i>Ann</i>", 42, &window);
  EXPECT_EQ(popup->messageLabel()->text(), LanguageManager::instance().getText(173).arg("&lt;i&gt;Ann&lt;/i&gt;"));
  popup->banBox()->check();
  emit popup->onPrimaryClick();
  ASSERT_EQ(kicks.size(), 1u);
  EXPECT_EQ(kicks[0], std::make_pair(42, true));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(popup.isNull());

  QPointer<PopupKickout> second = new PopupKickout("Bo", 7, &window);
  emit second->onClose();
  EXPECT_EQ(kicks.size(), 1u) << "closing sends nothing";
  QObject::disconnect(c);
}

TEST(OverlayStatusWidget, CircleFromTheCentreOfAWidePicture) {
  QPixmap picture(640, 360);
  {
    QPainter p(&picture);
    p.fillRect(0, 0, 140, 360, Qt::red);
    p.fillRect(140, 0, 360, 360, Qt::green);
    p.fillRect(500, 0, 140, 360, Qt::blue);
  }
  OverlayStatusWidget overlay;
  overlay.setAvatar(picture);
  ASSERT_EQ(overlay.avatar().size(), QSize(360, 360));
  const QImage img = overlay.avatar().toImage();
  EXPECT_EQ(img.pixelColor(180, 180), QColor(Qt::green));
  EXPECT_EQ(img.pixelColor(180, 2), QColor(Qt::green));
  EXPECT_EQ(img.pixelColor(2, 2).alpha(), 0) << "outside the circle";
  overlay.setAvatar(QPixmap());
  EXPECT_EQ(overlay.avatar().size(), QSize(360, 360)) << "a null picture is ignored";
  EXPECT_TRUE(overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(OverlayStatusWidget, AvatarHeightAndBorder) {
  OverlayStatusWidget overlay;
  overlay.drawInitials(5, "");
  EXPECT_EQ(overlay.avatar().size(), QSize(300, 300));
  EXPECT_EQ(overlay.avatarDrawHeight(60), 30);
  EXPECT_EQ(overlay.avatarDrawHeight(400), 140);
  QPixmap small(100, 100);
  small.fill(Qt::white);
  overlay.setAvatar(small);
  EXPECT_EQ(overlay.avatarDrawHeight(400), 100);

  overlay.resize(100, 80);
  overlay.setState(true);
  overlay.setBorderWidth(0);
  QImage noBorder(100, 80, QImage::Format_ARGB32);
  noBorder.fill(Qt::transparent);
  overlay.render(&noBorder);
  EXPECT_EQ(noBorder.pixelColor(1, 40), QColor(Qt::black));
  overlay.setBorderGradient(QColor("#00a8ff"), QColor("#0053ff"));
  overlay.setBorderWidth(3);
  overlay.setState(false);
  QImage border(100, 80, QImage::Format_ARGB32);
  border.fill(Qt::transparent);
  overlay.render(&border);
  EXPECT_GT(border.pixelColor(1, 40).alpha(), 200);
  EXPECT_GT(border.pixelColor(1, 40).blue(), 200);
  EXPECT_EQ(border.pixelColor(50, 40).alpha(), 0) << "inside the border stays clear";
}

TEST(Toast, WrapsToTheParentLess30AndCountsItsLines) {
  QWidget parent;
  parent.resize(400, 300);
  QFont f;
  f.setFamily(kUiFontFamily);
  f.setPixelSize(20);
  f.setWeight(60);
  const QFontMetrics metrics(f);
  QString wide = "w";
  while (metrics.horizontalAdvance(wide) < 500) wide += " w";
  Toast wrapped(&parent, wide, 3000, false, 7);
  EXPECT_EQ(wrapped.width(), 370);
  EXPECT_TRUE(wrapped.wordWrap());
  EXPECT_EQ(wrapped.kind(), 7);
  Toast twoLines(&parent, "one\ntwo", 3000, false, 0);
  EXPECT_EQ(twoLines.height(), metrics.height() * 2 + 16);
  EXPECT_EQ(twoLines.pos(), QPoint(200 - twoLines.width() / 2, 150 - twoLines.height() / 2));

  ManualKitTimer clock;
  QPointer<Toast> stays = new Toast(&parent, "stays", -1, true, 0, &clock);
  stays->showToast();
  clock.advance(100000);
  EXPECT_TRUE(stays->isShown());
  stays->hideAndDelete();
  stays->hideAndDelete();  // a second close does nothing
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(stays.isNull());
}

TEST(YSettingWidget, WhiteRoundedFrameWithGreyOutline) {
  YSettingWidget menu;
  menu.setFixedSize(100, 60);
  EXPECT_TRUE(menu.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(menu.windowFlags() & Qt::NoDropShadowWindowHint);
  EXPECT_TRUE(menu.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(menu.testAttribute(Qt::WA_NoSystemBackground));
  EXPECT_FALSE(menu.testAttribute(Qt::WA_PaintOnScreen));
  QImage image(100, 60, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  menu.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(image.pixelColor(50, 30), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "outside the rounded corner";
  // The whole outline lies inside the widget: the outer rows and columns are the outline colour on every side.
  for (const QPoint& at : {QPoint(50, 0), QPoint(50, 59), QPoint(0, 30), QPoint(99, 30)}) {
    const QColor edge = image.pixelColor(at);
    EXPECT_NEAR(edge.red(), 0xe1, 6) << at.x() << "," << at.y();
    EXPECT_NEAR(edge.green(), 0xe4, 6) << at.x() << "," << at.y();
    EXPECT_NEAR(edge.blue(), 0xea, 6) << at.x() << "," << at.y();
    EXPECT_GE(edge.alpha(), 250) << at.x() << "," << at.y();
  }
}

}  // namespace
