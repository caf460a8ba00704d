// The invitation popup: the chat client's friends in a contact list, searched without regard to
// case and Vietnamese diacritics, chosen as removable chips and invited into the meeting, or the
// e-mail route.
#pragma once

#include <QFrame>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <string>

#include "kestro_process/source/ui/base/ylistboxmodel.h"
#include "kestro_process/source/ui/control/participant/contactlist.h"
#include "kestro_process/source/ui/kit/ymodal.h"

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class VerticalScrollbar;

namespace kestro_native {

class KitTimer;
class YAvatar;
class YButton;
class YInput;
class YSvgButton;
class YUiEventCallback;
struct YFriendListInfo;

// A friend row of the contact list (pooled), or a chosen friend's chip (remove mode).
class InviteMember : public ContactRowView {
  Q_OBJECT
 public:
  explicit InviteMember(QWidget* parent = nullptr);
  InviteMember(const QString& userId, QWidget* parent);
  void setUserId(const QString& id) override;
  void setName(const QString& name) override;
  void setAvatarUrl(const QString& url, bool load) override;
  void setSelected(bool selected) override;
  void setRemoveMode(bool removeMode);
  void clearAvatar() override;
  void loadAvatar() override;
  bool isSelected() const { return selected; }  // Read by tests.
  QLabel* nameText() const { return nameLabel; }  // Read by tests.

 signals:
  void onRemove(QString id);

 public slots:
  void onSelectButtonClicked();
  void onRemoveClicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void build();
  QHBoxLayout* layout = nullptr;
  QLabel* nameLabel = nullptr;
  YAvatar* avatar = nullptr;
  YSvgButton* selectButton = nullptr;
  YButton* removeButton = nullptr;
  QString userId;
  bool removeMode = false;
  bool selected = false;
  QString name;
};

class YInviteMeetingPopup : public YModal {
  Q_OBJECT
 public:
  YInviteMeetingPopup(QWidget* parent, YUiEventCallback* uiCallback, KitTimer* timer = nullptr);
  void setFriendList(std::shared_ptr<YFriendListInfo> list);
  void clearSelection();

  // The friends listed now (all of them, or the matches of the search), in order.
  // Test seam: the list a test reads.
  QStringList listedIds() const;
  // The listed friend's item is marked selected.
  // Test seam: the selection mark a test reads.
  bool isListedSelected(const QString& id) const;
  int chosenCount() const { return chosen.size(); }  // Read by tests.
  YInput* search() const { return searchInput; }  // Read by tests.
  ContactList* contacts() const { return contactList; }  // Read by tests.
  // The row widget of a listed friend while the row is in view.
  // Test seam: the row a test clicks.
  InviteMember* listRow(const QString& id) const;
  QLabel* noResults() const { return noResultsLabel; }  // Read by tests.
  QLabel* noChoice() const { return noChoiceLabel; }  // Read by tests.
  QLabel* chosenTitle() const { return chosenHeader; }  // Read by tests.

 public slots:
  void onAddItem(bool isSelect, QString userId);
  void onRemoveItem(QString userId);
  void doSearch(const QString& text);
  void onSearchTimeout();
  void onChangeLanguage();

 private:
  using ContactModel = YListBoxStandardItemModel<ContactDataItem>;
  void setButtons();
  void invite();
  void hideAndClear();
  void updateChosenTexts();
  // The friends whose names match `query` (all of them for no words), sorted by folded name.
  QList<ContactDataItem*> contactItems(const QString& query);
  // Empties `model` and releases its items.
  static void clearModel(ContactModel* model);
  // Gives `model` to the list with the layout frozen; the no-result text when it has no rows.
  void showModel(ContactModel* model);
  void markSelected(const QString& id, bool selected);
  void refreshPrimary();

  YUiEventCallback* uiCallback;
  KitTimer* timer_;
  unsigned searchGeneration = 0;
  QHBoxLayout* columns = nullptr;
  QVBoxLayout* chosenLayout = nullptr;
  QScrollArea* chosenArea = nullptr;
  VerticalScrollbar* chosenScrollbar = nullptr;
  QMap<std::string, InviteMember*> chosen;
  std::shared_ptr<YFriendListInfo> friendList;
  QLabel* friendsHeader = nullptr;
  QLabel* chosenHeader = nullptr;
  QLabel* friendsArea = nullptr;
  ContactList* contactList = nullptr;
  ContactModel* allModel = nullptr;
  ContactModel* searchModel = nullptr;
  QFrame* bodyFrame = nullptr;
  YInput* searchInput = nullptr;
  QLabel* noResultsLabel = nullptr;
  QLabel* noChoiceLabel = nullptr;
};

}  // namespace kestro_native
