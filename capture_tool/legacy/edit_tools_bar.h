// The legacy capture's vertical edit tool bar (text, drawing, shapes, blur, options, undo) and the group that
// places it with the function-button row beside a selection.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "capture_tool/legacy/pickers.h"
#include "capture_tool/widgets/widgets.h"

class QVBoxLayout;
class LegacyContext;

enum ShapeCommand { ShapeRectangle = 0, ShapeArrow = 1, ShapeOval = 2, ShapeLine = 3 };
Q_DECLARE_METATYPE(ShapeCommand)

class EditToolsBar : public YWidget {
  Q_OBJECT
 public:
  enum Slot { TextSlot = 0, DrawSlot = 1, ShapeSlot = 2, BlurSlot = 3, OptionsSlot = 4, UndoSlot = 5, SlotCount = 6 };
  explicit EditToolsBar(QWidget* parent);
  ~EditToolsBar() override;

  void select(int actionType);
  void hideAll();
  void showAll();
  void closeOptions();
  void unselectOthers(int slot);
  void moveTo(int x, int y);
  QRect placeBeside(const QRect& selection, const QSize& bounds);
  void onShapeChosen(int index);

  ConcreteSelectableWidget* toolButton(int slot) const;
  // Read by tests: the bar's pickers and its undo button (EditToolsBarTest).
  ComboButtons* shapePicker() const { return shapes_; }
  OptionsComboBox* optionPicker() const { return options_; }
  YButton* undoButton() const { return undo_; }

 signals:
  void mouseMoveOnButtonEvent();
  void shapeSelected(ShapeCommand shapeCommand);
  void colorOptionSelected(QColor color);
  void sizeOptionSelected(int level);

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  void buildTools();
  void createShapeCombo(const QString& tooltip);
  void createOptionsCombo(const QString& tooltip);
  void onTool(int slot);

  LegacyContext* context_;
  QWidget* parent_;
  QVBoxLayout* layout_;
  QPointer<QWidget> slots_[SlotCount];
  QPointer<ComboButtons> shapes_;
  QPointer<OptionsComboBox> options_;
  QPointer<YButton> undo_;
};

class ButtonsGroup : public QObject {
  Q_OBJECT
 public:
  ButtonsGroup(QWidget* parent, int boundsWidth, int boundsHeight);
  ~ButtonsGroup() override;
  void showButtons(const QRect& selection);
  void hideButtons();
  void closeOptions();
  bool isFunctionGroupVisible() const;
  void select(int actionType);
  // Read by tests: the function row (the capture and tool bar tests press its buttons).
  HorizontalFunctionButtonsGroup* functionRow() const { return row_; }
  EditToolsBar* toolBar() const { return bar_; }

 private:
  QSize bounds_;
  LegacyContext* context_;
  QPointer<HorizontalFunctionButtonsGroup> row_;
  QPointer<EditToolsBar> bar_;
};
