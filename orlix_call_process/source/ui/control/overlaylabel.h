// A text label drawn over video. Its views repaint on every frame, and so do the labels above
// them; this label keeps its painting, background included, as a picture and paints that again
// until its text, size, font, palette, style or enabled state changes, instead of laying the text
// out and drawing its styled background anew. After a change it paints as a plain label once and
// makes the new picture right after.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>

class OverlayLabel : public QLabel {
  Q_OBJECT

 public:
  explicit OverlayLabel(QWidget* parent = nullptr);

  // How often the picture was made (for tests).
  int layouts() const { return layouts_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Key {
    QString text;
    QSize size;
    qreal ratio = 0;
    Qt::Alignment alignment;
    int margin = 0;
    int indent = 0;
    bool operator==(const Key& o) const {
      return text == o.text && size == o.size && ratio == o.ratio && alignment == o.alignment && margin == o.margin &&
             indent == o.indent;
    }
  };
  Key currentKey() const;
  void refreshPicture();
  // What Qt paints beneath a label: its palette fill and its style sheet's background.
  void paintBackground();

  QPixmap picture_;
  Key pictureKey_;
  bool stale_ = true;
  bool drawing_ = false;
  bool refreshQueued_ = false;
  int layouts_ = 0;
};
