#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "orlix_call_process/source/ui/control/yactionitem.h"
#include "orlix_call_process/source/ui/control/ymenusetting.h"
#include "orlix_call_process/source/ui/windows/localizedtexttable.h"

using rora_call::LocalizedTextTable;
using rora_call::YActionItem;
using rora_call::YMenuSetting;

// A call window as the menu sees it: it reports presses and language changes.
class MenuOwnerWindow : public QWidget {
  Q_OBJECT
 public:
  MenuOwnerWindow() { resize(800, 600); }
  void press(QPoint pos) { emit mousePressSignal(pos); }
  void languageChanged() { emit updateLanguageSignal(); }
 signals:
  void mousePressSignal(QPoint position);
  void updateLanguageSignal();
};

namespace {

QIcon filledIcon(Qt::GlobalColor colour) {
  QPixmap pixmap(24, 24);
  pixmap.fill(colour);
  return QIcon(pixmap);
}

// Restores the language a test switched.
struct LanguageGuard {
  int32_t saved = LocalizedTextTable::language();
  ~LanguageGuard() { LocalizedTextTable::setLanguage(saved); }
};

TEST(YMenuSettingTest, HeightFollowsRowsSeparatorsAndSettings) {
  struct Case {
    const char* name;
    int itemHeight;  // 0: default
    int extraHeight;  // -1: default
    int enabledRows;
    int headers;
    int separators;
    bool nullRow;
    int expected;
  } cases[] = {
      {"menu mode", 30, 0, 3, 1, 1, false, 121},
      {"defaults", 0, -1, 2, 0, 0, false, 2 * 40 + 12},
      {"defaults with separators", 0, -1, 3, 0, 2, false, 3 * 40 + 12 + 2},
      {"only a null row", 0, -1, 0, 0, 0, true, 12},
      {"null row adds nothing", 30, 0, 1, 0, 0, true, 30},
  };
  for (const Case& c : cases) {
    QWidget parent;
    YMenuSetting menu(&parent);
    if (c.itemHeight) menu.setItemHeight(c.itemHeight);
    if (c.extraHeight >= 0) menu.setExtraHeight(c.extraHeight);
    for (int i = 0; i < c.headers; ++i) {
      auto* header = new YActionItem(QIcon(), 10, &menu, 0);
      header->setAsHeader();
      menu.addItem(header);
    }
    for (int i = 0; i < c.enabledRows; ++i) menu.addItem(new YActionItem(QIcon(), 11 + i, &menu, 10));
    for (int i = 0; i < c.separators; ++i) menu.addSeparator();
    if (c.nullRow) menu.addItem(nullptr);
    EXPECT_EQ(menu.height(), c.expected) << c.name;
    EXPECT_EQ(menu.width(), 270) << c.name;
    EXPECT_EQ(menu.enabledRowCount(), c.enabledRows) << c.name;
    for (int i = 0; i < menu.rowsLayout()->count(); ++i) {
      QWidget* w = menu.rowsLayout()->itemAt(i)->widget();
      const int fixed = qobject_cast<YActionItem*>(w) ? (c.itemHeight ? c.itemHeight : 40) : 1;
      EXPECT_EQ(w->minimumHeight(), fixed) << c.name;
      EXPECT_EQ(w->maximumHeight(), fixed) << c.name;
    }
    menu.clearItems();
    EXPECT_EQ(menu.height(), 1) << c.name;
    EXPECT_EQ(menu.rowsLayout()->count(), 0) << c.name;
    EXPECT_EQ(menu.itemAt(0), nullptr) << c.name;
  }
}

TEST(YMenuSettingTest, RowsStayInOrderAndCheckedIconSkipsDisabledRows) {
  QWidget parent;
  YMenuSetting menu(&parent);
  menu.setEmbedded();
  menu.setItemHeight(30);
  menu.setExtraHeight(0);
  auto* header = new YActionItem(QIcon(), 10, &menu, 0);
  header->setAsHeader();
  menu.addItem(header);
  std::vector<YActionItem*> rows;
  for (const char* name : {"Camera A", "Camera B", "Camera C"}) {
    rows.push_back(new YActionItem(QIcon(), std::string(name), &menu, 10));
    menu.addItem(rows.back());
  }
  menu.addSeparator();
  ASSERT_EQ(menu.rowsLayout()->count(), 5);
  EXPECT_EQ(menu.rowsLayout()->itemAt(0)->widget(), header);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(menu.rowsLayout()->itemAt(i + 1)->widget(), rows[i]);
  EXPECT_TRUE(qobject_cast<QFrame*>(menu.rowsLayout()->itemAt(4)->widget()));

  const QIcon tick = filledIcon(Qt::blue);
  header->setIcon(tick);
  EXPECT_EQ(menu.setCheckedIcon(0, tick), 3);
  EXPECT_FALSE(rows[0]->iconLabel()->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_TRUE(rows[1]->iconLabel()->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_TRUE(rows[2]->iconLabel()->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_FALSE(header->iconLabel()->pixmap(Qt::ReturnByValue).isNull());  // not an enabled row: left alone
  EXPECT_EQ(menu.setCheckedIcon(2, tick), 3);
  EXPECT_TRUE(rows[0]->iconLabel()->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_FALSE(rows[2]->iconLabel()->pixmap(Qt::ReturnByValue).isNull());
  EXPECT_EQ(menu.itemAt(0), rows[0]);
  EXPECT_EQ(menu.itemAt(2), rows[2]);
  EXPECT_EQ(menu.itemAt(3), nullptr);
  EXPECT_EQ(menu.itemAt(-1), nullptr);
}

TEST(YMenuSettingTest, PlacedAtTheBottomRightOfItsParentUnlessEmbedded) {
  struct Case {
    QSize parent;
    QSize resized;
    bool embedded;
  } cases[] = {
      {QSize(800, 600), QSize(1000, 700), false},
      {QSize(400, 300), QSize(320, 200), false},
      {QSize(800, 600), QSize(1000, 700), true},
  };
  for (const Case& c : cases) {
    QWidget parent;
    parent.resize(c.parent);
    parent.show();  // a hidden window gets its resize events only when shown
    YMenuSetting menu(&parent);
    if (c.embedded) menu.setEmbedded();
    menu.addItem(new YActionItem(QIcon(), 10, &menu, 10));
    menu.addItem(new YActionItem(QIcon(), 11, &menu, 10));
    const int h = 2 * 40 + 12;
    ASSERT_EQ(menu.height(), h);
    const QPoint expected = c.embedded ? QPoint(0, 0) : QPoint(c.parent.width() - 270, c.parent.height() - h - 60);
    EXPECT_EQ(menu.pos(), expected);
    parent.resize(c.resized);
    const QPoint after = c.embedded ? QPoint(0, 0) : QPoint(c.resized.width() - 270, c.resized.height() - h - 60);
    EXPECT_EQ(menu.pos(), after);
  }
}

TEST(YMenuSettingTest, PressOutsideClosesAndChecksTheAnchor) {
  struct Case {
    const char* name;
    bool anchorChecked;
    QPoint offsetInMenu;  // relative to the menu's top left
    bool expectOpen;
    bool expectChecked;
  } cases[] = {
      {"outside, open menu", false, QPoint(-10, 5), false, true},
      {"above the menu", false, QPoint(5, -1), false, true},
      {"inside", false, QPoint(100, 20), true, false},
      {"anchor already checked", true, QPoint(-10, 5), true, true},
  };
  for (const Case& c : cases) {
    MenuOwnerWindow window;
    window.show();
    QPushButton options(&window);
    options.setCheckable(true);
    options.setChecked(c.anchorChecked);
    YMenuSetting menu(&window);
    menu.setAnchorButton(&options);
    menu.addItem(new YActionItem(QIcon(), 10, &menu, 10));
    menu.show();
    window.press(menu.pos() + c.offsetInMenu);
    EXPECT_EQ(menu.isVisible(), c.expectOpen) << c.name;
    EXPECT_EQ(options.isChecked(), c.expectChecked) << c.name;
  }
}

TEST(YMenuSettingTest, HidingChecksTheAnchorAndSurvivesItsLoss) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  YMenuSetting menu(&window);
  auto* options = new QPushButton(&window);
  options->setCheckable(true);
  menu.setAnchorButton(options);
  menu.show();
  menu.hide();
  EXPECT_TRUE(options->isChecked());
  options->setChecked(false);
  menu.show();
  delete options;
  menu.hide();  // the anchor is gone: nothing to check
  menu.checkMousePress(QPoint(-5, -5));
  EXPECT_FALSE(menu.isVisible());
}

TEST(YMenuSettingTest, RowsEmitOnPressAndHeadersDoNot) {
  QWidget window;
  window.resize(600, 400);
  YMenuSetting menu(&window);
  auto* header = new YActionItem(QIcon(), 10, &menu, 0);
  header->setAsHeader();
  auto* row = new YActionItem(filledIcon(Qt::red), 11, &menu, 10);
  menu.addItem(header);
  menu.addItem(row);
  window.show();
  menu.show();
  int rowPresses = 0;
  int headerPresses = 0;
  QObject::connect(row, &YActionItem::mousePressItem, [&] { ++rowPresses; });
  QObject::connect(header, &YActionItem::mousePressItem, [&] { ++headerPresses; });
  QTest::mousePress(row, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  QTest::mousePress(header, Qt::LeftButton, Qt::NoModifier, QPoint(20, 10));
  EXPECT_EQ(rowPresses, 1);
  EXPECT_EQ(headerPresses, 0);
  EXPECT_FALSE(header->isEnabled());
  EXPECT_FALSE(header->iconLabel()->isEnabled());
  EXPECT_EQ(header->textLabel()->font().weight(), 75);
  EXPECT_EQ(header->textLabel()->font().pixelSize(), 15);
  row->trigger();
  EXPECT_EQ(rowPresses, 2);
  row->setDisabled(true);
  EXPECT_FALSE(row->iconLabel()->isEnabled());
  row->setEnabled(true);
  EXPECT_TRUE(row->isEnabled());
  EXPECT_TRUE(row->iconLabel()->isEnabled());
  EXPECT_EQ(row->cursor().shape(), Qt::PointingHandCursor);
}

TEST(YMenuSettingTest, RowsRebuiltFromARowHandler) {
  QWidget window;
  YMenuSetting menu(&window);
  // A device row that rebuilds the menu when chosen, the way the setting widgets do.
  auto* chosen = new YActionItem(QIcon(), 20, &menu, 10);
  menu.addItem(chosen);
  QPointer<YActionItem> watch(chosen);
  QObject::connect(chosen, &YActionItem::mousePressItem, [&menu] {
    menu.clearItems();
    menu.addItem(new YActionItem(QIcon(), 21, &menu, 10));
  });
  window.show();
  menu.show();
  QTest::mousePress(chosen, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
  EXPECT_EQ(menu.rowsLayout()->count(), 1);
  EXPECT_EQ(menu.height(), 40 + 12);
  EXPECT_TRUE(watch.isNull());
}

TEST(YMenuSettingTest, LanguageChangeRetranslatesRowsAndKeepsFixedTexts) {
  LanguageGuard guard;
  LocalizedTextTable::setLanguage(LocalizedTextTable::kVietnamese);
  MenuOwnerWindow window;
  YMenuSetting menu(&window);
  auto* byId = new YActionItem(QIcon(), 12, &menu, 10);
  auto* fixed = new YActionItem(QIcon(), std::string("<b>Loa ngoài</b> USB"), &menu, 10);
  menu.addItem(byId);
  menu.addSeparator();
  menu.addItem(fixed);
  const std::string vi = QString::fromStdWString(LocalizedTextTable::text(12)).toStdString();
  EXPECT_EQ(byId->text().toStdString(), vi);
  EXPECT_EQ(fixed->text(), QString::fromUtf8("<b>Loa ngoài</b> USB"));
  EXPECT_EQ(fixed->textLabel()->textFormat(), Qt::PlainText);

  LocalizedTextTable::setLanguage(LocalizedTextTable::kEnglish);
  window.languageChanged();
  EXPECT_EQ(byId->text(), QString::fromStdWString(LocalizedTextTable::text(12)));
  EXPECT_NE(byId->text().toStdString(), vi);
  EXPECT_EQ(fixed->text(), QString::fromUtf8("<b>Loa ngoài</b> USB"));
  byId->setChecked(13);
  EXPECT_EQ(byId->textId(), 13);
  EXPECT_EQ(byId->text(), QString::fromStdWString(LocalizedTextTable::text(13)));
}

TEST(YMenuSettingTest, FixedTextsAreElidedTo250Pixels) {
  QWidget window;
  YMenuSetting menu(&window);
  struct Case {
    std::string text;
    bool elided;
  } cases[] = {{"Webcam", false}, {std::string(120, 'W'), true}};
  for (const Case& c : cases) {
    auto* row = new YActionItem(QIcon(), c.text, &menu, 0);
    const QFontMetrics metrics(row->textLabel()->font());
    EXPECT_LE(metrics.horizontalAdvance(row->text()), 250);
    EXPECT_EQ(row->text() != QString::fromStdString(c.text), c.elided);
    if (c.elided) {
      EXPECT_TRUE(row->text().endsWith(QChar(0x2026)));
    }
    EXPECT_EQ(row->textId(), -1);
    EXPECT_EQ(row->rowLayout()->contentsMargins(), QMargins(0, 0, 0, 0));
    delete row;
  }
}

}  // namespace

#include "ymenusetting_test.moc"
