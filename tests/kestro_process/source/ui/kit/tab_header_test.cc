/*
 * Sends mouse events straight to the tabs and the close button of a YTabHeader and checks the
 * signals, styles, titles and positions that follow. Tabs are addressed by the id that addTab
 * returns, not by the text id passed in. Titles come from the shared LanguageManager, so a
 * language switch shows up once onChangeLanguage is called on the header.
 */
#include "kestro_process/source/kestro_process/languagemanager.h"
#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ytabheader.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMouseEvent>
#include <QSignalSpy>

namespace kestro_native {
namespace {

TEST(YTabHeaderTest, PressSelectsAndEmitsTheId) {
  YTabHeader header;
  header.resize(300, 40);
  header.show();
  const int first = header.addTab(25);
  const int second = header.addTab(24);
  EXPECT_NE(first, second);
  QSignalSpy clicked(&header, &YTabHeader::clickedTab);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // The press alone selects the tab; no release is sent.
  QCoreApplication::sendEvent(header.tab(second), &press);
  ASSERT_EQ(clicked.count(), 1);
  EXPECT_EQ(clicked.at(0).at(0).toInt(), second);
  EXPECT_TRUE(header.tab(second)->styleSheet().contains("border-bottom: 2px solid #0068ff"));
  // Selecting one tab must leave the other in its normal style, so that a single tab carries the
  // underline.
  EXPECT_EQ(header.tab(first)->styleSheet(), header.tab(first)->normalStyle);
}

TEST(YTabHeaderTest, LanguageChangeRetitlesAndCloseStaysInTheCorner) {
  auto& lang = LanguageManager::instance();
  lang.setLanguage(1);
  YTabHeader header;
  header.show();
  const int id = header.addTab(25);
  const QString english = header.tab(id)->text();
  lang.setLanguage(0);
  header.onChangeLanguage();
  EXPECT_EQ(header.tab(id)->text(), lang.getText(25));
  lang.setLanguage(1);
  header.onChangeLanguage();
  EXPECT_EQ(header.tab(id)->text(), english);
  for (int w : {200, 420, 333}) {
    header.resize(w, 40);
    QCoreApplication::processEvents();
    // QRect::right() is left + width - 1, hence the + 1. For a width of 200 the button's edge lies
    // at 196, which is 4 px from the border.
    EXPECT_EQ(header.close()->geometry().right() + 1, w - 4);
  }
  QSignalSpy closed(&header, &YTabHeader::clickedClose);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(header.close(), &press);
  // Unlike a tab, the close button is sent a full click, press and release, and must signal once
  // for the pair.
  QCoreApplication::sendEvent(header.close(), &release);
  EXPECT_EQ(closed.count(), 1);
}

}  // namespace
}  // namespace kestro_native
