/*
 * Checks the list box's data items, the model that holds them as rows, and the ordered registry
 * that finds them by id. Rows and registry must change together, which expectConsistent() compares
 * after several of the edits. The spies in Fixture record what the model announces, and tests
 * clear them after setup so that indexes count from the step under test.
 */
#include "kestro_process/source/ui/base/ylistboxmodel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <memory>
#include <vector>

namespace kestro_native {
namespace {

class Item : public BaseYListBoxDataItem {
 public:
  explicit Item(QString name = {}) : name(std::move(name)) {}
  QString name;
};

using Model = YListBoxStandardItemModel<Item>;

// Gives expected row lists the exact type carried by the signals, and avoids braces with commas
// inside the test macros, which the preprocessor would split.
QList<qint64> rows(std::initializer_list<qint64> r) { return QList<qint64>(r); }

// Owns the items outside the model, so a removed item can still be queried or added again. Members
// are destroyed in reverse order: the spies go first, then the model, then the items it points to.
struct Fixture {
  std::vector<std::unique_ptr<Item>> owned;
  Model model;
  QSignalSpy added{&model, &AbstractItemModel::onAddItem};
  QSignalSpy removed{&model, &AbstractItemModel::onRemoveItem};
  QSignalSpy toBeRemoved{&model, &AbstractItemModel::onToBeRemoveItem};

  Item* make(const char* name) {
    owned.push_back(std::make_unique<Item>(name));
    return owned.back().get();
  }
  QStringList names() {
    QStringList out;
    for (Item* item : model.items()) out << item->name;
    return out;
  }
  // The registry agrees with the rows.
  void expectConsistent() {
    // A failed ASSERT leaves this helper, not the calling test. The sizes are compared first so
    // that the loop walks matching lists.
    const QList<Item*> items = model.items();
    ASSERT_EQ(items.size(), model.rowCount());
    ASSERT_EQ(model.registry().count(), model.rowCount());
    for (int r = 0; r < items.size(); ++r) {
      EXPECT_EQ(model.rowOfId(items[r]->itemId()), r);
      EXPECT_EQ(model.itemById(items[r]->itemId()), items[r]);
    }
  }
  void clearSpies() {
    added.clear();
    removed.clear();
    toBeRemoved.clear();
  }
};

TEST(ListDataItemTest, IdsGrowAndStateStartsNeutral) {
  Item a, b;
  // Ids come from a running count, so two items built one after the other differ by one.
  EXPECT_EQ(b.itemId(), a.itemId() + 1);
  EXPECT_TRUE(a.isRowVisible());
  EXPECT_TRUE(a.isFocusHighlighted());
  EXPECT_FALSE(a.isFocused());
  EXPECT_FALSE(a.isSelected());
  EXPECT_FALSE(a.isDisabled());
  EXPECT_EQ(a.rowKind(), 1);
  EXPECT_EQ(BaseYListBoxDataItem::stateOf(&a), static_cast<IUIStateProperty*>(&a));
  QObject plain;
  // An object that doesn't carry the item state gives null instead of a bad cast.
  EXPECT_EQ(BaseYListBoxDataItem::stateOf(&plain), nullptr);
}

TEST(ListDataItemTest, SettersNotifyOnlyRealChanges) {
  Item a;
  QSignalSpy spy(&a, &NotifyBaseModel::onNotifyChanged);
  a.setFocusState(true, true);
  a.setFocusState(true, true);
  a.setSelected(true, false);
  a.setSelected(true, false);
  // Differs from the call before in its second argument alone, and that is enough to notify again.
  a.setSelected(true, true);
  a.setDisabled(true);
  a.setDisabled(true);
  a.setRowVisible(false, false);
  a.setRowVisible(true, true);
  QStringList tokens;
  for (const auto& call : spy) {
    EXPECT_EQ(call.at(0).value<NotifyBaseModel*>(), &a);
    tokens << call.at(1).toString();
  }
  // Nine calls leave five entries: the exact repeats of focus, selection and disabling add none,
  // and the two visibility calls add one between them.
  EXPECT_EQ(tokens, (QStringList{"$Focusing", "$Selection", "$Selection", "$Disable", ""}));
  EXPECT_TRUE(a.isRowVisible());
}

TEST(ListBoxModelTest, InsertionRowsAreClamped) {
  const struct {
    int asked;
    // With three rows present, -5 becomes 0 and 99 becomes 3, the append position.
    int expected;
  } cases[] = {{-5, 0}, {99, 3}, {1, 1}, {3, 3}};
  for (const auto& c : cases) {
    Fixture f;
    f.model.addItems({f.make("x"), f.make("y"), f.make("z")});
    // Filling the model has already announced an insertion, which would spoil the count below.
    f.clearSpies();
    Item* n = f.make("n");
    f.model.insertItem(c.asked, n);
    EXPECT_EQ(f.model.rowOfId(n->itemId()), c.expected) << c.asked;
    ASSERT_EQ(f.added.size(), 1);
    EXPECT_EQ(f.added[0].at(0).toInt(), c.expected);
    EXPECT_EQ(f.added[0].at(1).toInt(), 1);
    f.expectConsistent();
  }
}

TEST(ListBoxModelTest, BatchesKeepListOrderAndCountTheList) {
  Fixture f;
  f.model.addItems({f.make("p"), f.make("q")});
  ASSERT_EQ(f.added.size(), 1);
  EXPECT_EQ(f.added[0].at(0).toInt(), 0);
  EXPECT_EQ(f.added[0].at(1).toInt(), 2);
  // The null gets no row, yet it counts in the announced number: two rows are added and 3 is
  // reported. A listener can't take that number as the rows gained.
  f.model.addItems({f.make("d"), nullptr, f.make("e")});
  EXPECT_EQ(f.names(), (QStringList{"p", "q", "d", "e"}));
  ASSERT_EQ(f.added.size(), 2);
  EXPECT_EQ(f.added[1].at(0).toInt(), 2);
  EXPECT_EQ(f.added[1].at(1).toInt(), 3);  // the list's length, null included
  f.model.addItems({});
  f.model.addItem(nullptr);
  f.model.insertItem(0, nullptr);
  // An empty batch and null items announce nothing.
  EXPECT_EQ(f.added.size(), 2);
  f.expectConsistent();
}

TEST(ListBoxModelTest, RemovalsAnnounceRowNumbers) {
  Fixture f;
  Item* a = f.make("a");
  Item* b = f.make("b");
  Item* c = f.make("c");
  Item* stranger = f.make("s");
  f.model.addItems({a, b, c});
  f.clearSpies();

  // An item the model doesn't hold, or null, is turned down without either signal.
  EXPECT_FALSE(f.model.removeItem(stranger));
  EXPECT_FALSE(f.model.removeItem(nullptr));
  EXPECT_TRUE(f.removed.isEmpty());
  EXPECT_TRUE(f.toBeRemoved.isEmpty());

  EXPECT_TRUE(f.model.removeItem(c));
  ASSERT_EQ(f.toBeRemoved.size(), 1);
  EXPECT_EQ(f.toBeRemoved[0].at(0).value<QList<qint64>>(), rows({2}));
  EXPECT_FALSE(f.toBeRemoved[0].at(1).toBool());
  EXPECT_EQ(f.removed[0].at(0).value<QList<qint64>>(), rows({2}));
  EXPECT_EQ(f.model.rowOfId(c->itemId()), -1);
  EXPECT_EQ(f.model.itemById(c->itemId()), nullptr);

  // Removal leaves the item itself alive, so it can return, again as row 2.
  f.model.addItem(c);
  f.clearSpies();
  f.model.removeItems({a, c});  // rows [a, b, c]: 0, then c's row after the first removal
  ASSERT_EQ(f.removed.size(), 1);
  EXPECT_EQ(f.removed[0].at(0).value<QList<qint64>>(), rows({0, 1}));
  EXPECT_TRUE(f.toBeRemoved.isEmpty());
  // Unlike removeItem(), a batch that matches nothing still announces, with an empty list.
  f.model.removeItems({stranger});
  EXPECT_EQ(f.removed[1].at(0).value<QList<qint64>>(), rows({}));

  EXPECT_EQ(f.model.rowCount(), 1);
  f.model.clearItems();
  EXPECT_EQ(f.removed[2].at(0).value<QList<qint64>>(), rows({0}));
  EXPECT_EQ(f.model.rowCount(), 0);
  f.expectConsistent();
}

// append() and insert() return the item held under that id before, or null for a new id. The id is
// what must be unique: &c ends up under both 2 and 3.
TEST(ListBoxModelTest, RegistryMovesAnIdInsteadOfHoldingItTwice) {
  Item a, b, c;
  OrderedItemMap<Item> map;
  EXPECT_EQ(map.append(1, &a), nullptr);
  EXPECT_EQ(map.append(2, &b), nullptr);
  EXPECT_EQ(map.append(2, &b), &b);  // already last with the same item: unchanged
  EXPECT_EQ(map.count(), 2);
  EXPECT_EQ(map.append(2, &c), &b);  // replaced, still last
  EXPECT_EQ(map.value(2), &c);
  EXPECT_EQ(map.indexOf(2), 1);
  EXPECT_EQ(map.append(1, &a), &a);  // moved to the end
  EXPECT_EQ(map.indexOf(1), 1);
  EXPECT_EQ(map.insert(0, 1, &a), &a);
  EXPECT_EQ(map.indexOf(1), 0);
  EXPECT_EQ(map.insert(5, 3, &c), nullptr);  // past the end: appended
  EXPECT_EQ(map.indexOf(3), 2);
  // The order is 1, 2, 3. Taking 1 out leaves 2, 3 and turns index 2 into 1, giving 2, 1, 3.
  EXPECT_EQ(map.insert(2, 1, &a), &a);  // old place before the index: the index drops by one
  EXPECT_EQ(map.indexOf(1), 1);
  EXPECT_EQ(map.takeAt(7), nullptr);
  EXPECT_EQ(map.takeAt(0), &c);
  EXPECT_EQ(map.value(2), nullptr);
  map.clear();
  EXPECT_EQ(map.count(), 0);
}

// A row added through Qt's own appendRow() carries no item pointer, so items() skips it and
// dataItem() gives null, as it does for an invalid index. In such a model, positions in items()
// need not match row numbers.
TEST(ListBoxModelTest, RowsWithoutPointersReadAsNull) {
  Fixture f;
  f.model.addItem(f.make("a"));
  f.model.appendRow(new QStandardItem("text only"));
  EXPECT_EQ(f.model.items().size(), 1);
  EXPECT_EQ(AbstractItemModel::dataItem(f.model.index(1, 0)), nullptr);
  EXPECT_EQ(AbstractItemModel::dataItem(QModelIndex()), nullptr);
}

}  // namespace
}  // namespace kestro_native
