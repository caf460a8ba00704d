// The thumbnail strip's list: one row per participant, each row borrowing that participant's
// thumbnail presentation while it is in view.
#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>

#include "kestro_process/source/ui/base/ylistbox.h"
#include "kestro_process/source/ui/main/participantui.h"

namespace kestro_native {

class SpeakerDataItem : public BaseYListBoxDataItem {
  Q_OBJECT

 public:
  SpeakerDataItem() = default;
  void setUserId(int id) {
    if (id != userId_) userId_ = id;
  }
  int userId() const { return userId_; }

 private:
  int userId_ = 0;
};

class SpeakerList;

class SpeakerUIContainer : public YListBoxUIContainer {
  Q_OBJECT

 public:
  static constexpr int kRowWidth = 212;
  static constexpr int kRowHeight = 148;
  static constexpr int kPictureHeight = 138;

  SpeakerUIContainer(SpeakerList* list, QWidget* parent = nullptr);
  ~SpeakerUIContainer() override;

  YListBoxUIContainer* createRow() override { return new SpeakerUIContainer(list_); }
  // The row takes its tile's bar back once the list stops scrolling.
  void onScrollStopped() override;
  QSize bindRow(const QModelIndex& index) override;
  void releaseContent() override;
  QWidget* contentWidget() const override;
  void setRowWidth(int width) override;
  // Test seam: the tile whose thumbnail the row borrows (read by the strip's tests).
  ParticipantUI::Ptr tile() const { return tile_; }

 private:
  QPointer<SpeakerList> list_;
  ParticipantUI::Ptr tile_;
};

class SpeakerList : public QFrame {
  Q_OBJECT

 public:
  // `stopScrollReceiver` gets sigStopScroll() in its onStopScroll() slot.
  SpeakerList(QWidget* parent, QObject* stopScrollReceiver);

  void setItemModel(YListBoxStandardItemModel<SpeakerDataItem>* model);
  // Back to the top, with the first row current.
  void resetScroll();
  // Test seam: the list box (read by the strip's tests).
  YListBox<SpeakerDataItem>* listBox() const { return listBox_; }
  ParticipantUI::Ptr tileOf(int participantId) const;

 signals:
  void onAddItem(bool isAdd, QString aContent);

 public slots:
  void onRejectLayoutViewport(bool aReject) { listBox_->setLayoutFrozen(aReject); }
  void onClickItem(bool isAdd, QString aContent) { emit onAddItem(isAdd, aContent); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  YListBox<SpeakerDataItem>* listBox_ = nullptr;
  SpeakerUIContainer* prototype_ = nullptr;
  YListBoxStandardItemModel<SpeakerDataItem>* model_ = nullptr;
};

}  // namespace kestro_native
