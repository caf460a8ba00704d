// The screenshot editor's small widgets, styled by the application style sheet through object names and the
// dynamic properties "State" and "isEnableHover".
#pragma once

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QVariant>

namespace shot {

// Registers the kit's images and style sheet (once; the widgets and applyStyleSheet call it).
void ensureKitResources();

// Sets a dynamic property and re-polishes the widget with its own style (or its parent's) so that property
// selectors take effect at once. Nothing happens for a missing widget (or a missing parent with useParent).
void setStyleProperty(QWidget* widget, const QString& name, const QVariant& value, bool useParent = false);

// Installs ":/Styles/Styles/x100/Generic.css" as the application style sheet; without it nothing changes.
void applyStyleSheet(QApplication* app);

// Flag 8: "Segoe UI Semibold" (other flags ignored); else "Segoe UI" with 1 bold, 2 italic, 4 underlined.
QFont makeFont(int pixelSize, int flags);

class CustomPushButton : public QPushButton {
  Q_OBJECT
 public:
  CustomPushButton(QWidget* parent, const QString& normalImage, const QString& hoverImage, const QString& disabledImage,
                   int iconWidth, int iconHeight, bool vertical, bool defaultSelected);

  void setButtonStyleSheet(bool NorHov);
  void setDefaultIcon(bool b);
  void setEnableMode(bool b);
  void onConHoverImage(bool b);
  void onChangeIcon(const QString& normalImage, const QString& hoverImage, const QString& disabledImage, int w, int h);

  // Read by tests: the image shown and the label showing it (the kit, tool bar and overlay tests).
  QString currentImage() const { return current_; }
  QLabel* imageLabel() const { return label_; }
  bool defaultSelected() const { return defaultSelected_; }

 private:
  void layoutIcon();
  void showCurrent();

  QString current_;
  QString hover_;
  QString disabled_;
  QString normal_;
  QLabel* label_;
  int iconWidth_;
  int iconHeight_;
  bool vertical_;
  bool defaultSelected_;
};

class ColorFrame : public QFrame {
  Q_OBJECT
 public:
  ColorFrame(QWidget* parent, const QString& color, bool large, int width);

  void setIcoColor(const QString& color);
  void setIcoWidth(int width);
  void setEnableHover(bool enable);
  // Read by tests: whether the frame answers hovering (the overlay tests).
  bool enableHover() const { return enableHover_; }

  // Diameter of the coloured dot of the large form for a stroke width.
  static int dotDiameter(int width);

 signals:
  void clicked(bool checked);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QString color_;
  bool large_;
  int width_;
  bool enableHover_ = true;
};

class SepLabel : public QLabel {
  Q_OBJECT
 public:
  explicit SepLabel(QWidget* parent = nullptr);
  void makeVertical();
};

class DragLabel : public QLabel {
  Q_OBJECT
 public:
  DragLabel(QWidget* parent, const QString& image);

 protected:
  void enterEvent(QEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

}  // namespace shot
