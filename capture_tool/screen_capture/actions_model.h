// Undo/redo history of the single-screen capture's drawing, and its rendering into the working image.
#pragma once

#include <QList>
#include <QPixmap>
#include <QPoint>

class YAction;
class ActText;

class ActionsModel {
 public:
  static ActionsModel& instance();
  ~ActionsModel();

  void addAction(YAction* action);  // takes ownership
  void undo();
  void redo();
  void rebuildDesktopPixmap();
  QPixmap* renderWithout(int index) const;  // owned by the caller
  bool commitProvisional();
  void commitProvisionalKeepingIndex(int& index);
  void clear();
  ActText* findTextAt(const QPoint& point) const;
  int indexAt(const QPoint& point) const;
  // The index of the action among those done, -1 when it is none of them.
  int indexOf(const YAction* action) const;
  YAction* actionAt(int index) const { return actions_[index]; }
  bool isTextAt(int index) const;
  void moveActionBy(int index, int dx, int dy);
  bool isArrowGesture(YAction*& strokeCopy, YAction*& segmentCopy) const;
  void convertToArrow();
  bool replaceWithRecognizedShape(int index);
  void dump() const;

  int size() const { return actions_.size(); }
  int currentIndex() const { return currentIndex_; }

 private:
  void render(QPixmap& canvas, int skip) const;

  QList<YAction*> actions_;
  int currentIndex_ = -1;
};
