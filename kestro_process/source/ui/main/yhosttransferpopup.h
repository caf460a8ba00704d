// The popup that lets a leaving host hand the host role to another participant, or leave without
// choosing. The rows act as one group of radio buttons that can also be cleared.
#pragma once

#include <QFrame>
#include <QList>

#include <memory>
#include <string>

#include "kestro_process/source/kestro_common/data/ycommondata.h"
#include "kestro_process/source/ui/kit/ymodal.h"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace kestro_native {

class YSvgButton;

class YHostTransferItem : public QFrame {
  Q_OBJECT

 public:
  explicit YHostTransferItem(QWidget* parent = nullptr);
  void setUser(std::shared_ptr<KestroUserInfo> user);
  std::shared_ptr<KestroUserInfo> user() const { return user_; }
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QLabel* name_ = nullptr;
  YSvgButton* select_ = nullptr;
  bool selected_ = false;
  std::shared_ptr<KestroUserInfo> user_;
};

class YHostTransferPopup : public YModal {
  Q_OBJECT

 public:
  explicit YHostTransferPopup(QWidget* parent);

  void setCandidates(const QList<std::shared_ptr<KestroUserInfo>>& candidates);
  void reset();
  const std::string& chosenId() const { return chosenId_; }
  QList<YHostTransferItem*> rows() const;

 signals:
  void hostTransfer(std::string userId);
  void leave();
  void cancel();

 private:
  void onChoice(const std::string& userId, bool selected);
  void retranslate();

  QList<std::shared_ptr<KestroUserInfo>> candidates_;
  QVBoxLayout* rowsLayout_ = nullptr;
  std::string chosenId_;
  QScrollArea* scroll_ = nullptr;
  QFrame* content_ = nullptr;
  QLabel* explanation_ = nullptr;
  QLabel* heading_ = nullptr;
};

}  // namespace kestro_native
