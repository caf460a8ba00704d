// The small always-on-top window shown while the user shares the own screen in a one-to-one
// call: the caller's video (or picture), the call time coloured by the quality, and stop-share,
// end-call and back-to-call buttons that the owning call window wires. GUI thread, except
// renderFrame, which engine threads call.
#pragma once

#include <QMainWindow>
#include <QPixmap>
#include <QRect>

#include <memory>

#include "orlix_call_process/source/ui/control/renderinterfaces.h"
#include "orlix_call_process/source/ycall/common/ycommontypes.h"
#include "platform/media/video_frame.h"

class QGridLayout;
class QLabel;

namespace rora_call {

class RenderWidgetWrapper;
class YButton;

class YCallMiniMainWindow : public QMainWindow {
  Q_OBJECT
 public:
  YCallMiniMainWindow(RenderWidgetCallback* renderCallback, std::shared_ptr<RenderWidgetWrapper> callerRenderer,
                      int renderType, std::shared_ptr<YCallUserInfo> partner, QWidget* parent);
  ~YCallMiniMainWindow() override;

  // Where the window goes on a primary screen `screenWidth` pixels wide.
  static QRect geometryFor(int screenWidth);
  static QString qualityStyle(int quality);

  void showMiniWindow(int quality, QPixmap* avatar, bool partnerVideoShown);
  bool isBuilt() const { return built_; }
  void updateCallQuality(int quality);
  void setDurationText(const QString& text);
  void renderFrame(int handle, const webrtc::VideoFrame& frame);
  void setPartnerVideoShown(bool shown);

  YButton* endButton() const { return endButton_; }
  YButton* shareButton() const { return shareButton_; }
  YButton* expandButton() const { return expandButton_; }
  // Read by tests: the call time's label and the caller's renderer.
  QLabel* durationLabel() const { return durationLabel_; }
  std::shared_ptr<RenderWidgetWrapper> renderer() const { return renderer_; }

 public slots:
  void updateLanguage() {}

 signals:
  void maximizeEvent();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void buildUi();

  YButton* endButton_ = nullptr;
  YButton* shareButton_ = nullptr;
  YButton* expandButton_ = nullptr;
  std::shared_ptr<RenderWidgetWrapper> renderer_;
  QLabel* central_ = nullptr;
  QWidget* durationPanel_ = nullptr;
  QLabel* durationLabel_ = nullptr;
  QWidget* bottomBar_ = nullptr;
  QGridLayout* mainLayout_ = nullptr;
  std::shared_ptr<YCallUserInfo> partner_;
  bool built_ = false;
};

}  // namespace rora_call
