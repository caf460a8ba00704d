// The SVG-drawn checkbox with a caption, the round icon button and the one-paragraph confirmation
// popup.
#pragma once

#include "kestro_process/source/ui/kit/ybutton.h"
#include "kestro_process/source/ui/kit/ymodal.h"

#include <QLabel>
#include <QString>
#include <QWidget>

namespace kestro_native {

class YCheckbox : public QWidget {
  Q_OBJECT

 public:
  // Mode 1: a click can only check; any other mode toggles.
  explicit YCheckbox(int mode, QWidget* parent = nullptr);

  void setText(const QString& caption);
  void check();
  void uncheck();
  bool isChecked() const { return checked; }
  // Test seam: the box a test clicks.
  YSvgButton* boxButton() const { return box; }
  QLabel* caption() const { return label; }

 signals:
  void changeValue(bool isCheck);

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override;

 private slots:
  void onClicked();

 private:
  YSvgButton* box = nullptr;
  QLabel* label = nullptr;
  bool checked = false;
  QString text;
  int mode;
};

class YCircleButton : public YButton {
  Q_OBJECT

 public:
  explicit YCircleButton(const QString& svgPath, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* e) override;
};

class YConfirm : public YModal {
  Q_OBJECT

 public:
  // `content` is rich text; names and other peer-chosen parts must be escaped (toHtmlEscaped).
  YConfirm(const QString& content, const QString& title, QWidget* parent = nullptr);
  // Test seam: the content label (read by the confirmation tests).
  QLabel* content() const { return contentLabel; }

 private:
  void initUi();

  QString title;
  QLabel* contentLabel = nullptr;
};

}  // namespace kestro_native
