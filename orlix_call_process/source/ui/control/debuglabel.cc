/*
 * Shows text centred over a parent widget and lets mouse events through to what lies below. Both
 * setters store the text and go through showText, which joins the parent's layout on the first
 * text and fits the label's size on every one.
 */
#include "orlix_call_process/source/ui/control/debuglabel.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMainWindow>

#include <algorithm>

DebugLabel::DebugLabel(QWidget* parent, int fontPixelSize) : QLabel(parent) {
  _font.setFamily("Segoe UI");
  _font.setPixelSize(fontPixelSize);
  setFont(_font);
  setTextFormat(Qt::PlainText);
  setStyleSheet("background-color: rgba(0, 0, 0, 100);color: rgb(255,255,255);");
  setAlignment(Qt::AlignCenter);
  setWordWrap(true);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_AlwaysStackOnTop);
  hide();
}

void DebugLabel::setText(const QString& text) {
  _text = text;
  showText();
}

void DebugLabel::setWideText(const std::wstring& text) {
  _text = QString::fromStdWString(text);
  showText();
}

// Runs once, at the first text, so a layout the label should join has to be set on the parent by
// then.
void DebugLabel::attach() {
  if (_attached) return;
  QWidget* parent = parentWidget();
  if (parent) {
    QLayout* layout = parent->layout();
    if (qobject_cast<QMainWindow*>(parent)) {
      // A main window's own layout takes no widgets: the label places itself in the middle.
      _selfPlaced = true;
    } else if (auto* grid = qobject_cast<QGridLayout*>(layout)) {
      // Spans all cells the grid has now, which centres the label over the whole grid.
      grid->addWidget(this, 0, 0, std::max(1, grid->rowCount()), std::max(1, grid->columnCount()), Qt::AlignCenter);
    } else if (layout) {
      // A parent that has another kind of layout keeps it: a second layout cannot be set on it.
      layout->addWidget(this);
      layout->setAlignment(this, Qt::AlignCenter);
    } else {
      auto* box = new QHBoxLayout(parent);
      box->addWidget(this, 0, Qt::AlignCenter);
    }
  }
  _attached = true;
  raise();
}

void DebugLabel::showText() {
  attach();
  // Qualified, because the class's own setText would call showText again without end.
  QLabel::setText(_text);
  QWidget* parent = parentWidget();
  if (parent) setMaximumWidth(std::max(0, parent->width() - 10));
  adjustSize();
  // Needs the size adjustSize has just set: a label 200 wide in a parent 640 wide goes to x = 220.
  if (_selfPlaced && parent) move((parent->width() - width()) / 2, (parent->height() - height()) / 2);
}
