/*
 * Checks how a debug label places itself over its parent. The label starts hidden and outside any
 * layout; the first text attaches it. The place depends on the parent: a grid is spanned whole,
 * another layout takes the label in, a bare widget gets a layout, and a main window has the label
 * centred over it.
 */
#include <gtest/gtest.h>

#include <QGridLayout>
#include <QMainWindow>
#include <QVBoxLayout>

#include "orlix_call_process/source/ui/control/debuglabel.h"

namespace {

TEST(DebugLabelTest, TheFirstTextAttaches) {
  QWidget parent;
  parent.resize(200, 100);
  auto* grid = new QGridLayout(&parent);
  // Cells (0,0) and (1,1) make a grid of two rows and two columns, which the label must span
  // completely.
  grid->addWidget(new QWidget, 0, 0);
  grid->addWidget(new QWidget, 1, 1);
  DebugLabel label(&parent, 13);
  EXPECT_TRUE(label.isHidden());
  EXPECT_FALSE(label.attached());
  EXPECT_TRUE(label.testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(label.testAttribute(Qt::WA_AlwaysStackOnTop));
  EXPECT_TRUE(label.wordWrap());
  EXPECT_EQ(label.alignment(), Qt::AlignCenter);
  EXPECT_EQ(label.styleSheet(), "background-color: rgba(0, 0, 0, 100);color: rgb(255,255,255);");
  label.setText("a a");
  EXPECT_EQ(label.text(), "a a");
  EXPECT_TRUE(label.attached());
  // The parent's width less 10: 200 - 10 = 190.
  EXPECT_EQ(label.maximumWidth(), 190);
  EXPECT_GE(grid->indexOf(&label), 0);
  int row, column, rowSpan, columnSpan;
  grid->getItemPosition(grid->indexOf(&label), &row, &column, &rowSpan, &columnSpan);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 0);
  EXPECT_EQ(rowSpan, 2);
  EXPECT_EQ(columnSpan, 2);
  // Tags have to appear as typed, so the format must be plain text.
  label.setWideText(L"<b>x</b>");
  EXPECT_EQ(label.text(), "<b>x</b>");
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_EQ(label.font().pixelSize(), 13);
}

TEST(DebugLabelTest, ParentWithoutGridLayout) {
  QWidget bare;
  DebugLabel onBare(&bare, 15);
  onBare.setText("x");
  ASSERT_NE(bare.layout(), nullptr);
  EXPECT_GE(bare.layout()->indexOf(&onBare), 0);

  QWidget boxed;
  auto* box = new QVBoxLayout(&boxed);
  DebugLabel onBoxed(&boxed, 15);
  onBoxed.setText("y");
  // A parent's existing layout must be kept and not replaced.
  EXPECT_EQ(boxed.layout(), box);
  EXPECT_GE(box->indexOf(&onBoxed), 0);
}

TEST(DebugLabelTest, OverAMainWindowItSitsInTheMiddle) {
  QMainWindow window;
  window.resize(400, 300);
  DebugLabel label(&window, 13);
  label.setText("rtt 40 ms");
  label.show();
  EXPECT_TRUE(label.attached());
  EXPECT_EQ(label.parentWidget(), &window);
  EXPECT_EQ(label.geometry().center().x(), window.rect().center().x());
  EXPECT_NEAR(label.geometry().center().y(), window.rect().center().y(), 1);
  // A longer text widens the label, so it has to be centred again and not only when it is
  // attached.
  label.setText("rtt 40 ms, loss 0 %, jitter 3 ms");
  EXPECT_NEAR(label.geometry().center().x(), window.rect().center().x(), 1);
}

}  // namespace
