/*
 * Checks the one shared toast: its size from the font metrics, its place in the window, its move
 * between windows and the ways it is hidden. Each show call returns the same object and makes it a
 * child of the window given last, so it dies with that window. A duration of -1 starts no timer,
 * and only then does hideIfIdle take the toast down.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QTest>

#include "orlix_call_process/source/ui/control/yrotatelabel.h"
#include "orlix_call_process/source/ui/control/ytoast.h"

using rora_call::YToast;

namespace {

TEST(YToastTest, LiteralTextSizesAndPlacement) {
  struct Case {
    QSize window;
    QString text;
  } cases[] = {
      {QSize(800, 600), "short"},
      {QSize(800, 600), QString(200, 'W')},  // wider than 490 pixels
      {QSize(800, 90), "low window"},
  };
  for (const Case& c : cases) {
    QWidget window;
    window.resize(c.window);
    window.show();
    YToast* toast = YToast::showText(c.text, &window, -1);
    const QFontMetrics metrics(toast->textLabel()->font());
    const int w = metrics.horizontalAdvance(c.text);
    const int h = metrics.height();
    // A text of 100 pixels gives a toast 130 wide. Once the text plus 10 exceeds 500, the label is
    // held at 510 and the toast at 530.
    if (w + 10 > 500) {
      EXPECT_EQ(toast->textLabel()->width(), 510);
      EXPECT_EQ(toast->width(), 530);
    } else {
      EXPECT_EQ(toast->width(), w + 30) << c.text.toStdString();
    }
    EXPECT_EQ(toast->height(), h + 16);
    // The shift of 80 pixels below the centre needs a window at least 100 high. The 90 high window
    // centres its toast until the resize below makes it 190 high.
    const int down = c.window.height() >= 100 ? 80 : 0;
    EXPECT_EQ(toast->geometry().center(), window.rect().center() + QPoint(0, down)) << c.text.toStdString();
    EXPECT_FALSE(YToast::isShown());  // no title
    window.resize(c.window + QSize(100, 100));
    EXPECT_EQ(toast->geometry().center(), window.rect().center() + QPoint(0, 80));
  }
  EXPECT_EQ(YToast::current(), nullptr);  // died with its last window
}

TEST(YToastTest, OneToastReplacedAndHiddenByItsTimerOrWhenIdle) {
  QWidget first, second;
  first.resize(400, 300);
  second.resize(400, 300);
  first.show();
  second.show();
  YToast* toast = YToast::showText("one", &first, -1);
  EXPECT_EQ(YToast::showText("two", &second, 50), toast);
  EXPECT_EQ(toast->parentWidget(), &second);
  EXPECT_EQ(toast->text(), "two");
  YToast::hideIfIdle();  // its timer runs: stays
  EXPECT_TRUE(toast->isVisible());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !toast->isVisible(); }, 5000));
  EXPECT_TRUE(toast->text().isEmpty());

  YToast::showText("idle", &first, -1);
  EXPECT_TRUE(toast->isVisible());
  YToast::hideIfIdle();
  EXPECT_FALSE(toast->isVisible());
}

TEST(YToastTest, IconTitleAndTextToast) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  QPixmap icon(26, 26);
  icon.fill(Qt::green);
  YToast* toast = YToast::showTextWithIcon(QIcon(icon), 61, 65, &window, true, -1);
  EXPECT_TRUE(YToast::isShown());
  EXPECT_TRUE(toast->iconLabel()->isVisible());
  EXPECT_TRUE(toast->iconLabel()->running());
  const int h = QFontMetrics(toast->textLabel()->font()).height();
  const int n = toast->text().count('\n');
  // The height is the text's lines plus three more line heights and 40 pixels: a text without a
  // line break gives 3 * h + 40.
  EXPECT_EQ(toast->height(), h * (n + 3) + 40);
  YToast::setText(L"Hoa");
  EXPECT_TRUE(toast->titleText().contains("Hoa"));
  EXPECT_FALSE(toast->titleText().contains("%ls"));
  YToast::hideIfIdle();
  EXPECT_FALSE(YToast::isShown());
  EXPECT_FALSE(toast->iconLabel()->running());
  EXPECT_FALSE(toast->iconLabel()->isVisible());
}

}  // namespace
