/*
 * Drives a real contact list with fake rows through searching, clicking, scrolling and resizing.
 * The fixture owns three contacts and a model that refers to them; fill empties the model and adds
 * the contacts whose names match, and the list shows rows for them. What the list reports through
 * onAddItem is collected as text, such as +u2 for a choice and -u2 for its withdrawal.
 */
#include "kestro_process/source/ui/control/participant/contactlist.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

#include "kestro_process/source/ui/control/participant/namesearch.h"
#include "kestro_process/source/ui/kit/uiwidgetregistry.h"
#include "orlix_call_process/source/ui/control/verticalscrollbar.h"
#include "tests/kestro_process/source/ui/control/participant/participant_fixtures.h"

namespace kestro_native {
namespace {

ContactDataItem* contact(const QString& id, const QString& name) {
  auto* item = new ContactDataItem();
  item->setUserId(id);
  item->setDisplayName(name);
  item->setAvatarUrl("http://avatar/" + id);
  return item;
}

class ContactListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The factory has to be registered before the list asks for rows, and rowOf relies on it when
    // it casts a row to FakeContactRow without a check.
    UiWidgetRegistry::instance()->setFactory(UiWidgetRegistry::RowKind::inviteMember, [] { return new FakeContactRow(); });
    list = new ContactList();
    list->resize(300, 400);
    model = new YListBoxStandardItemModel<ContactDataItem>();
    items = {contact("u1", QString::fromUtf8("Nguyễn Văn A")), contact("u2", QString::fromUtf8("Trần Bình")),
             contact("u3", QString::fromUtf8("Nguyen Thi B"))};
    list->setItemModel(model);
    QObject::connect(list, &ContactList::onAddItem, [this](bool add, QString id) {
      events.push_back((add ? "+" : "-") + id.toStdString());
    });
    list->show();
  }
  // Each object goes before what it refers to: first the list, then its model, then the contacts
  // the model points at.
  void TearDown() override {
    delete list;
    delete model;
    qDeleteAll(items);
  }
  void fill(const QString& query) {
    model->clearItems();
    for (auto* item : items)
      if (nameMatches(item->displayName(), query)) model->addItem(item);
    QApplication::processEvents();
  }
  // Null means that the contact has no row at present, as when the search left it out.
  FakeContactRow* rowOf(ContactDataItem* item) {
    auto* container = qobject_cast<ContactUIContainer*>(list->listBox()->rowOf(item->itemId()));
    return container ? static_cast<FakeContactRow*>(container->row()) : nullptr;
  }

  ContactList* list = nullptr;
  YListBoxStandardItemModel<ContactDataItem>* model = nullptr;
  std::vector<ContactDataItem*> items;
  std::vector<std::string> events;
};

TEST_F(ContactListTest, SearchWithoutAccentsFindsAccentedNames) {
  fill("nguyen");
  EXPECT_EQ(model->rowCount(), 2);
  ASSERT_NE(rowOf(items[0]), nullptr);
  EXPECT_EQ(rowOf(items[0])->name, QString::fromUtf8("Nguyễn Văn A"));
  EXPECT_EQ(rowOf(items[1]), nullptr);
  fill("binh");
  EXPECT_EQ(model->rowCount(), 1);
}

TEST_F(ContactListTest, RowsReportClicksOnlyAfterScrollingStopsAndLoadPicturesThen) {
  fill("");
  FakeContactRow* row = rowOf(items[1]);
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->loaded);
  QTest::mouseClick(row, Qt::LeftButton);
  EXPECT_TRUE(events.empty());
  list->listBox()->onStopScroll();
  EXPECT_TRUE(row->loaded);
  QTest::mouseClick(row, Qt::LeftButton);
  // The list does not change the choice on a click itself, so without this line the second click
  // would report +u2 again.
  items[1]->setSelected(true, false);  // the popup keeps the choice
  EXPECT_TRUE(row->selected);
  QTest::mouseClick(row, Qt::LeftButton);
  EXPECT_EQ(events, (std::vector<std::string>{"+u2", "-u2"}));
}

TEST_F(ContactListTest, TopEdgeIsHeldWhileTheScrollBarIsPressed) {
  items[0]->setRowKind(BaseYListBoxDataItem::kHeadRow);
  QSignalSpy top(list->listBox(), &AbstractYListBox::sigYListBoxHitTop);
  // While the bar is pressed, filling the list at its top edge gives no signal; the held signal
  // follows once on release.
  emit list->listBox()->overlayScrollBar()->onMousePress();
  fill("");
  EXPECT_EQ(top.count(), 0);
  emit list->listBox()->overlayScrollBar()->onMouseRelease();
  EXPECT_EQ(top.count(), 1);
}

TEST_F(ContactListTest, ResizeKeepsAStripBelowTheList) {
  list->resize(320, 500);
  QApplication::processEvents();
  EXPECT_EQ(list->listBox()->size(), QSize(320, 500 - ContactList::kBottomStrip));
}

}  // namespace
}  // namespace kestro_native
