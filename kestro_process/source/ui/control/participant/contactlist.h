// The contact list of the invite popup: one ContactDataItem per contact, shown through
// ContactUIContainer rows that bind the popup's contact row widgets, and every selection change
// of a row passed on as onAddItem.
#pragma once

#include <QFrame>
#include <QString>

#include "kestro_process/source/ui/base/ylistbox.h"
#include "kestro_process/source/ui/base/ylistboxdataitem.h"
#include "kestro_process/source/ui/base/ylistboxmodel.h"
#include "kestro_process/source/ui/base/ylistboxuicontainer.h"

namespace kestro_native {

class ContactDataItem : public BaseYListBoxDataItem {
  Q_OBJECT

 public:
  ContactDataItem() = default;
  void setUserId(const QString& id) { userId_ = id; }
  void setAvatarUrl(const QString& url) { avatarUrl_ = url; }
  void setDisplayName(const QString& name) { displayName_ = name; }
  QString userId() const { return userId_; }
  QString avatarUrl() const { return avatarUrl_; }
  QString displayName() const { return displayName_; }

 private:
  QString userId_;
  QString avatarUrl_;
  QString displayName_;
};

// What the list needs of a contact row widget; the invite popup's row derives from it and comes
// from the row pool's inviteMember factory.
class ContactRowView : public QFrame {
  Q_OBJECT

 public:
  using QFrame::QFrame;
  virtual void setUserId(const QString& id) = 0;
  // Shown elided; the tool tip escaped.
  virtual void setName(const QString& name) = 0;
  virtual void setAvatarUrl(const QString& url, bool load) = 0;
  virtual void setSelected(bool selected) = 0;
  virtual void clearAvatar() = 0;
  virtual void loadAvatar() = 0;

 signals:
  // The negation of the row's selected look, and its user id.
  void onSelect(bool isAdd, QString userId);
};

class ContactList;

class ContactUIContainer : public YListBoxUIContainer {
  Q_OBJECT

 public:
  explicit ContactUIContainer(ContactList* list, QWidget* parent = nullptr);

  void onScrollStopped() override;
  YListBoxUIContainer* createRow() override;
  QSize bindRow(const QModelIndex& index) override;
  void releaseContent() override;
  QWidget* contentWidget() const override;
  void setRowWidth(int width) override;
  void showSelected() override;
  void hideSelected() override;
  ContactRowView* row() const { return rowWidget; }

 private:
  ContactList* list;
  ContactRowView* rowWidget = nullptr;
};

class ContactList : public QFrame {
  Q_OBJECT

 public:
  static constexpr int kBottomStrip = 33;

  explicit ContactList(QWidget* parent = nullptr);

  void setItemModel(YListBoxStandardItemModel<ContactDataItem>* model);
  void resetScroll();
  YListBox<ContactDataItem>* listBox() const { return box; }
  YListBoxStandardItemModel<ContactDataItem>* model() const { return itemModel; }

 signals:
  void onAddItem(bool isAdd, QString aContent);

 public slots:
  void onClickItem(bool isAdd, QString aContent) { emit onAddItem(isAdd, aContent); }
  void onRejectLayoutViewport(bool reject);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  YListBox<ContactDataItem>* box = nullptr;
  YListBoxStandardItemModel<ContactDataItem>* itemModel = nullptr;
};

}  // namespace kestro_native
