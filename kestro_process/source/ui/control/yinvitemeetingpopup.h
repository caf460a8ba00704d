// The invitation popup: the chat client's friends, searched without regard to case and
// Vietnamese diacritics, chosen as removable chips and invited into the meeting, or the e-mail
// route.
#pragma once

#include <QFrame>
#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <string>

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

// A friend row of the list, or a chosen friend's chip (remove mode).
class InviteMember : public QFrame {
  Q_OBJECT
 public:
  explicit InviteMember(QWidget* parent = nullptr);
  InviteMember(const QString& userId, QWidget* parent);
  void setUserId(const QString& id);
  void setName(const QString& name);
  void setAvatarUrl(const QString& url, bool load);
  void setSelected(bool selected);
  void setRemoveMode(bool removeMode);
  void clearAvatar();
  void loadAvatar();
  QString id() const { return userId; }
  bool isSelected() const { return selected; }
  QLabel* nameText() const { return nameLabel; }

 signals:
  void onSelect(bool isSelect, QString id);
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

  // Vietnamese letters to their base letter, lower case for the letters of the table.
  static QString fold(const QString& text);
  // Every word of `query` occurs in `name`, both folded, case ignored.
  static bool matches(const QString& name, const QString& query);

  // The friends listed now (all of them, or the matches of the search), in order.
  QStringList listedIds() const;
  int chosenCount() const { return chosen.size(); }
  YInput* search() const { return searchInput; }
  InviteMember* listRow(const QString& id) const;
  QLabel* noResults() const { return noResultsLabel; }
  QLabel* noChoice() const { return noChoiceLabel; }
  QLabel* chosenTitle() const { return chosenHeader; }

 public slots:
  void onAddItem(bool isSelect, QString userId);
  void onRemoveItem(QString userId);
  void doSearch(const QString& text);
  void onSearchTimeout();
  void onChangeLanguage();

 private:
  struct Contact {
    QString id;
    QString avatarUrl;
    QString name;
    bool selected = false;
  };
  void setButtons();
  void invite();
  void hideAndClear();
  void updateChosenTexts();
  void showContacts(const QList<Contact>& contacts);
  QList<Contact> contactsOf(bool onlyMatches, const QString& query) const;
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
  QScrollArea* contactList = nullptr;
  QVBoxLayout* contactLayout = nullptr;
  QList<Contact> allContacts;
  QList<Contact> shownContacts;
  QList<InviteMember*> contactRows;
  QFrame* bodyFrame = nullptr;
  YInput* searchInput = nullptr;
  QLabel* noResultsLabel = nullptr;
  QLabel* noChoiceLabel = nullptr;
};

}  // namespace kestro_native
