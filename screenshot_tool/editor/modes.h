// Tool modes of the screenshot editor: tools, sub-menu requests and the undo/redo commands.
#pragma once

#include <QMetaType>

namespace shot {

enum Modes {
  Undo = 0,
  Redo = 1,
  PenGroup = 2,
  Pen = 3,
  Highlighter = 4,
  ShapeGroup = 5,
  Rectangle = 6,
  Ellipse = 7,
  Line = 8,
  Arrow = 9,
  Text = 10,
  FilterGroup = 11,
  Pixelate = 12,
  ColorSize = 13,
  UndoRedo = 14,
  None = 19,
};

inline bool isShapeMode(int m) { return m == Rectangle || m == Ellipse || m == Line || m == Arrow; }
inline bool isPenGroupMode(int m) { return m == Pen || m == Highlighter || m == Pixelate; }

}  // namespace shot

Q_DECLARE_METATYPE(shot::Modes)
