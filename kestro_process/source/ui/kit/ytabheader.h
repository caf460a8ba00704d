// The tab row of the side panel: captions by language text id, one selected with a blue
// underline, and a close button in the top-right corner.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QMap>
#include <QString>

class QHBoxLayout;

namespace kestro_native {

class YSvgButton;

class YItemTab : public QLabel {
  Q_OBJECT
 public:
  explicit YItemTab(QWidget* parent = nullptr) : QLabel(parent) {}
  QString selectedStyle;
  QString normalStyle;

 signals:
  void clicked();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
};

class YTabHeader : public QFrame {
  Q_OBJECT

 public:
  explicit YTabHeader(QWidget* parent = nullptr);
  ~YTabHeader() override;

  // Adds a tab captioned with the language text; returns its id.
  int addTab(int textId);
  void setCurrentTab(int id);
  // Test seam: a tab and the close button (read by the tab header and panel tests).
  YItemTab* tab(int id) const { return tabs.value(id); }
  YSvgButton* close() const { return closeButton; }

 signals:
  void clickedTab(int id);
  void clickedClose();

 public slots:
  void onChangeLanguage();

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  YItemTab* createTab(int id, const QString& caption);

  QMap<int, YItemTab*> tabs;
  QMap<int, int> textIds;
  QList<int> order;
  QHBoxLayout* layout = nullptr;
  YSvgButton* closeButton = nullptr;
};

}  // namespace kestro_native
