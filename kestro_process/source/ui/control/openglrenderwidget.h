// The OpenGL video view: keeps the engine's I420 buffer and converts YUV to RGB on the graphics
// card. When the shaders cannot be built it paints the frame with QPainter instead.
#pragma once

#include <QException>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>

#include <mutex>

#include "kestro_process/source/ui/control/renderwidget.h"

class QOpenGLShaderProgram;

namespace kestro_native {

class OpenGlException : public QException {
 public:
  OpenGlException() = default;
  OpenGlException(const OpenGlException&) = default;
  const char* what() const noexcept override { return "fragment shader failed"; }
  void raise() const override { throw *this; }
  OpenGlException* clone() const override { return new OpenGlException(*this); }
};

class OpenGLRenderWidget : public QOpenGLWidget, public RenderWidgetCoreCallback, protected QOpenGLFunctions {
 public:
  OpenGLRenderWidget(QWidget* parent, int participantId, RenderWidgetCallback* callback, QWidget* frameSource);
  ~OpenGLRenderWidget() override;

  // The quad's corners and texture coordinates for a fw x fh frame in a ww x wh widget; false
  // (nothing changed) when a size is 0.
  static bool computeQuad(int mode, bool mirrored, int fw, int fh, int ww, int wh, float vertices[8],
                          float texCoords[8]);

  void setMirrored(bool mirrored) override { mirrored_ = mirrored; }
  void setRenderMode(int mode) override {
    if (mode != 1) mode_ = mode;
  }
  void setBorderWidth(int) override {}
  void setBorderGradient(QColor, QColor) override {}
  void setBorderColor(QColor) override {}
  float aspectRatio() override;
  void renderFrame(const webrtc::VideoFrame& frame) override;
  void renderFrameBuffer(const webrtc::DesktopFrame*) override {}
  void refresh() override;
  void setAvatar(const QPixmap&) override {}
  void setShowDefaultImage(bool) override {}
  bool isShowDefaultImage() override { return false; }
  void show() override { QWidget::show(); }
  void hide() override { QWidget::hide(); }
  void setFixedSize(int width, int height) override { QWidget::setFixedSize(width, height); }
  void repaintWidget() override { QWidget::update(); }
  QWidget* widget() override { return this; }

  // True once the shaders failed and the painter draws instead.
  bool usesPainter() const { return painterFallback_; }
  // Test seam: a shader that fails to compile, for the painter fallback.
  void breakFragmentShaderForTest() { breakShader_ = true; }

 protected:
  // Called by Qt when the GL context is made.
  void initializeGL() override;
  // Called by Qt on a resize.
  void resizeGL(int w, int h) override;
  // Called by Qt to paint.
  void paintGL() override;

 private:
  void buildProgram();
  void uploadPlane(int unit, const uint8_t* data, int stride, int w, int h);
  void paintWithPainter();

  std::mutex lock_;
  bool mirrored_ = false;
  int mode_ = 0;
  bool dropFrame_ = false;
  float frameAspect_ = 0.75f;
  const int participantId_;
  RenderWidgetCallback* callback_;
  rtc::scoped_refptr<webrtc::VideoFrameBuffer> frameBuffer_;
  int frameWidth_ = 0;
  int frameHeight_ = 0;
  QOpenGLShaderProgram* program_ = nullptr;
  GLuint textures_[3] = {0, 0, 0};
  int samplers_[3] = {-1, -1, -1};
  float vertices_[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
  float texCoords_[8] = {0, 1, 1, 1, 0, 0, 1, 0};
  bool rowLength_ = false;  // GL_UNPACK_ROW_LENGTH is available
  bool painterFallback_ = false;
  bool breakShader_ = false;
  std::vector<uint8_t> packed_;
};

}  // namespace kestro_native
