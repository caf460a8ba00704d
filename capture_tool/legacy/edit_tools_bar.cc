/*
 * Builds a column of six slots and keeps it, the function-button row and the shared capture
 * context in step. A click on the text, draw or blur button sets the context's action type
 * directly, while colour, pen level and shape choices leave the bar as signals that the group
 * turns into context calls. Choices made in the two pickers are also written to DrawingOptions,
 * from which the next bar starts. To show the buttons, the group places the row, then the bar, and
 * moves the bar if the two overlap. The context reaches back into the group through two hooks that
 * the group's destructor clears.
 */
#include "capture_tool/legacy/edit_tools_bar.h"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

#include "capture_tool/common/action_reporter.h"
#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/json_helper.h"
#include "capture_tool/common/language_manager.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/legacy/legacy_context.h"

namespace {
const QColor kBarBg(0x22, 0x22, 0x22);
const QColor kActiveBg(0, 0, 0);

// One row per slot, in the order of EditToolsBar::Slot, since the slot number is the index. The
// pickers have no icon here because they are given their own lists, and the action type is read
// just for the text, draw and blur slots.
struct ToolSlot {
  const char* icon;
  const char* tooltipKey;
  int actionType;
};
const ToolSlot kSlots[EditToolsBar::SlotCount] = {
    {":/icons/light-text-icon.svg", "TEXT", LegacyActionType::Text},
    {":/icons/light-draw-icon.svg", "DRAW", LegacyActionType::Drawing},
    {nullptr, "KEY_EDIT_TOOL_SHAPE", LegacyActionType::None},
    {":/icons/light-blur-icon.svg", "BLUR", LegacyActionType::Blur},
    {nullptr, "KEY_EDIT_TOOL_OPTIONS", LegacyActionType::None},
    {":/icons/light-undo-icon.svg", "UNDO", LegacyActionType::None},
};
const QList<QString> kShapeIcons = {":/icons/light-rectangle-icon.svg", ":/icons/light-arrow-icon.svg",
                                    ":/icons/light-oval-icon.svg", ":/icons/light-line-icon.svg"};
// Indexed like kShapeIcons and ShapeCommand, so all three must keep one order: index 1 is the
// arrow in each.
const int kShapeActionTypes[4] = {LegacyActionType::Rectangle, LegacyActionType::Arrow, LegacyActionType::Ellipse,
                                  LegacyActionType::Line};
constexpr int kColorChosenAction = 1090561;
constexpr int kLevelChosenAction = 1090564;
constexpr int kCursorOverButtons = 1;

// True for the slots whose widget buildTools makes a ConcreteSelectableWidget; the cast in
// toolButton relies on the two agreeing.
bool isToolSlot(int slot) {
  return slot == EditToolsBar::TextSlot || slot == EditToolsBar::DrawSlot || slot == EditToolsBar::BlurSlot;
}
}  // namespace

// --- EditToolsBar

EditToolsBar::EditToolsBar(QWidget* parent)
    : YWidget(parent), context_(LegacyContext::instance()), parent_(parent) {
  initLegacyToolbarResources();
  layout_ = new QVBoxLayout(this);
  layout_->setSpacing(0);
  layout_->setContentsMargins(0, 0, 0, 0);
  buildTools();
  resizeScaled(45, 45 * SlotCount);
}

// The guarded pointers skip a slot widget that is already gone.
EditToolsBar::~EditToolsBar() {
  for (auto& w : slots_)
    if (w) w->deleteLater();
}

// Null for the picker and undo slots, and for numbers outside the enum, which therefore never
// index the array.
ConcreteSelectableWidget* EditToolsBar::toolButton(int slot) const {
  return isToolSlot(slot) ? static_cast<ConcreteSelectableWidget*>(slots_[slot].data()) : nullptr;
}

void EditToolsBar::buildTools() {
  for (int s = 0; s < SlotCount; ++s) {
    const QString tooltip = LanguageManager::getText(kSlots[s].tooltipKey);
    QWidget* widget = nullptr;
    if (isToolSlot(s)) {
      auto* button = new ConcreteSelectableWidget(kSlots[s].icon, this, QSize(45, 45), QSize(45, 45), kBarBg,
                                                  kActiveBg, "#ffffff", "#0068ff", QString());
      connect(button, &ClickableWidget::mouseClicked, this, [this, s] { onTool(s); });
      widget = button;
    } else if (s == ShapeSlot) {
      createShapeCombo(tooltip);
      widget = shapes_;
    } else if (s == OptionsSlot) {
      createOptionsCombo(tooltip);
      widget = options_;
    } else {
      undo_ = new YButton(kSlots[s].icon, this, QSize(45, 45), QSize(45, 45), kBarBg, kActiveBg, "#ffffff",
                          "#0068ff");
      connect(undo_, &ClickableWidget::mouseMoved, this, &EditToolsBar::mouseMoveOnButtonEvent);
      connect(undo_, &ClickableWidget::mouseClicked, this, [this] {
        if (context_->hooks().undo) context_->hooks().undo();
      });
      widget = undo_;
    }
    slots_[s] = widget;
    layout_->addWidget(widget, 0);
    widget->show();
    widget->setToolTip(tooltip);
  }
}

void EditToolsBar::createShapeCombo(const QString& tooltip) {
  DrawingOptions* settings = DrawingOptions::instance();
  shapes_ = new ComboButtons(kShapeIcons, 45, 45, std::clamp(settings->shape(), 0, 3), parent_);
  shapes_->setBounds(context_->screenSize());
  connect(shapes_, &ComboButtons::mouseMoved, this, &EditToolsBar::mouseMoveOnButtonEvent);
  // Shared by both picker signals, so either one announces the shape, clears the tool buttons and
  // stores the index for the next bar.
  auto chosen = [this](int index) {
    onShapeChosen(index);
    DrawingOptions::instance()->setShape(index);
  };
  connect(shapes_, &ComboButtons::buttonSelected, this, chosen);
  connect(shapes_, &ComboButtons::currentToolSelected, this, chosen);
  shapes_->setToolTipText(tooltip);
}

void EditToolsBar::createOptionsCombo(const QString& tooltip) {
  DrawingOptions* settings = DrawingOptions::instance();
  const QList<QColor> palette = legacyPalette();
  // A stored index outside the palette falls back to the nearest end. The palette must hold at
  // least one colour, or there is no valid index.
  const int colorIndex = std::clamp(settings->colorIndex(), 0, int(palette.size()) - 1);
  options_ = new OptionsComboBox(legacyPaletteIcons(), palette, 45, 24, colorIndex, 3,
                                 std::clamp(settings->sizeLevel(), 0, 2), context_->screenSize().width(), parent_);
  options_->setToolTipText(tooltip);
  // Set directly because the group connects to the bar's signals only after the bar is
  // constructed; without this the context would not follow the stored colour until the user picked
  // one.
  context_->setColor(palette[colorIndex]);
  context_->setPenLevel(settings->sizeLevel());
  connect(options_, &OptionsComboBox::colorSelected, this, [this, palette](QColor c) {
    ActionReporter::instance()->logActionById(kColorChosenAction);
    emit colorOptionSelected(c);
    // indexOf gives -1 for a colour outside the palette: it is still announced above, but the
    // stored index stays as it was.
    const int i = int(palette.indexOf(c));
    if (i >= 0) DrawingOptions::instance()->setColorIndex(i);
  });
  connect(options_, &OptionsComboBox::levelSelected, this, [this](int l) {
    ActionReporter::instance()->logActionById(kLevelChosenAction);
    emit sizeOptionSelected(l);
    DrawingOptions::instance()->setSizeLevel(l);
  });
  connect(options_, &OptionsComboBox::mouseMoved, this, &EditToolsBar::mouseMoveOnButtonEvent);
}

void EditToolsBar::onTool(int slot) {
  // Read before the action type changes, so the answer describes the moment of the click. An unset
  // hook counts as not editing.
  const bool wasEditingText = context_->hooks().isEditingText && context_->hooks().isEditingText();
  context_->setActionType(kSlots[slot].actionType);
  unselectOthers(slot);
  if (wasEditingText) {
    if (context_->hooks().finishText) context_->hooks().finishText();
    if (context_->hooks().enterEditMode) context_->hooks().enterEditMode();
  }
}

// Tries the tool buttons first; otherwise the type's position among the shapes becomes the picker
// index, so Arrow gives 1. The lookup counts on each type from 1 to 7 belonging to a tool button
// or a shape: an absent one would give 4, past the last shape.
void EditToolsBar::select(int actionType) {
  if (actionType < 1 || actionType > 7) return;
  for (int s : {TextSlot, DrawSlot, BlurSlot}) {
    if (kSlots[s].actionType == actionType) {
      toolButton(s)->select();
      unselectOthers(s);
      return;
    }
  }
  const int index = int(std::find(std::begin(kShapeActionTypes), std::end(kShapeActionTypes), actionType) -
                        std::begin(kShapeActionTypes));
  Logger::instance()->fatal(logLine(classTypeName(this), "select", "Init toolbar with state: " + QString::number(index)));
  shapes_->selectIndex(index);
  unselectOthers(ShapeSlot);
}

void EditToolsBar::unselectOthers(int slot) {
  for (int s = 0; s < SlotCount; ++s) {
    if (s == slot) continue;
    if (isToolSlot(s))
      toolButton(s)->unselect();
    else if (s == ShapeSlot)
      shapes_->deselect();
    else if (s == OptionsSlot)
      options_->collapse();
  }
}

void EditToolsBar::hideAll() {
  hide();
  for (int s = 0; s < SlotCount; ++s) {
    if (s == ShapeSlot)
      shapes_->hideAll();
    else if (s == OptionsSlot)
      options_->hideAll();
    slots_[s]->hide();
  }
}

void EditToolsBar::showAll() {
  show();
  for (int s = 0; s < SlotCount; ++s) {
    slots_[s]->show();
    if (s == ShapeSlot)
      shapes_->showMain();
    else if (s == OptionsSlot)
      options_->showMain();
  }
}

void EditToolsBar::closeOptions() { options_->collapse(); }

// The pickers are positioned separately from the bar, offset by slot number times the scaled slot
// height. With a step of 45 and y = 100, the shape picker gets y = 190 and the options picker y =
// 280.
void EditToolsBar::moveTo(int x, int y) {
  const int step = scaled(45);
  shapes_->move(x, y + ShapeSlot * step);
  options_->move(x, y + OptionsSlot * step);
  move(x, y);
}

// Prefers the right side of the selection, bottom-aligned. Without room there, a selection
// narrower than five bar widths gets the bar on its left, and a wider one gets it inside its right
// edge; both then sit 49 higher. For a 45 x 270 bar and a selection at (100, 100) sized 200 x 300,
// right is 299 and bottom 399, so the bar goes to (303, 129); with bounds only 340 wide it goes to
// (51, 80). Just the top is clamped vertically, and the bounds' height is not used.
QRect EditToolsBar::placeBeside(const QRect& selection, const QSize& bounds) {
  const int w = width(), h = height();
  int x, y;
  if (selection.width() < 5 * w) {
    y = std::max(0, selection.bottom() - h);
    x = selection.right() + 4;
    if (x + w > bounds.width()) {
      x = selection.left() - 4 - w;
      y = std::max(0, selection.bottom() - h - 49);
    }
  } else {
    y = selection.bottom() - h;
    x = selection.right() + 4;
    if (x + w > bounds.width()) {
      x = selection.right() - w;
      y -= 49;
    }
    y = std::max(0, y);
  }
  moveTo(x, y);
  return QRect(x, y, w, h);
}

void EditToolsBar::onShapeChosen(int index) {
  emit shapeSelected(ShapeCommand(index));
  for (int s : {TextSlot, DrawSlot, BlurSlot}) toolButton(s)->unselect();
}

void EditToolsBar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kBarBg);
}

// --- ButtonsGroup

ButtonsGroup::ButtonsGroup(QWidget* parent, int boundsWidth, int boundsHeight)
    : QObject(nullptr), bounds_(boundsWidth, boundsHeight), context_(LegacyContext::instance()) {
  QList<FunctionButtonsGroup::FunctionButtonType> kinds;
  // Numbers outside 0 to 5 are dropped before the cast to the enum; the rest keep their order, so
  // 0, 7, 3 gives 0, 3.
  for (int k : context_->enabledFunctions())
    if (k >= 0 && k <= 5) kinds << FunctionButtonsGroup::FunctionButtonType(k);
  row_ = new HorizontalFunctionButtonsGroup(kinds, parent);
  auto overButtons = [this] {
    if (context_->hooks().setCursorById) context_->hooks().setCursorById(kCursorOverButtons);
  };
  connect(row_, &HorizontalFunctionButtonsGroup::mouseMovedOnButtonEvent, this, overButtons);
  connect(row_, &HorizontalFunctionButtonsGroup::clickedEvent, this,
          [this](FunctionButtonsGroup::FunctionButtonType type) {
            // Text editing ends before the function runs, so the function does not start with a
            // text box still open.
            context_->finishTextIfEditing();
            if (context_->hooks().runFunction) context_->hooks().runFunction(int(type));
          });
  bar_ = new EditToolsBar(parent);
  // Done before the connections below, so a signal raised by this initial selection cannot set the
  // context's action type again.
  bar_->select(context_->actionType());
  connect(bar_, &EditToolsBar::mouseMoveOnButtonEvent, this, overButtons);
  connect(bar_, &EditToolsBar::colorOptionSelected, this, [this](QColor c) { context_->setColor(c); });
  connect(bar_, &EditToolsBar::sizeOptionSelected, this, [this](int l) { context_->setPenLevel(l); });
  connect(bar_, &EditToolsBar::shapeSelected, this, [this](ShapeCommand command) {
    // The range test keeps the command a valid index into the four action types.
    if (command >= ShapeRectangle && command <= ShapeLine) context_->setActionType(kShapeActionTypes[command]);
  });
  // Both hooks capture this group, so they must not outlive it. The context holds one of each, so
  // a second group would take over the first one's hooks, and destroying either would clear them.
  context_->hooks().functionRowVisible = [this] { return isFunctionGroupVisible(); };
  context_->hooks().selectTool = [this](int type) { select(type); };
}

ButtonsGroup::~ButtonsGroup() {
  context_->hooks().functionRowVisible = nullptr;
  context_->hooks().selectTool = nullptr;
  if (row_) row_->deleteLater();
  if (bar_) bar_->deleteLater();
}

void ButtonsGroup::showButtons(const QRect& selection) {
  Logger::instance()->debug(logLine(classTypeName(this), "showButtons", QString()));
  row_->show();
  bar_->showAll();
  const QRect r = row_->placeBeside(selection, bounds_);
  const QRect b = bar_->placeBeside(selection, bounds_);
  // QRect's right and bottom are the last pixels inside, so rectangles that merely touch (right
  // 99, left 100) count as apart.
  const bool apart = r.right() < b.left() || r.left() > b.right() || r.bottom() < b.top() || r.top() > b.bottom();
  if (!apart) {
    // The bar keeps its x and goes 4 pixels above the row, or below it when that would leave the
    // top. With a bar 270 high, a row at top 400 gives y = 126; a row from 200 to 244 gives -74,
    // so y becomes 248.
    int y = r.top() - 4 - bar_->height();
    if (y < 0) y = r.bottom() + 4;
    bar_->moveTo(b.left(), y);
  }
}

void ButtonsGroup::hideButtons() {
  row_->hide();
  bar_->hideAll();
}

void ButtonsGroup::closeOptions() { bar_->closeOptions(); }

// The row may already have been destroyed when the hook asks; that counts as not visible.
bool ButtonsGroup::isFunctionGroupVisible() const { return row_ && row_->isVisible(); }

void ButtonsGroup::select(int actionType) { bar_->select(actionType); }
