// Texts, editor window information, zoom scale, JSON helpers, image and geometry helpers.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>

#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/editor_window_info.h"
#include "capture_tool/common/json_helper.h"
#include "capture_tool/common/language_manager.h"
#include "capture_tool/common/response_queue.h"
#include "capture_tool/common/tool_utils.h"
#include "platform/desktop/desktop_grab.h"

namespace {

TEST(LanguageManagerTest, TablesAndFallback) {
  EXPECT_EQ(LanguageManager::instance()->keys("_en").size(), 54);
  EXPECT_EQ(LanguageManager::instance()->keys("_vi"), LanguageManager::instance()->keys("_en"));
  LanguageManager::setLanguage("_vi");
  EXPECT_EQ(LanguageManager::getText("EXIT"), QString::fromUtf8("Thoát (ESC)"));
  LanguageManager::setLanguage("_en");
  EXPECT_EQ(LanguageManager::getText("EXIT"), "Exit (ESC)");
  EXPECT_EQ(LanguageManager::getText("TRICK_PREFIX"), "Trick: ");
  EXPECT_EQ(LanguageManager::getText("NO_SUCH_KEY"), "NO_SUCH_KEY");
  LanguageManager::setLanguage("_fr");
  EXPECT_EQ(LanguageManager::getText("EXIT"), QString::fromUtf8("Thoát (ESC)"));
  LanguageManager::setLanguage("_vi");
}

TEST(LanguageManagerTest, TrickTexts) {
  LanguageManager::setLanguage("_en");
  EXPECT_EQ(trickTextFor(0), "Trick: Ctrl+C to copy");
  EXPECT_EQ(trickTextFor(0xffffffffu), "Trick: Alt+R to draw rectangle");
  EXPECT_EQ(trickTextFor(0x80000000u), "Trick: Alt+D to draw circle");
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(randomTrickText().startsWith("Trick: "));
  LanguageManager::setLanguage("_vi");
}

TEST(EditorWindowInfoTest, ReadsScaledGeometryOnce) {
  FILE* out = tmpfile();
  ResponseQueue::instance()->setOutput(out);
  EditorWindowInfo* info = EditorWindowInfo::instance();
  info->reset();
  EXPECT_TRUE(info->maximized());
  EXPECT_EQ(info->size(), QSize(1000, 859));
  info->readInfo(R"({"x":10,"y":20,"w":800,"h":600})", 1.5);
  EXPECT_FALSE(info->loaded());
  info->readInfo(R"({"x":10,"y":20,"w":800,"h":600,"maximize":0})", 1.5);
  EXPECT_TRUE(info->loaded());
  EXPECT_EQ(info->size(), QSize(1200, 900));
  EXPECT_EQ(info->position(), QPoint(15, 30));
  EXPECT_FALSE(info->maximized());
  info->readInfo(R"({"x":0,"y":0,"w":10,"h":10,"maximize":1})", 1.0);
  EXPECT_EQ(info->size(), QSize(1200, 900));
  fflush(out);
  rewind(out);
  char line[128] = {};
  ASSERT_TRUE(fgets(line, sizeof line, out));
  EXPECT_STREQ(line, "Check scale: 1.5\n");
  EXPECT_FALSE(fgets(line, sizeof line, out));
  ResponseQueue::instance()->setOutput(nullptr);
  fclose(out);
}

TEST(EditorWindowInfoTest, UpdateFromWindow) {
  EditorWindowInfo* info = EditorWindowInfo::instance();
  info->reset();
  info->updateFromWindow(QRect(5, 6, 700, 500), false);
  EXPECT_EQ(info->size(), QSize(700, 500));
  info->updateFromWindow(QRect(0, 0, 1920, 1080), true);
  EXPECT_TRUE(info->maximized());
  EXPECT_EQ(info->size(), QSize(700, 500));
  EXPECT_EQ(info->position(), QPoint(5, 6));
  info->reset();
}

TEST(ZoomScaleTest, FitStepAndLimits) {
  ZoomScale zoom;
  zoom.fit(QSize(1000, 800), QSize(2000, 500));
  EXPECT_FLOAT_EQ(zoom.scale(), 0.5f);
  zoom.fit(QSize(1000, 800), QSize(800, 600));
  EXPECT_FLOAT_EQ(zoom.scale(), 1.0f);
  zoom.setScale(0.8f);
  ZoomScale copy = zoom;
  EXPECT_TRUE(zoom.step(true));
  EXPECT_FLOAT_EQ(zoom.scale(), 1.0f);
  EXPECT_TRUE(copy.step(false));
  EXPECT_FLOAT_EQ(copy.scale(), 0.75f);
  zoom.setScale(2.0f);
  EXPECT_FALSE(zoom.step(true));
  EXPECT_FLOAT_EQ(zoom.scale(), 2.0f);
  // Set values are limited to 0.25..2; the answer says whether the scale changed.
  struct SetCase {
    float from, to, expected;
    bool changed;
  };
  const SetCase cases[] = {
      {2.0f, 3.0f, 2.0f, false},   // beyond the upper limit the zoom is already at
      {1.0f, 3.0f, 2.0f, true},    // limited to 2
      {2.0f, 0.1f, 0.25f, true},   // limited to 0.25
      {0.25f, 0.1f, 0.25f, false}, // beyond the lower limit the zoom is already at
      {1.0f, 1.004f, 1.0f, false}, // within 0.005 counts as the same scale
      {1.0f, 1.5f, 1.5f, true},
  };
  for (const SetCase& c : cases) {
    ZoomScale z;
    z.fit(QSize(1000, 800), QSize(800, 600));
    if (c.from != 1.0f) {
      ASSERT_TRUE(z.setScale(c.from));
    }
    EXPECT_EQ(z.setScale(c.to), c.changed) << c.from << " -> " << c.to;
    EXPECT_FLOAT_EQ(z.scale(), c.expected) << c.from << " -> " << c.to;
  }
  zoom.setScale(0.25f);
  EXPECT_FALSE(zoom.step(false));
  EXPECT_TRUE(fuzzyEqual(1.0f, 1.004f));
  EXPECT_FALSE(fuzzyEqual(1.0f, 1.006f));
}

// A fitted scale within 0.005 of a step: each direction still moves, to the step beyond it.
TEST(ZoomScaleTest, AFitBesideAStepStillZoomsBothWays) {
  const struct {
    int availableWidth;  // over an image 1000 wide, so the fit is availableWidth / 1000
    float in, out;
    bool outMoves;
  } cases[] = {
      {496, 0.66f, 0.33f, true}, {503, 0.66f, 0.33f, true}, {1004, 1.25f, 0.75f, true},
      {998, 1.25f, 0.75f, true}, {252, 0.33f, 0.252f, false}, {800, 1.0f, 0.75f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.availableWidth);
    ZoomScale in;
    in.fit(QSize(c.availableWidth, 5000), QSize(1000, 1000));
    ZoomScale out = in;
    EXPECT_TRUE(in.step(true));
    EXPECT_FLOAT_EQ(in.scale(), c.in);
    EXPECT_EQ(out.step(false), c.outMoves);
    EXPECT_FLOAT_EQ(out.scale(), c.out);
  }
}

TEST(JsonHelperTest, TypesAndUsability) {
  const QJsonObject one = JsonHelper::documentFromText(R"({"x":1})").object();
  EXPECT_TRUE(JsonHelper::hasMemberOfType(one, "x", 1));
  EXPECT_FALSE(JsonHelper::hasMemberOfType(one, "x", 2));
  const QJsonObject flag = JsonHelper::documentFromText(R"({"x":true})").object();
  EXPECT_TRUE(JsonHelper::hasMemberOfType(flag, "x", 5));
  EXPECT_FALSE(JsonHelper::hasMemberOfType(flag, "x", 6));
  EXPECT_FALSE(JsonHelper::isUsable(JsonHelper::documentFromText("not json")));
  EXPECT_FALSE(JsonHelper::isUsable(JsonHelper::documentFromText("{}")));
  EXPECT_FALSE(JsonHelper::isUsable(JsonHelper::documentFromText("[]")));
  EXPECT_TRUE(JsonHelper::isUsable(JsonHelper::documentFromText(R"({"a":1})")));
  EXPECT_TRUE(JsonHelper::isUsable(JsonHelper::documentFromText("[0]")));
  EXPECT_EQ(JsonHelper::valueOr(one, "x", 1, QJsonValue("d")).toInt(), 1);
  EXPECT_EQ(JsonHelper::valueOr(one, "x", 2, QJsonValue("d")).toString(), "d");
  EXPECT_EQ(JsonHelper::valueOr(one, "y", 1, QJsonValue(7)).toInt(), 7);
  EXPECT_EQ(DrawingOptions::instance()->shape(), 0);
  EXPECT_EQ(DrawingOptions::instance()->colorIndex(), 0);
  EXPECT_EQ(DrawingOptions::instance()->sizeLevel(), 1);
  EXPECT_EQ(DrawingOptions::instance()->setSizeLevel(9), 9);
  DrawingOptions::instance()->setSizeLevel(1);
}

TEST(ToolUtilsTest, TextHelpers) {
  EXPECT_EQ(splitLines("a\r\nbb\rccc\n"), (QStringList{"a", "bb", "ccc", ""}));
  QFont font;
  const QSize three = textBlockSize("a\r\nwiderline\r", font);
  EXPECT_EQ(three.height(), 3 * QFontMetrics(font).height());
  EXPECT_EQ(three.width(), QFontMetrics(font).horizontalAdvance("widerline"));
  EXPECT_EQ(textStyleSheet(14, Qt::red),
            "font: 14pt; color: #ff0000; padding-left:0; padding-top:0; padding-bottom:0; padding-right:0");
  EXPECT_EQ(pointText(3, -4), "3,-4");
}

TEST(ToolUtilsTest, GeometryHelpers) {
  EXPECT_EQ(boundingRect(QRect(0, 0, 10, 10), QRect(5, 5, 10, 10)), QRect(0, 0, 14, 14));
}

TEST(ToolUtilsTest, SavesOnlyTheRegionAndReportsFailures) {
  QTemporaryDir dir;
  QImage image(40, 30, QImage::Format_RGB32);
  image.fill(Qt::green);
  const QString path = dir.filePath("out.png");
  EXPECT_EQ(saveImage(nullptr, path, image, QRect(5, 5, 10, 8)), path);
  EXPECT_EQ(QImage(path).size(), QSize(10, 8));
  EXPECT_TRUE(saveImage(nullptr, dir.filePath("missing/dir/out.png"), image, QRect()).isNull());
  setSaveFileChooser([](QWidget*, const QString&) { return QString(); });
  EXPECT_TRUE(saveImage(nullptr, QString(), image, QRect()).isNull());
  setSaveFileChooser([&](QWidget*, const QString& proposed) {
    EXPECT_TRUE(proposed.contains("/screenshot_"));
    EXPECT_TRUE(proposed.endsWith(".png"));
    return dir.filePath("chosen.png");
  });
  EXPECT_EQ(saveImage(nullptr, QString(), image, QRect()), dir.filePath("chosen.png"));
  EXPECT_EQ(QImage(dir.filePath("chosen.png")).size(), QSize(40, 30));
  setSaveFileChooser(nullptr);
  EXPECT_TRUE(lastScreenshotPath().endsWith("/orlix_last_screenshot.png"));
}

TEST(ToolUtilsTest, PixmapHelpers) {
  QPixmap source(100, 50);
  source.fill(Qt::blue);
  std::unique_ptr<QPixmap> half(scalePixmap(&source, 0.5f));
  EXPECT_EQ(half->size(), QSize(50, 25));
  EXPECT_EQ(cropPixmap(&source, QRect(80, 40, 50, 50)).size(), QSize(20, 10));
  EXPECT_TRUE(loadPixmap("/nonexistent.png").isNull());
  QTemporaryDir dir;
  QFile bogus(dir.filePath("fake.png"));
  ASSERT_TRUE(bogus.open(QIODevice::WriteOnly));
  bogus.write("not an image");
  bogus.close();
  EXPECT_TRUE(loadPixmap(bogus.fileName()).isNull());
  EXPECT_DOUBLE_EQ(scaledPen(QPen(Qt::red, 4), 0.5f).widthF(), 2.0);
}

TEST(ToolUtilsTest, ClipboardImage) {
  QImage image(12, 7, QImage::Format_RGB32);
  image.fill(Qt::red);
  copyImageToClipboard(image);
  EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(12, 7));
}

TEST(CaptureImageTest, DesktopOfTwoScreens) {
  desktop::FakeDesktopGrabber grabber({QRect(0, 0, 1920, 1080), QRect(1920, -200, 1280, 1024)});
  const QRect bounds = boundingRectOfScreens(grabber.screens());
  EXPECT_EQ(bounds, QRect(0, -200, 3200, 1280));
  std::unique_ptr<QPixmap> desktopImage(grabDesktop(bounds, grabber));
  const QImage image = desktopImage->toImage();
  EXPECT_EQ(image.size(), QSize(3200, 1280));
  EXPECT_EQ(image.pixel(0, 200), desktop::FakeDesktopGrabber::patternColor(0, 0, 0) | 0xff000000u);
  EXPECT_EQ(image.pixel(1920 + 5, 7), desktop::FakeDesktopGrabber::patternColor(1, 5, 7) | 0xff000000u);
  // Where no screen lies the picture is filled, not left undefined.
  EXPECT_EQ(image.pixel(5, 5), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(1919, 199), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(3199, 1279), qRgb(0, 0, 0));
  EXPECT_TRUE(boundingRectOfScreens(QVector<QRect>()).width() < 0);
}

TEST(CaptureImageTest, ColoursAndTests) {
  EXPECT_EQ(colorToHex(QColor(0, 104, 255)), "#0068ff");
  EXPECT_EQ(padLeft("f", 2), "0f");
  EXPECT_EQ(padLeft("abc", 2), "abc");
  EXPECT_DOUBLE_EQ(distanceToRect(5, 10, QRect(0, 0, 20, 41)), 10.0);
  EXPECT_DOUBLE_EQ(distanceToRect(-3, -4, QRect(0, 0, 20, 20)), 5.0);
  EXPECT_TRUE(rectsOverlap(QRect(0, 0, 10, 10), QRect(9, 9, 5, 5)));
  EXPECT_FALSE(rectsOverlap(QRect(0, 0, 10, 10), QRect(10, 0, 5, 5)));
  std::unique_ptr<QRect> win(rectFromWinRect(1, 2, 11, 22));
  EXPECT_EQ(*win, QRect(1, 2, 10, 20));
  EXPECT_EQ(editModeName(4), "RectShapeMode");
  EXPECT_EQ(editModeName(10), "");
  EXPECT_EQ(translateRect(QPoint(1, 1), QPoint(4, 5), QRect(0, 0, 2, 2)), QRect(3, 4, 2, 2));
}

TEST(CaptureImageTest, PixelateBlocks) {
  QImage image(20, 20, QImage::Format_RGB32);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) image.setPixel(x, y, qRgb(x * 10, y * 10, 0));
  std::unique_ptr<QPixmap> cells(pixelate(QPixmap::fromImage(image), QRect(0, 0, 20, 20), 8));
  const QImage out = cells->toImage();
  EXPECT_FALSE(out.hasAlphaChannel());
  EXPECT_EQ(out.pixel(7, 7), image.pixel(0, 0));
  EXPECT_EQ(out.pixel(8, 0), image.pixel(8, 0));
  EXPECT_EQ(out.pixel(19, 19), image.pixel(16, 16));
}

TEST(CaptureImageTest, RecolouredSvg) {
  EXPECT_EQ(recolorSvgText(R"(<path fill="#fff" d="x"/><g fill="none"/>)", "#0068ff"),
            R"(<path fill="#0068ff" d="x"/><g fill="#0068ff"/>)");
  QTemporaryDir dir;
  QFile svg(dir.filePath("i.svg"));
  ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
  svg.write(R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect fill="#ffffff" width="4" height="4"/></svg>)");
  svg.close();
  const QImage image = recoloredSvgPixmap(svg.fileName(), QSize(8, 8), "#ff0000").toImage();
  EXPECT_EQ(QColor(image.pixel(4, 4)), QColor(255, 0, 0));
  const QImage missing = recoloredSvgPixmap(dir.filePath("none.svg"), QSize(8, 8), "#ff0000").toImage();
  EXPECT_EQ(missing.size(), QSize(8, 8));
  EXPECT_EQ(qAlpha(missing.pixel(4, 4)), 0);
}

TEST(CaptureImageTest, SelectionFrameClampsTop) {
  auto draw = [](const QRect& r) {
    QImage image(50, 50, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    drawSelectionFrame(&painter, r);
    return image;
  };
  const QImage clamped = draw(QRect(10, -5, 20, 30));
  EXPECT_EQ(clamped, draw(QRect(QPoint(10, 1), QPoint(29, 24))));
  EXPECT_NE(clamped, draw(QRect(10, -5, 20, 30).translated(0, 0).adjusted(0, 0, 0, 1)));
}

}  // namespace
