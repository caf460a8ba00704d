#include "capture_tool/legacy/pickers.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "capture_tool/common/capture_image.h"
#include "capture_tool/common/json_helper.h"
#include "capture_tool/common/language_manager.h"
#include "capture_tool/common/logger.h"
#include "capture_tool/common/tool_utils.h"

static void initLegacyQrc() { Q_INIT_RESOURCE(legacy_icons); }
void initLegacyToolbarResources() {
  initCaptureWidgetResources();
  initLegacyQrc();
}

namespace {
const QColor kMainNormal(0x22, 0x22, 0x22);
const QColor kMainActive(0, 0, 0);
const QColor kIconNormal(0xff, 0xff, 0xff);
const QColor kIconActive(0x00, 0x68, 0xff);
const QColor kPopupBg(0xff, 0xff, 0xff);
const QColor kPopupActive(0xf1, 0xf3, 0xf4);
const QColor kColorHover(0xea, 0xef, 0xf7);
constexpr int kShapePopupMs = 5000;
}  // namespace

QList<QColor> legacyPalette() { return {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255), QColor(0, 0, 0)}; }

QList<QString> legacyPaletteIcons() {
  return {":/icons/color-opt-red.png", ":/icons/color-opt-green.png", ":/icons/color-opt-blue.png",
          ":/icons/color-opt-black.png"};
}

int popupX(int pickerX, int mainWidth, int popupWidth, int bound, bool leftAtBound) {
  const int x = pickerX + 4 + mainWidth;
  const bool crosses = leftAtBound ? x + popupWidth >= bound : x + popupWidth > bound;
  return crosses ? pickerX - popupWidth - 4 : x;
}

// --- SelectedComboButton

SelectedComboButton::SelectedComboButton(const QString& iconName, int side, int iconSide, QWidget* parent)
    : SelectableWidget(parent), iconSize_(scaledSize(iconSide, iconSide)), size_(side, side) {
  resizeScaled(side, side);
  setIcon(iconName);
}

void SelectedComboButton::setIcon(const QString& iconName) {
  iconName_ = iconName;
  icon_ = IconCache::instance()->icon(iconName, iconSize_, QString("#ffffff"), QString("#0068ff"), QString());
  update();
}

void SelectedComboButton::paintEvent(QPaintEvent*) {
  paintSelectable(icon_.pixmap(iconSize_, QIcon::Normal), icon_.pixmap(iconSize_, QIcon::Active),
                  QBrush(kMainNormal, Qt::SolidPattern), QBrush(kMainActive, Qt::SolidPattern), QPixmap());
  const bool active = hovered() || state_ == Pressed || state_ == Selected;
  QPainter painter(this);
  drawCornerTriangle(&painter, width(), height(), active ? kIconActive : kIconNormal);
}

// --- ExpandingButtonsGroup

ExpandingButtonsGroup::ExpandingButtonsGroup(const QList<QString>& icons, const QSize& buttonSize,
                                             const QSize& iconSize, QWidget* parent)
    : YWidget(parent), icons_(icons), iconSize_(scaledSize(iconSize.width(), iconSize.height())),
      buttonSize_(buttonSize) {
  addDropShadow(this);
  layout_ = new QHBoxLayout(this);
  layout_->setSpacing(0);
  layout_->setContentsMargins(0, 0, 0, 0);
  for (int i = 0; i < icons_.size(); ++i) {
    auto* button = new YButton(icons_[i], this, buttonSize_, iconSize_, kPopupBg, kPopupActive, "#000000", "#0068ff");
    connect(button, &ClickableWidget::mouseClicked, this, [this, i] { emit selected(i); });
    connect(button, &ClickableWidget::mouseMoved, this, &ExpandingButtonsGroup::mouseMoved);
    layout_->addWidget(button);
    buttons_ << button;
  }
  resizeScaled(buttonSize_.width() * int(icons_.size()), buttonSize_.height());
  timer_ = new QTimer();
  timer_->setSingleShot(true);
  connect(timer_, &QTimer::timeout, this, &QWidget::hide);
}

ExpandingButtonsGroup::~ExpandingButtonsGroup() {
  timer_->stop();
  timer_->deleteLater();
}

void ExpandingButtonsGroup::showFor(int ms) {
  timer_->stop();
  show();
  raise();
  timer_->start(ms);
}

void ExpandingButtonsGroup::hideWidget() {
  timer_->stop();
  hide();
}

// --- ComboButtons

ComboButtons::ComboButtons(const QList<QString>& icons, int buttonSide, int iconSide, int index, QWidget* parent)
    : QWidget(parent), icons_(icons), index_(index) {
  main_ = new SelectedComboButton(icons_.value(index), buttonSide, iconSide, parent);
  main_->show();
  popup_ = new ExpandingButtonsGroup(icons_, QSize(buttonSide, buttonSide), QSize(iconSide, iconSide), parent);
  popup_->hide();
  connect(main_, &ClickableWidget::mouseClicked, this, [this] {
    if (popup_->isVisible())
      popup_->hideWidget();
    else
      popup_->showFor(kShapePopupMs);
    emit currentToolSelected(index_);
  });
  connect(popup_, &ExpandingButtonsGroup::selected, this, [this](int i) {
    main_->setIcon(icons_.value(i));
    popup_->hideWidget();
    index_ = i;
    emit buttonSelected(i);
  });
  connect(main_, &ClickableWidget::mouseMoved, this, &ComboButtons::mouseMoved);
  connect(popup_, &ExpandingButtonsGroup::mouseMoved, this, &ComboButtons::mouseMoved);
}

ComboButtons::~ComboButtons() {
  if (main_) main_->deleteLater();
  if (popup_) popup_->deleteLater();
}

void ComboButtons::selectIndex(int index) {
  index_ = index;
  main_->setIcon(icons_.value(index));
  main_->select();
}

void ComboButtons::hideAll() {
  main_->hide();
  popup_->hideWidget();
}

void ComboButtons::showMain() {
  main_->show();
  popup_->hideWidget();
}

void ComboButtons::deselect() {
  main_->unselect();
  popup_->hideWidget();
}

void ComboButtons::setToolTipText(const QString& text) { main_->setToolTipText(text); }

void ComboButtons::moveEvent(QMoveEvent* e) {
  const QPoint p = e->pos();
  main_->move(p);
  popup_->move(popupX(p.x(), main_->width(), popup_->width(), bounds_.width(), false), p.y());
}

// --- SelectedComboColorButon

SelectedComboColorButon::SelectedComboColorButon(const QColor& color, int side, int iconSide, const QColor& normalBg,
                                                 const QColor& hoverBg, int level, int levelCount, QWidget* parent)
    : ClickableWidget(parent), color_(color), iconSize_(scaledSize(iconSide, iconSide)), size_(side, side),
      normalBg_(normalBg), hoverBg_(hoverBg), level_(level), levelCount_(levelCount) {
  resizeScaled(side, side);
}

void SelectedComboColorButon::setColor(const QColor& color) {
  color_ = color;
  update();
}

void SelectedComboColorButon::setLevel(int level) {
  level_ = level;
  update();
}

int SelectedComboColorButon::innerDiameter() const {
  // A single level (or a level out of range) still gives a drawable disc.
  const int last = std::max(1, levelCount_ - 1);
  const double t = std::clamp(level_, 0, last) * (1.0 / last);
  return int((iconSize_.width() - 8 - 2) * t + 2);
}

QPixmap SelectedComboColorButon::makeSwatch(const QColor& color, const QColor& background) const {
  QPixmap pixmap(iconSize_);
  pixmap.fill(background);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre(iconSize_.width() / 2, iconSize_.height() / 2);
  QPen pen(QBrush(QColor(0xff, 0xff, 0xff)), iconSize_.width(), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter.setPen(pen);
  painter.drawPoint(centre);
  pen.setWidth(innerDiameter());
  pen.setColor(color);
  painter.setPen(pen);
  painter.drawPoint(centre);
  return pixmap;
}

void SelectedComboColorButon::paintEvent(QPaintEvent*) {
  const bool hover = hovered();
  const QColor background = hover ? hoverBg_ : normalBg_;
  QPainter painter(this);
  painter.fillRect(rect(), background);
  painter.drawPixmap(width() / 2 - iconSize_.width() / 2, height() / 2 - iconSize_.height() / 2,
                     makeSwatch(color_, background));
  drawCornerTriangle(&painter, width(), height(), hover ? kIconActive : kIconNormal);
}

// --- ColorButton

ColorButton::ColorButton(const QString& iconFile, const QSize& size, const QSize& iconSize, const QColor& normalBg,
                         const QColor& hoverBg, QWidget* parent)
    : ClickableWidget(parent), iconSize_(iconSize), size_(size), normalBg_(normalBg), hoverBg_(hoverBg) {
  const QPixmap loaded = loadPixmap(iconFile);
  if (!loaded.isNull()) icon_ = loaded.scaled(iconSize_, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  resizeScaled(size);
}

void ColorButton::mousePressEvent(QMouseEvent* e) {
  ClickableWidget::mousePressEvent(e);
  if (e->button() == Qt::LeftButton) {
    pressed_ = true;
    update();
  }
}

void ColorButton::mouseReleaseEvent(QMouseEvent* e) {
  ClickableWidget::mouseReleaseEvent(e);
  if (e->button() == Qt::LeftButton) {
    pressed_ = false;
    update();
  }
}

void ColorButton::paintEvent(QPaintEvent*) {
  const QColor background = pressed_ || hovered() ? hoverBg_ : normalBg_;
  QPixmap pixmap(iconSize_);
  pixmap.fill(background);
  {
    QPainter p(&pixmap);
    p.drawPixmap(0, 0, icon_);
  }
  QPainter painter(this);
  painter.fillRect(rect(), background);
  painter.drawPixmap(width() / 2 - iconSize_.width() / 2, height() / 2 - iconSize_.height() / 2, pixmap);
}

// --- ExpandingOptionsGroup

ExpandingOptionsGroup::ExpandingOptionsGroup(const QList<QString>& icons, const QList<QColor>& colors,
                                             int levelCount, int level, int buttonSide, int iconSide,
                                             QWidget* parent)
    : YWidget(parent), colors_(colors) {
  addDropShadow(this);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  row_ = new QHBoxLayout();
  row_->setSpacing(0);
  layout_->addLayout(row_);
  const int count = int(colors_.size());
  for (int i = 0; i < count; ++i) {
    auto* button = new ColorButton(icons.value(i), QSize(buttonSide, buttonSide), scaledSize(iconSide, iconSide),
                                   kPopupBg, kColorHover, this);
    connect(button, &ClickableWidget::mouseClicked, this, [this, i] { emit colorSelected(colors_[i]); });
    connect(button, &ClickableWidget::mouseMoved, this, &ExpandingOptionsGroup::mouseMoved);
    row_->addWidget(button);
    buttons_ << button;
  }
  const int colorIndex = DrawingOptions::instance()->colorIndex();
  slider_ = new YSliderv2(":/icons/nut64x64.png", 100, levelCount, level, count * 45, 45, 26, 8,
                          colors_.value(colorIndex, colors_.value(0)), this);
  slider_->setTooltips({LanguageManager::getText("HINT_PEN_LEVEL_SMALL"),
                        LanguageManager::getText("HINT_PEN_LEVEL_MEDIUM"),
                        LanguageManager::getText("HINT_PEN_LEVEL_LARGE")});
  connect(slider_, &YSliderv2::levelChanged, this, &ExpandingOptionsGroup::levelSelected);
  connect(slider_, &YSliderv2::mouseMoved, this, &ExpandingOptionsGroup::mouseMoved);
  layout_->addWidget(slider_);
  resizeScaled(count * 45, 90);
}

ExpandingOptionsGroup::~ExpandingOptionsGroup() = default;

void ExpandingOptionsGroup::showFor(int) {
  Logger::instance()->debug(logLine(classTypeName(this), "showFor", "Timer later"));
  show();
  raise();
}

void ExpandingOptionsGroup::hideWidget() {
  Logger::instance()->debug(logLine(classTypeName(this), "hideWidget", "Timer later"));
  hide();
}

void ExpandingOptionsGroup::setColor(const QColor& color) { slider_->setColor(color); }

void ExpandingOptionsGroup::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), kPopupBg);
  painter.setPen(QPen(QBrush(kPopupActive), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
  painter.drawLine(1, height() / 2, width() - 1, height() / 2);
}

// --- OptionsComboBox

OptionsComboBox::OptionsComboBox(const QList<QString>& icons, const QList<QColor>& colors, int side, int iconSide,
                                 int colorIndex, int levelCount, int level, int boundWidth, QWidget* parent)
    : QWidget(parent), colors_(colors), boundWidth_(boundWidth) {
  main_ = new SelectedComboColorButon(colors_.value(colorIndex, colors_.value(0)), side, iconSide, kMainNormal,
                                      kMainActive, level, levelCount, parent);
  main_->show();
  popup_ = new ExpandingOptionsGroup(icons, colors_, levelCount, level, side, iconSide, parent);
  popup_->hide();
  popup_->move(main_->geometry().right() + 4, main_->geometry().top());
  connect(main_, &ClickableWidget::mouseClicked, this, [this] {
    if (popup_->isVisible())
      popup_->hideWidget();
    else
      popup_->showFor(kShapePopupMs);
    emit optionClicked();
  });
  connect(popup_, &ExpandingOptionsGroup::colorSelected, this, [this](QColor c) {
    main_->setColor(c);
    popup_->setColor(c);
    popup_->hideWidget();
    emit colorSelected(c);
  });
  connect(popup_, &ExpandingOptionsGroup::levelSelected, this, [this](int l) {
    main_->setLevel(l);
    emit levelSelected(l);
  });
  connect(main_, &ClickableWidget::mouseMoved, this, &OptionsComboBox::mouseMoved);
  connect(popup_, &ExpandingOptionsGroup::mouseMoved, this, &OptionsComboBox::mouseMoved);
}

OptionsComboBox::~OptionsComboBox() {
  if (main_) main_->deleteLater();
  if (popup_) popup_->deleteLater();
}

void OptionsComboBox::collapse() { popup_->hideWidget(); }

void OptionsComboBox::hideAll() {
  main_->hide();
  popup_->hideWidget();
}

void OptionsComboBox::showMain() { main_->show(); }

void OptionsComboBox::setToolTipText(const QString& text) { main_->setToolTipText(text); }

void OptionsComboBox::moveEvent(QMoveEvent* e) {
  const QPoint p = e->pos();
  main_->move(p);
  popup_->move(popupX(p.x(), main_->width(), popup_->width(), boundWidth_, true), p.y());
}
