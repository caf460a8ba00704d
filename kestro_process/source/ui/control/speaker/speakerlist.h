// The speaker view's strip of the other participants: a list box whose rows borrow each
// participant tile's bar widget while the row is in view and give it back when it leaves.
#pragma once

#include <memory>

#include <QFrame>
#include <QString>

#include "kestro_process/source/ui/base/ylistbox.h"

namespace kestro_native {

class ParticipantUI;
class SpeakerList;

class SpeakerDataItem : public BaseYListBoxDataItem {
 public:
  void setUserId(int id) {
    if (id != userId_) userId_ = id;
  }
  int userId() const { return userId_; }

 private:
  int userId_ = 0;
};

class SpeakerUIContainer : public YListBoxUIContainer {
  Q_OBJECT

 public:
  static constexpr int kRowWidth = 212;
  static constexpr int kRowHeight = 148;
  static constexpr int kVideoHeight = 138;

  explicit SpeakerUIContainer(SpeakerList* owner, QWidget* parent = nullptr);

  void onScrollStopped() override;
  YListBoxUIContainer* createRow() override;
  QSize bindRow(const QModelIndex& index) override;
  void releaseContent() override;
  QWidget* contentWidget() const override;
  void setRowWidth(int width) override;
  void showSelected() override {}
  void hideSelected() override {}
  const std::shared_ptr<ParticipantUI>& tile() const { return tile_; }

 public slots:
  void onSetStatusClickItem() {}

 private:
  SpeakerList* owner_;
  std::shared_ptr<ParticipantUI> tile_;
};

class SpeakerList : public QFrame {
  Q_OBJECT

 public:
  // `receiver` gets the list box's stop-scroll notice in its slot onStopScroll().
  SpeakerList(QWidget* parent, QObject* receiver);

  void setItemModel(YListBoxStandardItemModel<SpeakerDataItem>* model);
  void resetScroll();
  YListBox<SpeakerDataItem>* listBox() const { return list_; }

 signals:
  void onAddItem(bool isAdd, QString aContent);

 public slots:
  void onRejectLayoutViewport(bool reject) { list_->setLayoutFrozen(reject); }
  void onClickItem(bool isAdd, QString aContent) { emit onAddItem(isAdd, aContent); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  YListBox<SpeakerDataItem>* list_ = nullptr;
  SpeakerUIContainer* prototype_ = nullptr;
  YListBoxStandardItemModel<SpeakerDataItem>* model_ = nullptr;
};

}  // namespace kestro_native
