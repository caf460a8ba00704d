// The long-page capture: a frameless, always-on-top frame over the whole desktop with a clear hole over the chat
// client's content, a capture button that asks the client for the next page, a preview of the pages read from
// the clipboard, and a side bar that forwards, edits or cancels the joined image.
#pragma once

#include <QFont>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <memory>

#include "capture_tool/widgets/widgets.h"
#include "platform/desktop/window_state.h"

class QVBoxLayout;

namespace desktop {
class DesktopGrabber;
}

namespace NS_ScrollCaptureApp {

// Where the pages come from.
class IPageLoader {
 public:
  virtual ~IPageLoader() = default;
  // A new page owned by the caller; null when no page is available.
  virtual QPixmap* loadNextPage() = 0;
};

// Reads the page the chat client has put on the system clipboard.
class ClipboardPageLoader : public IPageLoader {
 public:
  QPixmap* loadNextPage() override;
};

enum ButtonCommand { BtnForward = 0, BtnDraw = 1, BtnCrop = 2, BtnCancel = 3 };

// The button that straddles the hole's bottom edge and asks for the next page.
class ButtonCapture : public ClickableWidget {
  Q_OBJECT
 public:
  explicit ButtonCapture(QWidget* parent);
  void moveToHole(const QRect& hole);
  // Read by tests: whether the button is held (SelectorTest).
  bool isPressed() const { return pressed_ != 0; }

  static constexpr int buttonWidth = 150;
  static constexpr int buttonHeight = 45;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;

 private:
  QIcon icon_;
  int pressed_ = 0;
};

// Four buttons beside the hole: forward, draw, crop, cancel.
class SelectorSideBar : public QWidget {
  Q_OBJECT
 public:
  explicit SelectorSideBar(QWidget* parent);
  void moveToHole(const QRect& hole);
  // Read by tests: the bar's buttons (the long-page tests press them).
  YButton* button(int index) const { return buttons_[index]; }

  static constexpr int barWidth = 45;
  static constexpr int barHeight = 4 * 45;

 signals:
  void clickedEvent(NS_ScrollCaptureApp::ButtonCommand cmd);

 private:
  const QString iconPaths_[4];
  const QSize buttonSize_{45, 45};
  QVBoxLayout* layout_;
  YButton* buttons_[4] = {};
};

// The accepted pages, shown scaled down, and their join.
class LongPagePreviewer : public QWidget {
  Q_OBJECT
 public:
  LongPagePreviewer(const QRect& holeRect, QWidget* parent);
  ~LongPagePreviewer() override;

  // Takes ownership of the loader (an earlier one is deleted).
  void setPageLoader(IPageLoader* loader);
  // Reads one page from the loader and stacks it; false when there is none or it was refused.
  bool loadNextPage();
  // The pages joined top to bottom in arrival order, owned by the caller; null without a page.
  QPixmap* mergePages() const;
  int computeWidth();
  int computeHeight();

  // Read by tests: the pages and the preview's measures (LongPagePreviewerTest, the long-page session tests).
  int pageCount() const { return pages_.size(); }
  int pageWidth() const { return pageWidth_; }
  int totalHeight() const { return totalHeight_; }
  int scale() const { return scale_; }
  int previewWidth() const { return width_; }
  int previewHeight() const { return height_; }
  int headerFontHeight() const { return headerFontHeight_; }

  // The page-width divisor: 1 + floor(width / 160) for positive widths.
  static int scaleFor(int pageWidth);
  static QFont previewFont();

 protected:
  void paintEvent(QPaintEvent* e) override;

 private:
  IPageLoader* loader_ = nullptr;
  QList<QPixmap*> pages_;
  QRect holeRect_;
  int pageWidth_ = -1;
  int totalHeight_ = 0;
  int width_ = 0;
  int height_ = 0;
  int headerFontHeight_ = 0;
  int scale_ = 1;
};

// The frame over the desktop.
class BaseSelectorWidget : public QWidget {
  Q_OBJECT
 public:
  // Takes ownership of the loader; grabs the real screens.
  BaseSelectorWidget(IPageLoader* loader, const QRect& holeRect, QWidget* parent);
  // The same over the screens of `grabber`.
  BaseSelectorWidget(IPageLoader* loader, const QRect& holeRect, QWidget* parent,
                     const desktop::DesktopGrabber& grabber);
  ~BaseSelectorWidget() override;

  // Read by tests: the frame's parts (SelectorTest, the long-page session tests).
  QRect screenRect() const { return screenRect_; }
  const QPixmap* dimmedDesktop() const { return dimmedDesktop_.get(); }
  SelectorSideBar* sideBar() const { return sideBar_; }
  LongPagePreviewer* previewer() const { return previewer_; }
  ButtonCapture* captureButton() const { return captureButton_; }

 public slots:
  // A page is on the clipboard: read it and place the preview beside the hole.
  void onPageCaptured();
  void handleCommand(NS_ScrollCaptureApp::ButtonCommand cmd);

 signals:
  // The joined image, owned by the receiver.
  void editButtonClickedEvent(QPixmap* originalLongPagePixmap);
  void forwardClicked(QPixmap* originalLongPagePixmap);
  void exitClicked();

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  // A close from the window manager ends the capture as Cancel does.
  void closeEvent(QCloseEvent* e) override;
  // The capture button was clicked.
  virtual void loadNextPage() = 0;

 private:
  // Without a compositing manager: cuts the hole out of the window's shape, keeping the controls
  // that reach into it, and lays the pointer catcher over it.
  void updateShape();

  QRect holeRect_;
  QRect screenRect_;
  std::unique_ptr<QPixmap> dimmedDesktop_;
  SelectorSideBar* sideBar_ = nullptr;
  LongPagePreviewer* previewer_ = nullptr;
  ButtonCapture* captureButton_ = nullptr;
  desktop::PointerCatcher holeCatcher_;
};

// The frame whose pages come from the clipboard; each capture click asks the chat client for a page.
class SelectorWidget : public BaseSelectorWidget {
  Q_OBJECT
 public:
  SelectorWidget(const QRect& holeRect, QWidget* parent);
  SelectorWidget(const QRect& holeRect, QWidget* parent, const desktop::DesktopGrabber& grabber);
  // The request id of its session, sent with each page request. The frame keeps it rather than reading the
  // editor context's, which belongs to the editor a long-page capture opened: an editor "orlix:editPhoto" opened
  // meanwhile neither takes the session's id nor ends the session.
  void setRequestId(const QString& id) { requestId_ = id; }

 protected:
  void loadNextPage() override;

 private:
  void loadRealPage();
  QString requestId_;
};

}  // namespace NS_ScrollCaptureApp
