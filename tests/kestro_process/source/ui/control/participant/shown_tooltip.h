// The text a tool tip shows: QToolTip guesses the format as a label does.
#pragma once

#include <QString>
#include <QTextDocument>

namespace kestro_native {

inline QString shownToolTip(const QString& tip) {
  if (!Qt::mightBeRichText(tip)) return tip;
  QTextDocument document;
  document.setHtml(tip);
  return document.toPlainText();
}

}  // namespace kestro_native
