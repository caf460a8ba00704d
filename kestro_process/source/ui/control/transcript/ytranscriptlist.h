// The transcript list: one row per spoken line (picture, name, time, text) and a rounded date
// label where the day changes. A row hands its text to the note on double-click or from its menu.
#pragma once

#include <memory>
#include <vector>

#include <QFrame>
#include <QObject>
#include <QPointer>
#include <QString>

#include "kestro_process/source/ui/base/ylistbox.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;

namespace kestro_native {

class KitTimer;
class YAvatar;
class YParagraph;

class YTranscriptItemData : public BaseYListBoxDataItem {
 public:
  YTranscriptItemData() = default;
  YTranscriptItemData(const QString& name, const QString& avatar, const QString& text)
      : name_(name), avatar_(avatar), text_(text) {}
  explicit YTranscriptItemData(const QString& separator) : separator_(separator) {}

  void setDisplayName(const QString& v) { name_ = v; }
  const QString& displayName() const { return name_; }
  const QString& avatar() const { return avatar_; }
  void setText(const QString& v) { text_ = v; }
  const QString& text() const { return text_; }
  // Milliseconds since the epoch in decimal digits.
  void setTime(const std::string& v) { time_ = v; }
  const std::string& time() const { return time_; }
  const QString& separatorText() const { return separator_; }
  bool isSeparator() const { return !separator_.isEmpty(); }

 private:
  QString name_, avatar_, text_;
  std::string time_;
  QString separator_;
};

// "hh:mm" in local time of a line time: the seconds in its first ten characters (fewer when it is
// shorter), as the line's date is read; empty when they hold no number.
QString transcriptTimeText(const std::string& ts);

// The rows of the list; the panel owns the items.
using YTranscriptModel = YListBoxStandardItemModel<YTranscriptItemData>;

class YTranscriptItem : public QFrame {
  Q_OBJECT

 public:
  explicit YTranscriptItem(QWidget* parent = nullptr);

  void setData(const YTranscriptItemData& data);
  QSize adjustHeight();
  QLabel* nameLabel() const { return name_; }  // Read by tests.
  QLabel* timeLabel() const { return time_; }  // Read by tests.

 signals:
  void addNote(QString note);

 public slots:
  void onAddNote();

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void setTexts();

  YTranscriptItemData data_;
  YAvatar* avatar_ = nullptr;
  QLabel* name_ = nullptr;
  QLabel* time_ = nullptr;
  QPushButton* add_ = nullptr;
  YParagraph* text_ = nullptr;
  QMenu* menu_ = nullptr;
  QAction* copy_ = nullptr;
  QAction* addToNote_ = nullptr;
};

class YTranscriptSep : public QFrame {
  Q_OBJECT

 public:
  explicit YTranscriptSep(QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;  // Read by tests.

 private:
  QLabel* label_ = nullptr;
};

class YTranscriptList;

// The list box's row: hosts a line or a date separator taken from the row pools.
class YTranscriptItemContainer : public YListBoxUIContainer {
  Q_OBJECT

 public:
  explicit YTranscriptItemContainer(YTranscriptList* owner, QWidget* parent = nullptr);

  void onScrollStopped() override;
  YListBoxUIContainer* createRow() override;
  QSize bindRow(const QModelIndex& index) override;
  void releaseContent() override;
  QWidget* contentWidget() const override;
  void setRowWidth(int width) override;

 private:
  YTranscriptList* owner_;
  YTranscriptItem* line_ = nullptr;
  YTranscriptSep* sep_ = nullptr;
};

class YTranscriptList : public QFrame {
  Q_OBJECT

 public:
  explicit YTranscriptList(QWidget* parent = nullptr, KitTimer* timer = nullptr);

  YListBox<YTranscriptItemData>* listBox() const { return list_; }
  void setItemModel(YTranscriptModel* model);
  void rowsShown();
  void scrollToNewest();
  // The widget shown for a row in view, or null.
  QWidget* rowWidget(int row) const;

 signals:
  void onAddItem(bool isAdd, QString aContent);
  void addNote(QString note);

 public slots:
  void onRejectLayoutViewport(bool reject);
  void onClickItem(bool, QString) {}

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  YListBox<YTranscriptItemData>* list_ = nullptr;
  YTranscriptItemContainer* prototype_ = nullptr;
  QPointer<YTranscriptModel> model_;
  bool firstShow_ = true;
  bool watching_ = false;
  KitTimer* timer_;
};

}  // namespace kestro_native
