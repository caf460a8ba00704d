// What the legacy tool bar needs of the legacy capture: the drawing mode, colour and pen level, the captured
// image size, and the capture's own actions (text finishing, undo, function buttons, cursor) as hooks.
#pragma once

#include <QColor>
#include <QList>
#include <QSize>

#include <functional>

namespace LegacyActionType {
enum { Blur = 1, Arrow = 2, Ellipse = 3, Rectangle = 4, Text = 5, Drawing = 6, Line = 7, None = 8 };
}

class LegacyContext {
 public:
  static LegacyContext* instance();

  int actionType() const { return actionType_; }
  // Sets the mode; while the function-button row is shown the tool bar is told to follow it.
  void setActionType(int type);
  QColor color() const { return color_; }
  void setColor(const QColor& color) { color_ = color; }
  int penLevel() const { return penLevel_; }
  void setPenLevel(int level) { penLevel_ = level; }
  QSize screenSize() const { return screenSize_; }
  void setScreenSize(const QSize& size) { screenSize_ = size; }
  QList<int> enabledFunctions() const { return enabledFunctions_; }
  void setEnabledFunctions(const QList<int>& kinds) { enabledFunctions_ = kinds; }

  struct Hooks {
    std::function<bool()> isEditingText;
    std::function<void()> finishText;        // ends the text being edited
    std::function<void()> enterEditMode;     // a fresh edit state and a repaint
    std::function<void()> undo;
    std::function<void(int)> runFunction;    // 0 exit ... 5 done
    std::function<void(int)> setCursorById;
    std::function<bool()> functionRowVisible;
    std::function<void(int)> selectTool;     // the tool bar's select
    std::function<void(int)> actionTypeChanged;  // the capture follows the mode chosen on the bar
  };
  Hooks& hooks() { return hooks_; }

  void finishTextIfEditing();
  // Read by tests: back to the start values between tests.
  void reset();

 private:
  LegacyContext() = default;
  int actionType_ = LegacyActionType::Drawing;
  QColor color_ = Qt::red;
  int penLevel_ = 1;
  QSize screenSize_;
  QList<int> enabledFunctions_ = {0, 1, 2, 3, 4, 5};
  Hooks hooks_;
};
