/*
 * Builds the editor's tool bar and its pop-up menus for pens, shapes, and colour and width. They
 * do not touch the picture: a click becomes a signal with a mode, colour, width or cursor, and the
 * receiver acts on it. The bar asks for menus through setHideSubMenus and setShowSubMenus and
 * remembers in openSubMenu_ which one it opened, so that a second click closes it. In the other
 * direction, selectTool, onEnableUndo and onEnableRedo make the buttons show the editor's state.
 * The menus also signal when the mouse enters or leaves, to stop and start a timer kept elsewhere.
 */
#include "screenshot_tool/editor/edit_tools.h"

#include <QMouseEvent>

#include <algorithm>

#include "screenshot_tool/common/ui_texts.h"

namespace shot {

// "capture_icon_text" becomes ":/image/res/capture_icon_text.png". An empty name stays empty, so
// that no path to a nonexistent image is built.
QString shotImage(const QString& name) {
  return name.isEmpty() ? QString() : QStringLiteral(":/image/res/") + name + QStringLiteral(".png");
}

namespace {

CustomPushButton* makeButton(QWidget* parent, const QString& image, bool withDisabled, int w, int h, bool vertical,
                             bool selected, int tooltip, QPoint at) {
  // The other images are found by suffix, so a new icon needs a "_selected" file and, with
  // withDisabled set, a "_dis" file.
  auto* button = new CustomPushButton(parent, shotImage(image), shotImage(image + "_selected"),
                                      withDisabled ? shotImage(image + "_dis") : QString(), w, h, vertical, selected);
  // A negative key means no tooltip. The text is fetched once, in the language current at
  // creation.
  if (tooltip >= 0) button->setToolTip(UiTexts::instance()->text(tooltip));
  button->move(at);
  return button;
}

QLabel* makeLabel(QWidget* parent, const char* name, QSize size, QPoint at) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setFixedSize(size);
  label->move(at);
  return label;
}

}  // namespace

EditTools::EditTools(QWidget* overlay) : QFrame(overlay), overlay_(overlay) {
  // Called before the icons are loaded, as their paths point into the compiled-in resources.
  ensureKitResources();
  setMouseTracking(true);
  setObjectName("TransWg");
  outer_ = makeLabel(this, "EditTools_tmpbg", QSize(36, 180), QPoint(0, 0));
  inner_ = makeLabel(outer_, "EditTools_bg", QSize(34, 178), QPoint(1, 1));
  grip_ = new DragLabel(inner_, shotImage("capture_icon_drag"));
  // A disabled widget lets mouse presses through to its parent, so they reach this frame, whose
  // handlers do the dragging.
  grip_->setEnabled(false);
  grip_->move(0, 0);
  text_ = makeButton(inner_, "capture_icon_text", false, 18, 18, true, false, 16, QPoint(0, 3));
  penGroup_ = makeButton(inner_, "capture_icon_doodle", false, 24, 20, true, false, 15, QPoint(0, 37));
  shapeGroup_ = makeButton(inner_, "capture_icon_rec", false, 18, 18, true, false, 17, QPoint(0, 73));
  color_ = new ColorFrame(inner_, "#ff0000", true, 4);
  color_->setToolTip(UiTexts::instance()->text(18));
  color_->move(-1, 107);
  separator_ = new SepLabel(inner_);
  separator_->move(6, 141);
  undo_ = makeButton(inner_, "capture_icon_undo", true, 21, 21, true, false, 11, QPoint(0, 141));
  // At y 178 the button starts exactly where the 178-pixel inner label ends, so it is clipped away
  // until undoPix makes the bar taller.
  redo_ = makeButton(inner_, "capture_icon_redo", true, 20, 20, true, false, 13, QPoint(0, 178));
  // Small marks beside the pen, shape and colour buttons, the three that open a sub-menu.
  for (QPoint at : {QPoint(28, 60), QPoint(28, 95), QPoint(28, 131)}) {
    auto* mark = makeLabel(inner_, "TransWg", QSize(4, 4), at);
    mark->setPixmap(QPixmap(shotImage("capture_icon_submenu")));
  }
  // There is nothing to undo at first; onEnableUndo turns the button and its tooltip on.
  undo_->setEnableMode(false);
  undo_->setToolTip(QString());
  connect(text_, &QPushButton::clicked, this, &EditTools::drawAText);
  connect(penGroup_, &QPushButton::clicked, this, &EditTools::penTools);
  connect(shapeGroup_, &QPushButton::clicked, this, &EditTools::drawAPolygon);
  connect(color_, &ColorFrame::clicked, this, &EditTools::colorSize);
  connect(undo_, &QPushButton::clicked, this, &EditTools::undoPix);
  connect(redo_, &QPushButton::clicked, this, &EditTools::redoPix);
  setFixedSize(36, 180);
}

// Sizes the two background labels, the inner one 2 less for the 1-pixel border: 216 gives 214
// inside. The frame itself is left to the caller, and barHeight_ is kept for showAt and for
// dragging.
void EditTools::resizeBar(int height) {
  barHeight_ = height;
  inner_->setFixedSize(34, height - 2);
  outer_->setFixedSize(36, height);
}

void EditTools::undoPix() {
  // The taller bar uncovers the redo button, and collapseRedo takes it back to 180.
  resizeBar(216);
  setFixedSize(36, 218);
  show();
  emit setHideSubMenus();
  emit setShowSubMenus(UndoRedo);
  emit mode(Undo);
}

void EditTools::redoPix() { emit mode(Redo); }

void EditTools::penTools() {
  // Read before the signal, because a directly connected slot runs inside the emit and may change
  // openSubMenu_.
  const Modes wasOpen = openSubMenu_;
  emit setHideSubMenus();
  if (wasOpen == PenGroup) return;  // a second click closes the sub-menu
  emit setShowSubMenus(PenGroup);
  // Opening the group also selects its last used tool: after Highlighter was chosen, a click here
  // emits Highlighter again.
  emit mode(lastPenMode_);
  openSubMenu_ = PenGroup;
  emit cursor(QCursor(Qt::CrossCursor));
}

void EditTools::drawAPolygon() {
  // Tested before anything is emitted, so no copy of the old value is needed here.
  if (openSubMenu_ == ShapeGroup) {
    emit setHideSubMenus();
    return;
  }
  emit mode(lastShapeMode_);
  emit setHideSubMenus();
  emit setShowSubMenus(ShapeGroup);
  // Set after the hide signal, so that whatever its slots do to openSubMenu_ cannot undo it.
  openSubMenu_ = ShapeGroup;
  emit cursor(QCursor(Qt::CrossCursor));
}

void EditTools::drawAText() {
  emit mode(Text);
  emit cursor(QCursor(Qt::CrossCursor));
  emit setHideSubMenus();
}

void EditTools::colorSize() {
  const Modes wasOpen = openSubMenu_;
  emit setHideSubMenus();
  if (wasOpen == ColorSize) return;
  emit setShowSubMenus(ColorSize);
  openSubMenu_ = ColorSize;
}

void EditTools::onEnableUndo(bool b) {
  undo_->setEnableMode(b);
  // A disabled button has its tooltip removed as well as its icon changed.
  undo_->setToolTip(b ? UiTexts::instance()->text(11) : QString());
}

void EditTools::onEnableRedo(bool b) {
  redo_->setEnableMode(b);
  redo_->setToolTip(b ? UiTexts::instance()->text(13) : QString());
}

// Shows the mode now in force. For Ellipse, the shape button takes the circle icon at 18 by 18 and
// lastShapeMode_ becomes Ellipse, so the next click on the group starts there. Modes without a
// row, such as Text or None, leave both group icons and both remembered tools alone and change
// only the highlighting.
void EditTools::selectTool(Modes m) {
  struct Icon {
    Modes mode;
    const char* image;
    int w, h;
  };
  static const Icon icons[] = {{Pen, "capture_icon_doodle", 24, 20},    {Highlighter, "capture_icon_paint", 20, 21},
                               {Pixelate, "capture_icon_censored", 18, 18}, {Rectangle, "capture_icon_rec", 18, 18},
                               {Ellipse, "capture_icon_circle", 18, 18},  {Line, "capture_icon_line", 18, 18},
                               {Arrow, "capture_icon_arrow", 17, 18}};
  for (const Icon& icon : icons) {
    if (icon.mode != m) continue;
    const QString name = icon.image;
    if (isPenGroupMode(m)) {
      penGroup_->onChangeIcon(shotImage(name), shotImage(name + "_selected"), QString(), icon.w, icon.h);
      penGroup_->move(0, 37);
      lastPenMode_ = m;
    } else {
      shapeGroup_->onChangeIcon(shotImage(name), shotImage(name + "_selected"), QString(), icon.w, icon.h);
      lastShapeMode_ = m;
    }
  }
  // Highlighting is set on all three buttons for each mode, so the previous tool's button is
  // switched off without being tracked.
  shapeGroup_->onConHoverImage(isShapeMode(m));
  penGroup_->onConHoverImage(isPenGroupMode(m));
  text_->onConHoverImage(m == Text);
}

// Reverses the growth made by undoPix, which puts the redo button out of sight again.
void EditTools::collapseRedo() {
  resizeBar(180);
  setFixedSize(36, 180);
  show();
  redo_->setEnableMode(false);
  redo_->setToolTip(QString());
}

void EditTools::showAt(int x, int y) {
  // Only the left and top edges are enforced: (-20, 50) becomes (0, 50). Staying inside on the
  // right and at the bottom is up to the caller.
  setGeometry(std::max(x, 0), std::max(y, 0), 36, barHeight_);
  show();
}

void EditTools::mousePressEvent(QMouseEvent* event) {
  emit inEditMenu(true);
  // A press on the bar selects no tool, so it is not taken as the start of a stroke.
  emit mode(None);
  // Where the bar was gripped; the move handler subtracts it so the bar does not jump to the
  // cursor.
  pressOffset_ = event->pos();
  dragging_ = true;
  QFrame::mousePressEvent(event);
}

void EditTools::mouseMoveEvent(QMouseEvent* event) {
  // Only a press in the top 12 pixels, where the grip is, drags the bar.
  if (dragging_ && pressOffset_.y() < 12) {
    const QPoint overlayPos = overlay_ ? overlay_->pos() : QPoint();
    // Converts to overlay coordinates: with the cursor at (500, 300) on the screen, the overlay at
    // (100, 0) and a grip offset of (10, 5), the bar goes to (390, 295).
    const QPoint p = mapToGlobal(event->pos()) - overlayPos - pressOffset_;
    setGeometry(std::max(p.x(), 0), std::max(p.y(), 0), 36, barHeight_);
    show();
    emit setPos(p.x(), p.y());
  }
  QFrame::mouseMoveEvent(event);
}

void EditTools::mouseReleaseEvent(QMouseEvent* event) {
  emit inEditMenu(false);
  dragging_ = false;
  setCursor(Qt::ArrowCursor);
  QFrame::mouseReleaseEvent(event);
}

void EditTools::enterEvent(QEvent* event) {
  setCursor(Qt::ArrowCursor);
  QFrame::enterEvent(event);
}

// created must hold at least one point per entry; it is read here and not kept. Buttons are
// appended in entry order, and the lookups below rely on both lists sharing an index. The first
// entry starts out selected.
ToolSubMenu::ToolSubMenu(QWidget* parent, const char* name, int width, const QVector<Entry>& entries,
                         const QPoint* created)
    : QWidget(parent), entries_(entries), width_(width) {
  ensureKitResources();
  auto* outer = makeLabel(this, (QByteArray(name) + "_tmpbg").constData(), QSize(width, 36), QPoint(0, 0));
  auto* inner = makeLabel(outer, (QByteArray(name) + "_bg").constData(), QSize(width - 2, 34), QPoint(1, 1));
  for (int i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    buttons_.append(makeButton(inner, e.image, false, e.w, e.h, false, i == 0, e.tooltip, created[i]));
  }
}

CustomPushButton* ToolSubMenu::button(Modes m) const {
  for (int i = 0; i < entries_.size(); ++i) {
    if (entries_[i].mode == m) return buttons_[i];
  }
  // Null for a mode this menu does not have. The derived constructors connect the result directly,
  // so the modes they ask for must be in their own entry lists.
  return nullptr;
}

void ToolSubMenu::choose(Modes m) {
  emit mode(m);
  emit cursor(QCursor(Qt::CrossCursor));
  close();
}

void ToolSubMenu::markCurrent(Modes m) {
  // A mode from another menu leaves the current mark in place; without this test the loop would
  // clear them all.
  if (!button(m)) return;
  for (int i = 0; i < entries_.size(); ++i) buttons_[i]->setDefaultIcon(entries_[i].mode == m);
}

void ToolSubMenu::arrange(bool forward) {
  // Each entry carries a position for both directions. In the pen menu, Pen sits at x -1 forward
  // and 69 reversed, so the tools run from the other end.
  for (int i = 0; i < entries_.size(); ++i) buttons_[i]->move(forward ? entries_[i].forward : entries_[i].reversed);
}

void ToolSubMenu::showAt(int x, int y) {
  setGeometry(std::max(x, 0), std::max(y, 0), width_, 36);
  show();
  // Puts the menu above its sibling widgets, which could otherwise cover it.
  raise();
}

void ToolSubMenu::enterEvent(QEvent* event) {
  setCursor(Qt::ArrowCursor);
  // The timer is stopped while the mouse is inside and started again by leaveEvent.
  emit stopSubMenuTimer();
  QWidget::enterEvent(event);
}

void ToolSubMenu::leaveEvent(QEvent* event) {
  emit startSubMenuTimer();
  QWidget::leaveEvent(event);
}

namespace {

// Positions the buttons get at construction, in entry order; they hold until arrange is called.
const QPoint kPenCreated[] = {{0, 0}, {40, 0}, {76, 0}};
const QPoint kPolygonCreated[] = {{-1, -1}, {33, -1}, {67, -1}, {100, -1}};

}  // namespace

// An entry lists mode, icon, icon width and height, tooltip key, then the forward and reversed
// positions. Key 19, for example, is "Pen tools (Alt+M)".
PenMenu::PenMenu(QWidget* parent)
    : ToolSubMenu(parent, "PenMenu", 110,
                  {{Pen, "capture_icon_doodle", 24, 20, 19, {-1, -1}, {69, -1}},
                   {Highlighter, "capture_icon_paint", 20, 21, 20, {39, -1}, {31, -1}},
                   {Pixelate, "capture_icon_censored", 18, 18, 21, {75, -1}, {-1, -1}}},
                  kPenCreated) {
  connect(button(Pen), &QPushButton::clicked, this, &PenMenu::pen);
  connect(button(Highlighter), &QPushButton::clicked, this, &PenMenu::highlighter);
  connect(button(Pixelate), &QPushButton::clicked, this, &PenMenu::pixalate);
}

PolygonMenu::PolygonMenu(QWidget* parent)
    : ToolSubMenu(parent, "PolygonMenu", 135,
                  {{Rectangle, "capture_icon_rec", 18, 18, 24, {-1, -1}, {100, -1}},
                   {Ellipse, "capture_icon_circle", 18, 18, 25, {33, -1}, {66, -1}},
                   {Arrow, "capture_icon_arrow", 17, 18, 26, {67, -1}, {33, -1}},
                   {Line, "capture_icon_line", 18, 18, 27, {100, -1}, {-1, -1}}},
                  kPolygonCreated) {
  connect(button(Rectangle), &QPushButton::clicked, this, &PolygonMenu::rectangle);
  connect(button(Ellipse), &QPushButton::clicked, this, &PolygonMenu::circle);
  connect(button(Arrow), &QPushButton::clicked, this, &PolygonMenu::arrow);
  connect(button(Line), &QPushButton::clicked, this, &PolygonMenu::line);
}

// The order is the slot order: five colours a row over three rows. The menu's constructor reads
// indexes 0 to 14, so the list must not get shorter.
const QVector<QString>& ColorSizeMenu::palette() {
  static const QVector<QString> colours = {"#ff0000", "#ff8cd2", "#b30387", "#995de3", "#0f0084",
                                           "#0000ff", "#037f7f", "#03d666", "#0c5900", "#f6ff00",
                                           "#ff7e00", "#630d00", "#ffffff", "#7a7a7a", "#000000"};
  return colours;
}

ColorSizeMenu::ColorSizeMenu(QWidget* parent) : QWidget(parent) {
  ensureKitResources();
  setObjectName("TransWg");
  setFixedSize(138, 139);
  auto* outer = makeLabel(this, "ColorSizeMenu_bg", QSize(138, 139), QPoint(0, 0));
  auto* inner = makeLabel(outer, "ColorSizeMenu_colorBackground", QSize(136, 137), QPoint(1, 1));
  for (int i = 0; i < 15; ++i) {
    const int row = i / 5, column = i % 5;
    auto* swatch = new ColorFrame(inner, palette()[i], false, 4);
    swatch->setToolTip(palette()[i]);
    // Swatches lie 26 pixels apart: i = 7 is row 1, column 2, at (55, 29). The first column is
    // shifted by one pixel below the first row.
    swatch->move(column == 0 ? (row == 0 ? 3 : 4) : 3 + 26 * column, 3 + 26 * row);
    // Slots count from 1. The lambda captures this copy by value, so each swatch keeps its own
    // number.
    const int slot = i + 1;
    connect(swatch, &ColorFrame::clicked, this, [this, slot] { chooseSlot(slot); });
    swatches_.append(swatch);
  }
  auto* label = new QLabel(QString::fromUtf8("Kích thước nét"), inner);
  label->setObjectName("ColorSizeMenu_lblWidth");
  label->move(7, 89);
  slider_ = new QSlider(Qt::Horizontal, inner);
  slider_->setObjectName("ColorSizeMenu_WidthSlider");
  slider_->move(7, 113);
  slider_->setFixedWidth(122);
  slider_->setRange(1, 3);
  slider_->setValue(1);
  slider_->setSingleStep(1);
  slider_->setPageStep(1);
  // Using the slider leaves the keyboard focus where it was.
  slider_->setFocusPolicy(Qt::NoFocus);
  // Connected last, so setting the range and the first value above does not emit a width.
  connect(slider_, &QSlider::valueChanged, this, &ColorSizeMenu::onSliderValueChanged);
}

void ColorSizeMenu::chooseSlot(int slot) {
  // An unknown slot changes nothing and leaves the menu open. Slot 8 reads index 7, "#03d666".
  if (slot < 1 || slot > palette().size()) return;
  emit setColor(QColor(palette()[slot - 1]));
  close();
}

void ColorSizeMenu::onSliderValueChanged(int v) {
  // Slider positions 1, 2 and 3 stand for widths 4, 6 and 10. Position 2 takes text 9, "Medium",
  // and emits 6.
  static const int widths[] = {4, 6, 10};
  if (v >= 1 && v <= 3) {
    slider_->setToolTip(UiTexts::instance()->text(7 + v));
    emit setWidth(widths[v - 1]);
  } else {
    emit setWidth(v);
  }
}

// The way back from a width to a slider position. The tooltip is set explicitly because setValue
// emits nothing when the position does not change: on a new menu, width 4 leaves the slider at 1,
// and "Thin" would never appear.
void ColorSizeMenu::setSliderValue(int width) {
  switch (width) {
    case 4:
      slider_->setToolTip(UiTexts::instance()->text(8));
      slider_->setValue(1);
      break;
    case 6:
      slider_->setToolTip(UiTexts::instance()->text(9));
      slider_->setValue(2);
      break;
    case 10:
      slider_->setToolTip(UiTexts::instance()->text(10));
      slider_->setValue(3);
      break;
    default: {
      // Any other width puts the slider in the middle. If that moves it, onSliderValueChanged sets
      // the "Medium" tooltip, so the earlier one is saved and put back.
      const QString tooltip = slider_->toolTip();
      slider_->setValue(2);
      slider_->setToolTip(tooltip);
      break;
    }
  }
}

void ColorSizeMenu::showAt(int x, int y) {
  setGeometry(std::max(x, 0), std::max(y, 0), 138, 94);
  show();
  raise();
}

void ColorSizeMenu::enterEvent(QEvent* event) {
  setCursor(Qt::ArrowCursor);
  // Works with leaveEvent as in the tool menus, so the timer does not run while a colour or width
  // is being picked.
  emit stopSubMenuTimer();
  QWidget::enterEvent(event);
}

void ColorSizeMenu::leaveEvent(QEvent* event) {
  emit startSubMenuTimer();
  QWidget::leaveEvent(event);
}

}  // namespace shot
