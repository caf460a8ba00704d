/*
 * Checks the shared widget building blocks: button and label geometry, the style properties that
 * select a look, fonts, and the image resources themselves. Widget tests compare sizes and
 * pictures after each state call, while image tests measure pixels to tell a real drawing from a
 * blank or copied one. Tests that load images directly call ensureKitResources() first, so that
 * the ":/image/res" paths resolve.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSet>

#include <vector>

#include "screenshot_tool/widgets/widget_kit.h"

namespace shot {
namespace {

// The undo icon comes in all three forms a button takes, each 21x21 pixels.
const char kUndo[] = ":/image/res/capture_icon_undo.png";
const char kUndoSel[] = ":/image/res/capture_icon_undo_selected.png";
const char kUndoDis[] = ":/image/res/capture_icon_undo_dis.png";

// A vertical button is 34 wide and its icon height plus 16 high; a horizontal one swaps the two
// rules. The icon is centred with integer division: 34 - 21 = 13 leaves 6 on the left, while the
// padded axis always starts at 8.
TEST(CustomPushButton, SizeAndCentredIconForBothOrientations) {
  struct Case {
    bool vertical;
    int w, h;
    QSize size;
    QPoint label;
  };
  const Case cases[] = {{true, 21, 21, {34, 37}, {6, 8}}, {false, 21, 21, {37, 34}, {8, 6}},
                        {false, 62, 17, {78, 34}, {8, 8}}, {true, 17, 18, {34, 34}, {8, 8}}};
  for (const Case& c : cases) {
    CustomPushButton button(nullptr, kUndo, kUndoSel, kUndoDis, c.w, c.h, c.vertical, false);
    EXPECT_EQ(button.size(), c.size);
    EXPECT_EQ(button.imageLabel()->pos(), c.label);
    EXPECT_EQ(button.imageLabel()->size(), QSize(c.w, c.h));
    EXPECT_EQ(button.objectName(), "CustomPushButton");
    EXPECT_EQ(button.imageLabel()->objectName(), "TransWg");
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
  }
}

TEST(CustomPushButton, StatesFollowSelectionEnableAndHoverImage) {
  CustomPushButton button(nullptr, kUndo, kUndoSel, kUndoDis, 21, 21, false, true);
  EXPECT_EQ(button.property("State").toString(), "AlwaysHover");
  button.setDefaultIcon(false);
  EXPECT_EQ(button.property("State").toString(), "HasHover");
  button.setEnableMode(false);
  EXPECT_EQ(button.currentImage(), kUndoDis);
  EXPECT_FALSE(button.isEnabled());
  EXPECT_FALSE(button.imageLabel()->pixmap(Qt::ReturnByValue).isNull());
  button.setEnableMode(true);
  EXPECT_EQ(button.currentImage(), kUndo);
  EXPECT_TRUE(button.isEnabled());
  // Showing the hover picture also sets State to NoHover, and taking it away restores both the
  // normal picture and HasHover.
  button.onConHoverImage(true);
  EXPECT_EQ(button.currentImage(), kUndoSel);
  EXPECT_EQ(button.property("State").toString(), "NoHover");
  button.onConHoverImage(false);
  EXPECT_EQ(button.property("State").toString(), "HasHover");
  EXPECT_EQ(button.currentImage(), kUndo);
}

TEST(CustomPushButton, ChangeIconKeepsOldPictureUntilHoverCall) {
  CustomPushButton button(nullptr, kUndo, kUndoSel, kUndoDis, 21, 21, false, false);
  const QString arrow = ":/image/res/capture_icon_arrow.png";
  // The new size takes effect at once, 17 + 16 = 33 wide with the label moved to fit, but the
  // label keeps its 21x21 pixmap. The new picture is loaded by the next onConHoverImage call.
  button.onChangeIcon(arrow, ":/image/res/capture_icon_arrow_selected.png", "", 17, 18);
  EXPECT_EQ(button.size(), QSize(33, 34));
  EXPECT_EQ(button.imageLabel()->pos(), QPoint(8, 8));
  EXPECT_EQ(button.imageLabel()->pixmap(Qt::ReturnByValue).size(), QSize(21, 21));
  button.onConHoverImage(true);
  EXPECT_EQ(button.imageLabel()->pixmap(Qt::ReturnByValue).size(), QSize(17, 18));
}

TEST(ColorFrame, LargeDotDiameterAndPaintedDot) {
  EXPECT_EQ(ColorFrame::dotDiameter(4), 8);
  EXPECT_EQ(ColorFrame::dotDiameter(6), 12);
  EXPECT_EQ(ColorFrame::dotDiameter(10), 16);
  // 7 gets 8, the same as 4, and not a value between those for 6 and 10.
  EXPECT_EQ(ColorFrame::dotDiameter(7), 8);
  ColorFrame frame(nullptr, "#ff0000", true, 6);
  EXPECT_EQ(frame.size(), QSize(36, 34));
  EXPECT_TRUE(frame.property("isEnableHover").toBool());
  QImage image(frame.size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  // DrawChildren without DrawWindowBackground leaves unpainted pixels as they were, so the black
  // fill shows where the frame draws nothing.
  frame.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  // Dot box (12, 11, 12, 12): centre red; just outside the dot but inside the white disc: light.
  EXPECT_EQ(image.pixelColor(18, 17), QColor(255, 0, 0));
  // Two pixels above the dot's top edge at y = 11. Both the red dot and the black fill have green
  // 0, so a high green value can only come from the disc.
  const QColor ring = image.pixelColor(18, 9);
  EXPECT_GT(ring.green(), 180);
  EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::black));
  ColorFrame small(nullptr, "#00ff00", false, 0);
  EXPECT_EQ(small.size(), QSize(26, 26));
  small.setEnableHover(false);
  EXPECT_FALSE(small.property("isEnableHover").toBool());
}

TEST(SepAndDragLabels, FixedSizes) {
  SepLabel sep;
  EXPECT_EQ(sep.size(), QSize(23, 1));
  sep.makeVertical();
  EXPECT_EQ(sep.size(), QSize(1, 23));
  EXPECT_EQ(sep.pixmap(Qt::ReturnByValue).size(), QSize(1, 23));
  DragLabel drag(nullptr, ":/image/res/capture_icon_drag.png");
  EXPECT_EQ(drag.size(), QSize(35, 3));
  EXPECT_EQ(drag.alignment(), Qt::AlignHCenter | Qt::AlignBottom);
}

TEST(StyleSheet, LoadsResourceAndImagesHaveTheirSizes) {
  ensureKitResources();
  // The style sheet belongs to the whole application, so it is saved here and put back before
  // other tests run.
  const QString before = qApp->styleSheet();
  applyStyleSheet(qApp);
  EXPECT_TRUE(qApp->styleSheet().contains("#CustomPushButton[State=AlwaysHover]"));
  qApp->setStyleSheet(before);
  struct Img {
    const char* name;
    QSize size;
  } images[] = {{"capture_icon_cancel", {19, 18}}, {"capture_icon_send_EN_dis", {60, 17}},
                {"capture_icon_undo_selected", {21, 21}}, {"capture_icon_drag", {12, 2}},
                {"dot_resize_capture_fill", {5, 5}}, {"capture-icon-sendtome-normal-hover", {16, 18}}};
  for (const Img& img : images) {
    EXPECT_EQ(QImage(QString(":/image/res/%1.png").arg(img.name)).size(), img.size) << img.name;
  }
  EXPECT_TRUE(QImage(":/image/res/capture_icon_redo_selected.png").isNull());
}

// Distinct colours (alpha included) of an image.
int distinctColours(const QImage& image) {
  QSet<QRgb> seen;
  // One common format makes the pixel values comparable as plain 32-bit numbers, whatever depth
  // the file had.
  const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < argb.height(); ++y)
    for (int x = 0; x < argb.width(); ++x) seen.insert(argb.pixel(x, y));
  return seen.size();
}

// Share of the pixels whose colour differs between two images of one size.
double differingShare(const QImage& a, const QImage& b) {
  // The loops run over the size of a, so b must not be smaller.
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  int differing = 0;
  for (int r = 0; r < x.height(); ++r)
    for (int c = 0; c < x.width(); ++c) differing += x.pixel(c, r) != y.pixel(c, r);
  // Casting before the division keeps the fraction. An empty first image gives 0 / 0, a NaN, which
  // fails the greater-than checks of the callers.
  return static_cast<double>(differing) / (x.width() * x.height());
}

TEST(KitImages, EveryIconHasItsSizeAPictureAndDistinctForms) {
  ensureKitResources();
  struct Icon {
    const char* name;
    QSize size;
    std::vector<const char*> forms;  // besides the normal one
  } icons[] = {
      {"capture_icon_cancel", {19, 18}, {"_selected"}},
      {"capture_icon_copy", {20, 18}, {"_selected"}},
      {"capture_icon_save", {18, 18}, {"_selected"}},
      {"icon-forward", {18, 18}, {}},
      {"capture-icon-sendtome-normal", {16, 18}, {"-hover"}},
      {"capture_icon_send", {62, 17}, {"_selected", "_dis"}},
      {"capture_icon_send_EN", {60, 17}, {"_selected", "_dis"}},
      {"capture_icon_undo", {21, 21}, {"_selected", "_dis"}},
      {"capture_icon_redo", {20, 20}, {"_dis"}},
      {"capture_icon_doodle", {24, 20}, {"_selected"}},
      {"capture_icon_paint", {20, 21}, {"_selected"}},
      {"capture_icon_censored", {18, 18}, {"_selected"}},
      {"capture_icon_rec", {18, 18}, {"_selected"}},
      {"capture_icon_circle", {18, 18}, {"_selected"}},
      {"capture_icon_line", {18, 18}, {"_selected"}},
      {"capture_icon_text", {18, 18}, {"_selected"}},
      {"capture_icon_arrow", {17, 18}, {"_selected"}},
      {"capture_icon_slide", {12, 12}, {}},
      {"capture_icon_cursor", {30, 30}, {}},
  };
  for (const Icon& icon : icons) {
    std::vector<QImage> forms{QImage(QString(":/image/res/%1.png").arg(icon.name))};
    for (const char* form : icon.forms) forms.push_back(QImage(QString(":/image/res/%1%2.png").arg(icon.name, form)));
    for (size_t i = 0; i < forms.size(); ++i) {
      const QImage& image = forms[i];
      // A missing file loads as a 0x0 image and stops the test here, before any pixels are
      // compared. It also ensures equal sizes for differingShare.
      ASSERT_EQ(image.size(), icon.size) << icon.name << " form " << i;
      // A drawn glyph: a clear background and at least two shades, not a flat block.
      EXPECT_GE(distinctColours(image), 3) << icon.name << " form " << i;
      // Each form is compared with those before it, so three forms make three pairs. For a 21x21
      // icon, 5% of 441 pixels means at least 23 must differ.
      for (size_t j = 0; j < i; ++j)
        EXPECT_GT(differingShare(forms[i], forms[j]), 0.05) << icon.name << " forms " << i << " and " << j;
    }
  }
  // The small marks are drawn too.
  for (const char* mark : {"capture_icon_drag", "capture_icon_submenu", "dot_resize_capture_fill"}) {
    const QImage image(QString(":/image/res/%1.png").arg(mark));
    ASSERT_FALSE(image.isNull()) << mark;
    EXPECT_GT(qAlpha(image.pixel(image.width() - 1, image.height() - 1)), 0) << mark;
  }
}

TEST(KitImages, ToolIconsAreNotCopiesOfEachOther) {
  ensureKitResources();
  // All of these icons are 18x18, which differingShare needs; a new name must have that size too.
  const char* names[] = {"capture_icon_rec", "capture_icon_circle", "capture_icon_line", "capture_icon_text",
                         "capture_icon_censored", "capture_icon_save", "icon-forward"};
  for (const char* a : names)
    for (const char* b : names) {
      // Compares addresses, not spelling. It skips a name paired with itself and one of the two
      // orders of each pair, leaving 21 comparisons for 7 names.
      if (a >= b) continue;
      EXPECT_GT(differingShare(QImage(QString(":/image/res/%1.png").arg(a)), QImage(QString(":/image/res/%1.png").arg(b))),
                0.05)
          << a << " " << b;
    }
}

TEST(StyleProperty, MissingWidgetOrParentIsHarmless) {
  setStyleProperty(nullptr, "State", "HasHover");
  QWidget orphan;
  // The property must be set even though the last argument is true and there is no parent.
  setStyleProperty(&orphan, "State", "NoHover", true);
  EXPECT_EQ(orphan.property("State").toString(), "NoHover");
}

TEST(MakeFont, FlagsTable) {
  // With 8 in the flags the family becomes the semibold one, and 1 and 2 together do not make it
  // italic. Without 8, 1 | 2 | 4 gives the plain family in weight 75, which is QFont::Bold in Qt
  // 5, with italic and underline.
  QFont semibold = makeFont(14, 8 | 1 | 2);
  EXPECT_EQ(semibold.family(), "Segoe UI Semibold");
  EXPECT_FALSE(semibold.italic());
  EXPECT_EQ(semibold.pixelSize(), 14);
  QFont styled = makeFont(12, 1 | 2 | 4);
  EXPECT_EQ(styled.family(), "Segoe UI");
  EXPECT_EQ(styled.weight(), 75);
  EXPECT_TRUE(styled.italic());
  EXPECT_TRUE(styled.underline());
  QFont plain = makeFont(10, 0);
  EXPECT_FALSE(plain.bold());
  EXPECT_FALSE(plain.underline());
}

}  // namespace
}  // namespace shot
