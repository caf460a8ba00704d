/*
 * Runs a screen capture from init's grab of the desktop to quitApp's teardown, and holds what the
 * states, the tool bars and ActionsModel share: the pictures, selection, colour, size and edit
 * mode. Behaviour depends on the current state object, which setState swaps. The bars call back
 * through LegacyContext hooks that createToolBars installs and releaseToolBars clears. Drawing
 * changes desktopPixmap_, while clonedDesktopPixmap_ stays as grabbed. Commands that hand over an
 * image read it from desktopPixmap_ first and call quitApp last, since quitApp empties the
 * pictures.
 */
#include "capture_tool/screen_capture/app_context.h"

#include "capture_tool/common/action_reporter.h"
#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/common/language_manager.h"
#include "capture_tool/common/tool_utils.h"
#include "capture_tool/legacy/edit_tools_bar.h"
#include "capture_tool/legacy/legacy_context.h"
#include "capture_tool/screen_capture/actions_model.h"
#include "capture_tool/screen_capture/app_state.h"
#include "capture_tool/screen_capture/drawing_states.h"
#include "capture_tool/screen_capture/selection_states.h"
#include "capture_tool/screen_capture/surface_widget.h"
#include "capture_tool/screen_capture/text_states.h"
#include "capture_tool/screen_capture/y_actions.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPainter>

#include <memory>

#include <cstdlib>

ApplicationContext::ApplicationContext() = default;
ApplicationContext::~ApplicationContext() = default;

ApplicationContext* ApplicationContext::instance() {
  // Never deleted, so its pixmaps are not destroyed after the application object during static
  // destruction.
  static ApplicationContext* context = new ApplicationContext();
  return context;
}

void ApplicationContext::setLanguage(const QString& code) { LanguageManager::setLanguage(code); }

// Picks the level whose text size is nearest. The strict comparison gives a tie to the lower
// level.
int ApplicationContext::sizeLevelForTextSize(int pointSize) {
  int best = 0;
  for (int level = 1; level < 3; ++level)
    if (std::abs(kTextSizes[level] - pointSize) < std::abs(kTextSizes[best] - pointSize)) best = level;
  return best;
}

void ApplicationContext::setFunctionButtonEnabled(int index, bool enabled) {
  if (index >= 0 && index < 6) functionButtonEnabled_[index] = enabled;
}

QList<int> ApplicationContext::enabledFunctionButtons() const {
  QList<int> out;
  for (int i = 0; i < 6; ++i)
    if (functionButtonEnabled_[i]) out << i;
  return out;
}

void ApplicationContext::setSizeLevel(int level) {
  // Other levels are ignored, since createTextEdit indexes kTextSizes with this value.
  if (level >= 0 && level < 3) sizeLevel_ = level;
}

QPen ApplicationContext::pen() const {
  return QPen(QBrush(color_, Qt::SolidPattern), penWidth(), Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
}

QPixmap ApplicationContext::resultPixmap() const {
  // A drag up or left can leave a negative width or height; normalized() gives the same area with
  // positive ones.
  const QRect area = selection_.normalized();
  QPixmap result(area.size());
  if (result.isNull()) return result;
  result.fill(Qt::transparent);
  QPainter painter(&result);
  painter.drawPixmap(result.rect(), desktopPixmap_, area);
  return result;
}

// The second table maps an edit mode to an id in the first: mode 5 gives id 7, the text beam.
void ApplicationContext::fillCursorTables() {
  cursorShapes_ = {{1, Qt::ArrowCursor},       {2, Qt::SizeAllCursor},      {3, Qt::SizeVerCursor},
                   {4, Qt::SizeHorCursor},     {5, Qt::SizeFDiagCursor},    {6, Qt::SizeBDiagCursor},
                   {7, Qt::IBeamCursor},       {8, Qt::CrossCursor},        {9, Qt::ClosedHandCursor},
                   {10, Qt::CrossCursor},      {11, Qt::PointingHandCursor}, {12, Qt::CrossCursor},
                   {13, Qt::CrossCursor},      {14, Qt::CrossCursor}};
  modeCursors_ = {{1, 10}, {2, 14}, {3, 12}, {4, 13}, {5, 7}, {6, 8}, {7, 1}, {8, 1}};
}

void ApplicationContext::clearCursorTables() {
  cursorShapes_.clear();
  modeCursors_.clear();
}

void ApplicationContext::setCursorById(int id) {
  auto it = cursorShapes_.find(id);
  if (it != cursorShapes_.end() && surface_) surface_->setCursor(*it);
}

void ApplicationContext::setCursorForEditMode() {
  auto it = modeCursors_.find(editMode_);
  if (it != modeCursors_.end()) setCursorById(*it);
}

void ApplicationContext::setCursorForHandle(int handle) {
  // Opposite handles share a cursor, so the row repeats after four: handles 2 and 6 both give id
  // 6, the rising diagonal.
  static const int kHandleCursors[8] = {5, 3, 6, 4, 5, 3, 6, 4};
  if (handle >= 0 && handle < 8) setCursorById(kHandleCursors[handle]);
}

// Dimmed on first use and reused by later calls. init and quitApp empty it, so the next capture
// dims its own grab.
const QPixmap& ApplicationContext::dimmedDesktopPixmap() {
  if (dimmedDesktopPixmap_.isNull() && !desktopPixmap_.isNull()) {
    std::unique_ptr<QPixmap> dimmed(dimPixmap(desktopPixmap_));
    if (dimmed) dimmedDesktopPixmap_ = *dimmed;
  }
  return dimmedDesktopPixmap_;
}

void ApplicationContext::setEditMode(const int& mode) {
  // The bar selects the mode's tool while its function-button row is shown, and reports the mode back.
  if (toolGroup_) LegacyContext::instance()->setActionType(mode);
  // Set after the bar's report, so the requested mode stands whatever the hook wrote.
  editMode_ = mode;
}

void ApplicationContext::createToolBars() {
  if (releasedGroup_) delete releasedGroup_.data();  // the last capture's, not yet deleted
  LegacyContext* legacy = LegacyContext::instance();
  legacy->setScreenSize(desktopPixmap_.size());
  legacy->setEnabledFunctions(enabledFunctionButtons());
  legacy->setColor(color_);
  legacy->setPenLevel(sizeLevel_);
  LegacyContext::Hooks& hooks = legacy->hooks();
  hooks.isEditingText = [this] { return dynamic_cast<TextEditingState*>(state_.get()) != nullptr; };
  hooks.finishText = [this] { finishTextEditing(); };
  hooks.enterEditMode = [this] { setState(new EditModeState(), true); };
  hooks.undo = [] { ActionsModel::instance().undo(); };
  hooks.runFunction = [this](int index) { runFunctionButton(index); };
  hooks.setCursorById = [this](int id) { setCursorById(id); };
  // The hook is off while the bar's tool is reset to 6, so the reset is not reported into
  // editMode_; later changes of tool are.
  hooks.actionTypeChanged = nullptr;
  legacy->setActionType(6);
  hooks.actionTypeChanged = [this](int mode) { editMode_ = mode; };
  toolGroup_ = new ButtonsGroup(surface_, desktopPixmap_.width(), desktopPixmap_.height());
  toolGroup_->hideButtons();
  // The bar shows the colour and size chosen in the last capture: drawing starts with them too.
  color_ = legacy->color();
  setSizeLevel(legacy->penLevel());
  connect(toolGroup_->toolBar(), &EditToolsBar::colorOptionSelected, this, [this](QColor c) { setColor(c); });
  connect(toolGroup_->toolBar(), &EditToolsBar::sizeOptionSelected, this, [this](int l) { setSizeLevel(l); });
}

// Detaches the bars from this context and leaves their deletion to the event loop. The runFunction
// hook can lead here through quitApp, so an immediate delete could destroy the group while its own
// call is still running. releasedGroup_ remembers it for createToolBars, which deletes it if the
// event loop has not yet done so.
void ApplicationContext::releaseToolBars() {
  if (!toolGroup_) return;
  toolGroup_->hideButtons();
  toolGroup_->disconnect(this);
  if (toolGroup_->toolBar()) toolGroup_->toolBar()->disconnect(this);
  releasedGroup_ = toolGroup_;
  toolGroup_->deleteLater();
  toolGroup_ = nullptr;
  LegacyContext::Hooks& hooks = LegacyContext::instance()->hooks();
  hooks.isEditingText = nullptr;
  hooks.finishText = nullptr;
  hooks.enterEditMode = nullptr;
  hooks.undo = nullptr;
  hooks.runFunction = nullptr;
  hooks.setCursorById = nullptr;
  hooks.actionTypeChanged = nullptr;
}

void ApplicationContext::runFunctionButton(int index) {
  switch (index) {
    case 0: cancelCapture(); break;
    case 1: forwardCapture(); break;
    case 2: send2MeCapture(); break;
    case 3: saveCapture(); break;
    case 4: copyCapture(); break;
    case 5: doneCapture(); break;
    default: break;
  }
}

void ApplicationContext::showToolBars() {
  if (toolGroup_) toolGroup_->showButtons(selection_.normalized());
}

void ApplicationContext::hideToolBars() {
  if (toolGroup_) toolGroup_->hideButtons();
}

void ApplicationContext::closeOptionPopups() {
  // The bar closes the colour and size pop-up; the shape pop-up hides on its own timer.
  if (toolGroup_) toolGroup_->closeOptions();
}

// Ends the capture but keeps the context for the next init. The surface is hidden at once and
// deleted from the event loop, as the call may come from one of its own handlers.
void ApplicationContext::quitApp() {
  QWidget* surface = surface_;
  if (surface) surface->hide();
  releaseToolBars();
  clonedDesktopPixmap_ = QPixmap();
  desktopPixmap_ = QPixmap();
  dimmedDesktopPixmap_ = QPixmap();
  state_.reset();
  if (surface) surface->deleteLater();
  surface_ = nullptr;
  clearCursorTables();
  ActionsModel::instance().clear();
  capturing_ = false;
  shiftPressed_ = false;
  emit onAppClose();
  Logger::instance()->fatal(logLine(metaObject()->className(), "quitApp", "\n=====================\n"));
}

// Emits the signal passed as report with the image's size, after the clipboard is filled and
// before quitApp emits onAppClose.
void ApplicationContext::finishToClipboard(int actionId, void (ApplicationContext::*report)(int, int)) {
  // Nothing selected yet: there is no image to hand over.
  if (!selectionSet_ || selection_.normalized().isEmpty()) return;
  const QPixmap result = resultPixmap();
  copyImageToClipboard(result.toImage());
  ActionReporter::instance()->logActionById(actionId);
  emit(this->*report)(result.width(), result.height());
  quitApp();
}

void ApplicationContext::doneCapture() { finishToClipboard(109041, &ApplicationContext::onDoneClicked); }

void ApplicationContext::copyCapture() { finishToClipboard(109042, &ApplicationContext::onCopyClicked); }

void ApplicationContext::send2MeCapture() { finishToClipboard(109046, &ApplicationContext::onSend2MeClicked); }

// A null result makes saveCapture and forwardCapture return before quitApp, so the capture and its
// selection stay.
QString ApplicationContext::writeSelection(const QString& path) {
  if (!selectionSet_ || selection_.normalized().isEmpty()) return QString();
  return saveImage(surface_, path, desktopPixmap_.toImage(), selection_.normalized());
}

void ApplicationContext::saveCapture() {
  const QString path = writeSelection(QString());
  if (path.isNull()) return;
  emit onSaveClicked(path);
  ActionReporter::instance()->logActionById(109043);
  quitApp();
}

void ApplicationContext::forwardCapture() {
  if (!selectionSet_ || selection_.normalized().isEmpty()) return;
  const QString last = lastScreenshotPath();
  // Writing a file does not create its parent folders, so they are made first. A null path goes to
  // writeSelection as it does from saveCapture.
  if (!last.isNull()) QDir().mkpath(QFileInfo(last).absolutePath());
  const QString path = writeSelection(last);
  if (path.isNull()) return;
  qDebug().noquote() << "Shared to : " + path;
  emit onForwardClicked(path);
  ActionReporter::instance()->logActionById(109047);
  quitApp();
}

void ApplicationContext::cancelCapture() {
  ActionReporter::instance()->logActionById(109045);
  quitApp();
}

// Takes ownership of the new state and deletes the old one. A state that calls this from its own
// method is gone on return and must not touch its members afterwards. The new state is constructed
// by the caller while the old one still exists. Null leaves no state.
void ApplicationContext::setState(ApplicationState* state, bool repaint) {
  const QString name = state ? state->stateName() : QString();
  Logger::instance()->info(logLine(metaObject()->className(), "setState", "- setting state: " + name));
  state_.reset(state);
  if (repaint) repaintSurface();
}

void ApplicationContext::finishTextEditing() {
  if (auto* text = dynamic_cast<TextEditingState*>(state_.get())) text->commitText();
}

// Opens an editor on the text under the point, or an empty one at the point when there is none.
// found tells the caller which it was, and the action still belongs to the model.
WrapContentTextEdit* ApplicationContext::createTextEdit(const QPoint& point, ActText*& found) {
  ActionsModel& model = ActionsModel::instance();
  found = model.findTextAt(point);
  model.dump();
  WrapContentTextEdit* editor;
  if (!found) {
    editor = new WrapContentTextEdit(surface_, kTextSizes[sizeLevel_], color_);
    editor->move(point);
  } else {
    editor = new WrapContentTextEdit(surface_, found->fontSize(), found->color());
    // Later drawing takes on the reopened text's colour and nearest size level, while the editor
    // gets the text's exact font size.
    color_ = found->color();
    sizeLevel_ = sizeLevelForTextSize(found->fontSize());
    editor->setPlainText(found->text());
    editor->moveCursor(QTextCursor::End);
    editor->move(found->boundingRect().topLeft());
  }
  editor->setFocus(Qt::OtherFocusReason);
  Logger::instance()->debug(logLine(metaObject()->className(), "createTextEdit", "Change text options 'live'"));
  return editor;
}

void ApplicationContext::onShiftPressed() {
  // Set before the state is told, so a state that reads the flag in its handler sees the new
  // value.
  shiftPressed_ = true;
  if (state_) state_->onShiftPressed();
}

void ApplicationContext::onShiftReleased() {
  shiftPressed_ = false;
  if (state_) state_->onShiftReleased();
}

void ApplicationContext::init(const QList<QRect>& windows) {
  const char* name = metaObject()->className();
  setState(new SelectAreaModeState(), false);
  sizeLevel_ = 1;
  color_ = Qt::red;
  capturing_ = true;
  shiftPressed_ = false;
  boundingRect_ = boundingRectOfScreens();
  Logger::instance()->debug(logLine(name, "init", "Done get bounding rect"));
  // Grabbed before the surface is shown, or the surface itself would be in the picture. A null
  // grab leaves an empty pixmap.
  std::unique_ptr<QPixmap> grab(grabDesktop(boundingRect_));
  desktopPixmap_ = grab ? *grab : QPixmap();
  dimmedDesktopPixmap_ = QPixmap();
  Logger::instance()->debug(logLine(name, "init", "Done get desktoppixmap"));
  selectionSet_ = false;
  selection_ = QRect(0, 0, 0, 0);
  auto* surface = new SurfaceWidget();
  surface->resize(desktopPixmap_.size());
  surface->move(boundingRect_.topLeft());
  surface_ = surface;
  surface->show();
  Logger::instance()->debug(logLine(name, "init", "Done shown surface"));
  editMode_ = 6;
  createToolBars();
  windowRects_.clear();
  // Moves desktop coordinates into the surface's, whose (0, 0) lies at the bounding rectangle's
  // corner. With that corner at (-1920, 0), a window at (-1900, 50) goes to (20, 50).
  for (const QRect& r : windows) windowRects_ << translateRect(boundingRect_.topLeft(), QPoint(0, 0), r);
  // A separate copy that drawing does not touch; ActionsModel starts its rebuilds from it.
  clonedDesktopPixmap_ = desktopPixmap_.copy();
  Logger::instance()->debug(logLine(name, "init", "Done clone desktop pixmap"));
  fillCursorTables();
  // Has to follow fillCursorTables: quitApp leaves the tables empty, and an id that is not found
  // changes nothing.
  setCursorById(8);
  Logger::instance()->debug(logLine(name, "init", "End"));
}

// Starts the drawing state for the current mode at the given point. A mode outside the list leaves
// the present state in place.
void ApplicationContext::beginDrawing(const QPoint& point) {
  ApplicationState* next = nullptr;
  switch (editMode_) {
    case BlurMode: next = new BlurAreaSelectingState(point); break;
    case ArrowMode: next = new ArrowSelectingState(point); break;
    case EllipseMode: next = new EllipseSelectingState(point); break;
    case RectShapeMode: next = new RectSelectingState(point); break;
    case TextMode: next = new TextEditingState(point); break;
    case DrawMode: next = new HandDrawOnProgressState(point); break;
    case LineMode: next = new LineSelectingState(point); break;
    default: return;
  }
  setState(next, false);
}

// The caller owns the painter. Qt allows painting on a widget only inside its paintEvent, so it
// must be used and destroyed there.
QPainter* ApplicationContext::newSurfacePainter() { return surface_ ? new QPainter(surface_) : nullptr; }

// Hands the working and dimmed pictures to the free function of the same name. The selection goes
// as it was dragged, without normalizing, and the painter ends on return.
void ApplicationContext::paintSelectionView() {
  std::unique_ptr<QPainter> painter(newSurfacePainter());
  if (!painter) return;
  const QRect area = selection_;
  ::paintSelectionView(painter.get(), &desktopPixmap_, &dimmedDesktopPixmap(), &area);
}
