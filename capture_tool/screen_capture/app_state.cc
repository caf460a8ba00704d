/*
 * Gives the capture's states their shared base behaviour: a clock, logging and the keyboard
 * shortcuts. Keys act through the shared context and the ActionsModel history. Cancelling deletes
 * the state that handles the key, so that branch returns at once.
 */
#include "capture_tool/screen_capture/app_state.h"

#include <QKeyEvent>
#include <QDateTime>
#include <QKeySequence>

#include <typeinfo>

#include "capture_tool/common/action_reporter.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/screen_capture/actions_model.h"
#include "capture_tool/screen_capture/app_context.h"

namespace {
// A function-local static exists from its first use, whatever the initialisation order; returned
// by reference, so the setter can replace it. An empty function selects the wall clock.
std::function<qint64()>& clockFunction() {
  static std::function<qint64()> clock;
  return clock;
}
}  // namespace

// Set before the members of derived states, whose initialiser lists already read colour and pen
// width through it.
ApplicationState::ApplicationState() : context_(ApplicationContext::instance()) {}

qint64 ApplicationState::now() {
  const auto& clock = clockFunction();
  return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

void ApplicationState::setClockForTesting(std::function<qint64()> clock) { clockFunction() = std::move(clock); }

// typeid sees the dynamic type: a call in a derived constructor logs that class's name.
void ApplicationState::log(const char* operation, const QString& message, bool fatal) const {
  Logger::instance()->write(fatal ? Logger::FATAL : Logger::DEBUG, logLine(runtimeClassName(typeid(*this)), operation, message));
}

void ApplicationState::onKeyPress(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    log("onKeyPress", "Esc pressed");
    context_->cancelCapture();  // deletes this state
    return;
  }
  if (event->key() == Qt::Key_Shift || (event->modifiers() & Qt::ShiftModifier)) context_->onShiftPressed();
  if (event->matches(QKeySequence::Save)) {
    context_->finishTextEditing();
    context_->saveCapture();
  } else if (event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo)) {
    if (event->matches(QKeySequence::Undo))
      ActionsModel::instance().undo();
    else
      ActionsModel::instance().redo();
    ActionReporter::instance()->logActionById(1090531);
  } else if (event->matches(QKeySequence::Copy)) {
    context_->copyCapture();
  }
}

void ApplicationState::onKeyRelease(QKeyEvent* event) {
  if (event->key() == Qt::Key_Shift || (event->modifiers() & Qt::ShiftModifier)) context_->onShiftReleased();
}
