// The popup in which a leaving host hands the host role to another participant, or leaves
// without choosing. The candidate rows behave as one radio group that can also be cleared.
#pragma once

#include <QFrame>

#include <memory>
#include <string>
#include <vector>

#include "kestro_process/source/communication/yparser.h"
#include "kestro_process/source/ui/kit/ymodal.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace kestro_native {

class YAvatar;
using RoomUserPtr = std::shared_ptr<ParserRoomUsers::KestroRoomUserInfo>;

class YHostTransferItem : public QFrame {
  Q_OBJECT

 public:
  explicit YHostTransferItem(QWidget* parent = nullptr);
  void setUser(RoomUserPtr user);
  bool isSelected() const { return selected; }  // Read by tests.
  std::string userId() const { return user ? user->id : std::string(); }  // Read by tests.
  QLabel* nameLabel() const { return name; }  // Read by tests.
  QPushButton* selectButton() const { return button; }  // Read by tests.

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void requestChoice();
  void onChoice(const std::string& id, bool flag);

  QLabel* name = nullptr;
  YAvatar* avatar = nullptr;
  QPushButton* button = nullptr;
  bool selected = false;
  RoomUserPtr user;
};

class YHostTransferPopup : public YModal {
  Q_OBJECT

 public:
  explicit YHostTransferPopup(QWidget* parent = nullptr);

  void setCandidates(const std::vector<RoomUserPtr>& users);
  void reset();
  std::string chosenId() const { return chosen; }  // Read by tests.
  QScrollArea* scrollArea() const { return scroll; }  // Read by tests.
  QFrame* content() const { return contentFrame; }  // Read by tests.
  QList<YHostTransferItem*> rows() const;  // Read by tests.

 signals:
  void hostTransfer(std::string userId);
  void leave();
  void cancel();

 private:
  void applyTexts();
  void onChoice(const std::string& id, bool flag);

  std::vector<RoomUserPtr> candidates;
  QVBoxLayout* candidateLayout = nullptr;
  std::string chosen;
  QScrollArea* scroll = nullptr;
  QFrame* contentFrame = nullptr;
  QLabel* explanation = nullptr;
  QLabel* heading = nullptr;
};

}  // namespace kestro_native
