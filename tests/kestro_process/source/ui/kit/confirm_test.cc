#include "kestro_process/source/ui/kit/yconfirm.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QSignalSpy>

namespace kestro_native {
namespace {

void click(QWidget* w) {
  for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(t, QPointF(2, 2), Qt::LeftButton, t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
}

TEST(YCheckboxTest, ToggleAndCheckOnlyModes) {
  YCheckbox toggle(0);
  QSignalSpy changes(&toggle, &YCheckbox::changeValue);
  click(toggle.boxButton());
  EXPECT_TRUE(toggle.isChecked());
  click(toggle.boxButton());
  EXPECT_FALSE(toggle.isChecked());
  ASSERT_EQ(changes.count(), 2);
  EXPECT_EQ(changes.at(1).at(0).toBool(), false);
  click(&toggle);  // a click on the caption side works the same
  EXPECT_TRUE(toggle.isChecked());
  toggle.check();  // checking a checked box reports again
  EXPECT_EQ(changes.count(), 4);

  YCheckbox radio(1);
  QSignalSpy radioChanges(&radio, &YCheckbox::changeValue);
  click(radio.boxButton());
  click(radio.boxButton());
  EXPECT_TRUE(radio.isChecked());
  EXPECT_EQ(radioChanges.count(), 1);
}

TEST(YCheckboxTest, CheckedBoxShowsTheSelectIcon) {
  YCheckbox box(0);
  const QByteArray normal = box.boxButton()->shownIconData();
  EXPECT_FALSE(normal.isEmpty());
  box.check();
  EXPECT_NE(box.boxButton()->shownIconData(), normal);
  box.uncheck();
  EXPECT_EQ(box.boxButton()->shownIconData(), normal);
  box.setText("<b>x</b>");
  EXPECT_EQ(box.caption()->textFormat(), Qt::PlainText);
}

TEST(YCircleButtonTest, HoverPaintsTheHoverColourInACircle) {
  YCircleButton b(":/icon/resources/svg/arrow.svg");
  b.setButtonSize(QSize(40, 40));
  b.setBackgroundColor(QColor("#222222"));
  b.setHoverBackgroundColor(QColor("#0068ff"));
  auto paint = [&b] {
    QImage img(40, 40, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    b.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
  };
  QImage img = paint();
  EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
  EXPECT_EQ(img.pixelColor(20, 4), QColor("#222222"));
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(&b, &enter);
  img = paint();
  EXPECT_EQ(img.pixelColor(20, 4), QColor("#0068ff"));
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(&b, &leave);
  EXPECT_EQ(paint().pixelColor(20, 4), QColor("#222222"));
}

TEST(YConfirmTest, DefaultTitleAndEscapedContent) {
  QWidget window;
  window.resize(800, 600);
  YConfirm confirm("Remove " + QString("<img src=x>Eve").toHtmlEscaped() + "?", QString(), &window);
  EXPECT_FALSE(confirm.isVisible());
  auto* title = confirm.modalBody()->findChild<QLabel*>("titleLbl");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QString::fromUtf8("Kestro - X\xc3\xa1" "c nh\xe1\xba\xadn"));
  EXPECT_TRUE(confirm.content()->text().contains("&lt;img src=x&gt;Eve"));
  EXPECT_FALSE(confirm.content()->text().contains("<img"));
}

}  // namespace
}  // namespace kestro_native
