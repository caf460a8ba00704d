// A confirmation with a picture, a title, a text, an optional check box and two buttons, shown
// over its darkened parent; the owner runs it modally and reads the result. GUI thread only.
#pragma once

#include <QDialog>
#include <QPointer>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace rora_call {

class YImagePopup : public QDialog {
  Q_OBJECT

 public:
  struct Form {
    QLabel* lblBackground = nullptr;
    QPushButton* btnAccept = nullptr;
    QLabel* lblTittle = nullptr;
    QLabel* lblImage = nullptr;
    QLabel* lblContent = nullptr;
    QPushButton* btnExit = nullptr;
    QPushButton* btnCancel = nullptr;
  };

  // checkBoxTextId -1 gives no check box.
  YImagePopup(int textId, int checkBoxTextId, QWidget* parent);
  ~YImagePopup() override;

  // Read by tests: the form, the check box and the overlay.
  const Form& form() const { return ui; }
  QCheckBox* checkBoxWidget() const { return checkBox; }
  QFrame* overlayFrame() const { return overlay; }

 signals:
  // The check box's state (0 unchecked, 2 checked).
  void checkBoxChanged(int state);

 public slots:
  void updateLanguage();

 protected:
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void buildForm();
  void setFormTexts();

  Form ui;
  int titleId = -1;
  int textId;
  int cancelTextId = -1;
  int acceptTextId = -1;
  int checkBoxTextId;
  QCheckBox* checkBox = nullptr;
  QPointer<QFrame> overlay;
};

}  // namespace rora_call
