// Base of the single-screen capture's states: the current state receives every paint, mouse and key event of
// the surface.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

class ApplicationContext;
class QKeyEvent;
class QMouseEvent;
class QPaintEvent;

class ApplicationState : public QObject {
 public:
  ApplicationState();
  ~ApplicationState() override = default;

  virtual void onPaint(QPaintEvent* event) = 0;
  virtual void onMouseMove(QMouseEvent* event) = 0;
  virtual void onMousePress(QMouseEvent* event) = 0;
  virtual void onMouseRelease(QMouseEvent* event) = 0;
  virtual void onDoubleClick(QMouseEvent*) {}
  // Escape cancels; Shift is tracked; Ctrl+S saves, Ctrl+Z / redo step the history, Ctrl+C copies.
  virtual void onKeyPress(QKeyEvent* event);
  virtual void onKeyRelease(QKeyEvent* event);
  virtual void onShiftPressed() {}
  virtual void onShiftReleased() {}
  virtual QString stateName() const { return "Default state name"; }
  virtual bool filterPreprocessButtonPress(int /*button*/) { return false; }

  // Milliseconds since the epoch, from the wall clock unless a test has set another (null restores it).
  static qint64 now();
  // Read by tests: the clock of now() (TipsTest and the move tests hold it still or step it).
  static void setClockForTesting(std::function<qint64()> clock);

 protected:
  // "<type>::<operation> | <message>" through the tool's logger.
  void log(const char* operation, const QString& message, bool fatal = false) const;

  ApplicationContext* context_;
};
