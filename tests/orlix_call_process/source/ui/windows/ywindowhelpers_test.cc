#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QWidget>

#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

namespace {

using namespace rora_call;

TEST(YWindowHelpersTest, NewDeviceTextIds) {
  const std::pair<int, int> cases[] = {{3, 115}, {7, 116}, {11, 117}, {4, -1}, {0, -1}, {-3, -1}};
  for (const auto& c : cases) EXPECT_EQ(newDeviceTextId(c.first), c.second) << c.first;
  LocalizedTextTable::setLanguage(1);
  EXPECT_EQ(LocalizedTextTable::text(newDeviceTextId(3)),
            L"New Microphone connection\nClick Setting button to adjust");
  LocalizedTextTable::setLanguage(0);
}

TEST(YWindowHelpersTest, ElidedTextShortensOnlyWhatDoesNotFit) {
  QFont font;
  font.setPixelSize(14);
  EXPECT_EQ(elidedText("Minh", font, 200), "Minh");
  const QString longName = "Nguyễn Thị Minh Anh Phương Thảo Ngọc Trâm";
  const QString cut = elidedText(longName, font, 100);
  EXPECT_TRUE(cut.endsWith(QChar(0x2026))) << cut.toStdString();
  EXPECT_LE(QFontMetrics(font).horizontalAdvance(cut), 100);
}

TEST(YWindowHelpersTest, MaxTextSizeMaximisesEachSideApart) {
  QFont font;
  font.setPixelSize(14);
  QFontMetrics m(font);
  const std::wstring shortText = L"OK";
  const std::wstring longText = L"Connection is unstable, please try again later";
  EXPECT_EQ(maxTextSize({}, font), QSize(0, 0));
  const QSize both = maxTextSize({shortText, longText}, font);
  const QRect s = m.boundingRect(QString::fromStdWString(shortText));
  const QRect l = m.boundingRect(QString::fromStdWString(longText));
  EXPECT_EQ(both, QSize(std::max(s.width(), l.width()), std::max(s.height(), l.height())));
  EXPECT_EQ(both.width(), l.width());
}

TEST(YWindowHelpersTest, UncoveredFollowsVisibilityOffscreen) {
  QWidget w;
  w.resize(200, 100);
  EXPECT_FALSE(isWindowUncovered(&w));
  bringWindowToFront(&w);
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(isWindowUncovered(&w));
  w.hide();
  EXPECT_FALSE(isWindowUncovered(&w));
  EXPECT_FALSE(isWindowUncovered(nullptr));
}

TEST(YWindowHelpersTest, KeepDisplayOnTogglesWithoutFailing) {
  keepDisplayOn(false);
  keepDisplayOn(true);
  keepDisplayOn(false);
  SUCCEED();
}

}  // namespace
