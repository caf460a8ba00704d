#include "kestro_process/source/ui/control/openglrenderwidget.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLShaderProgram>
#include <QPainter>

#include <libyuv/convert_argb.h>

#include <cstring>

#include "kestro_process/source/kestro_common/klog.h"

#ifndef GL_UNPACK_ROW_LENGTH
#define GL_UNPACK_ROW_LENGTH 0x0CF2
#endif

namespace kestro_native {

namespace {

const char kVertex[] =
    "attribute vec4 vertexIn; \t\tattribute vec2 textureIn; \t\tvarying vec2 textureOut;  \t\tvoid main(void)       "
    "    \t\t{                         \t\t\tgl_Position = vertexIn; \t\t\ttextureOut = textureIn; \t\t}";
const char kFragment[] =
    "varying vec2 textureOut; \tuniform sampler2D tex_y; \tuniform sampler2D tex_u; \tuniform sampler2D tex_v; \tvoid "
    "main(void) \t{ \t\tvec3 yuv; \t\tvec3 rgb; \t\tyuv.x = texture2D(tex_y, textureOut).r; \t\tyuv.y = "
    "texture2D(tex_u, textureOut).r - 0.5; \t\tyuv.z = texture2D(tex_v, textureOut).r - 0.5; \t\trgb = mat3( 1,       "
    "1,         1, \t\t\t\t\t0,       -0.39465,  2.03211, \t\t\t\t\t1.13983, -0.58060,  0) * yuv; \t\tgl_FragColor = "
    "vec4(rgb, 1); \t}";

}  // namespace


OpenGLRenderWidget::OpenGLRenderWidget(QWidget* parent, int participantId, RenderWidgetCallback* callback, QWidget*)
    : QOpenGLWidget(parent), participantId_(participantId), callback_(callback) {
  setAttribute(Qt::WA_MouseTracking);
  setStyleSheet("background-color:rgba(0,0,0,255);");
}

OpenGLRenderWidget::~OpenGLRenderWidget() {
  if (context() && textures_[0]) {
    makeCurrent();
    glDeleteTextures(3, textures_);
    doneCurrent();
  }
}

float OpenGLRenderWidget::aspectRatio() {
  std::lock_guard<std::mutex> lock(lock_);
  return frameWidth_ > 0 ? static_cast<float>(frameHeight_) / frameWidth_ : 0.75f;
}

bool OpenGLRenderWidget::computeQuad(int mode, bool mirrored, int fw, int fh, int ww, int wh, float v[8], float t[8]) {
  if (fw <= 0 || fh <= 0 || ww <= 0 || wh <= 0) return false;
  const float fa = static_cast<float>(fw) / fh;
  const float wa = static_cast<float>(ww) / wh;
  int sw = fw, sh = fh, tw = ww, th = wh;
  auto fitHeight = [&] {
    th = wh;
    tw = static_cast<int>(wh * fa);
  };
  auto fitWidth = [&] {
    tw = ww;
    th = static_cast<int>(ww / fa);
  };
  if (mode == 2 && (fa - 1) * (wa - 1) < 0) {
    if (fa < 1) fitHeight(); else fitWidth();
  } else if (mode == 2) {
    if (fa > wa) {
      const int off = (fw - fh * ww / wh) / 2;
      sw = fw - 2 * off;
    } else {
      const int off = (fh - fw * wh / ww) / 2;
      sh = fh - 2 * off;
    }
  } else if (wa > fa) {
    fitHeight();
  } else {
    fitWidth();
  }
  const float ex = static_cast<float>(ww - tw) / ww;
  const float ey = static_cast<float>(wh - th) / wh;
  const float corners[8] = {ex - 1, ey - 1, 1 - ex, ey - 1, ex - 1, 1 - ey, 1 - ex, 1 - ey};
  std::memcpy(v, corners, sizeof(corners));
  const float cx = static_cast<float>(fw - sw) / (2.0f * fw);
  const float cy = static_cast<float>(fh - sh) / (2.0f * fh);
  float tex[8] = {cx, 1 - cy, 1 - cx, 1 - cy, cx, cy, 1 - cx, cy};
  if (mirrored) {
    std::swap(tex[0], tex[2]);
    std::swap(tex[1], tex[3]);
    std::swap(tex[4], tex[6]);
    std::swap(tex[5], tex[7]);
  }
  std::memcpy(t, tex, sizeof(tex));
  return true;
}

void OpenGLRenderWidget::renderFrame(const webrtc::VideoFrame& frame) {
  const auto& buffer = frame.video_frame_buffer();
  if (!buffer || frame.width() <= 0 || frame.height() <= 0) return;
  std::lock_guard<std::mutex> lock(lock_);
  frameBuffer_ = buffer;
  frameWidth_ = frame.width();
  frameHeight_ = frame.height();
  if (callback_) callback_->OnRepaintRenderWidget(participantId_);
}

void OpenGLRenderWidget::refresh() {
  {
    std::lock_guard<std::mutex> lock(lock_);
    dropFrame_ = true;
  }
  update();
}

void OpenGLRenderWidget::buildProgram() {
  program_ = new QOpenGLShaderProgram(this);
  if (!program_->addShaderFromSourceCode(QOpenGLShader::Vertex, kVertex)) {
    KLOG(kLogError, "failed to convert shader");
    delete program_;
    program_ = nullptr;
    return;
  }
  QByteArray fragment = breakShader_ ? QByteArray("this is not a shader") : QByteArray(kFragment);
  if (context()->isOpenGLES()) fragment.prepend("precision mediump float;\n");
  if (!program_->addShaderFromSourceCode(QOpenGLShader::Fragment, fragment)) throw OpenGlException();
  program_->bindAttributeLocation("vertexIn", 0);
  program_->bindAttributeLocation("textureIn", 1);
  program_->link();
  program_->bind();
  samplers_[0] = program_->uniformLocation("tex_y");
  samplers_[1] = program_->uniformLocation("tex_u");
  samplers_[2] = program_->uniformLocation("tex_v");
}

void OpenGLRenderWidget::initializeGL() {
  initializeOpenGLFunctions();
  glEnable(GL_DEPTH_TEST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const QSurfaceFormat format = context()->format();
  rowLength_ = !context()->isOpenGLES() || format.majorVersion() >= 3;
  try {
    buildProgram();
  } catch (const OpenGlException&) {
    KLOG(kLogError, "OpenGL shaders failed: painting without them");
    delete program_;
    program_ = nullptr;
    painterFallback_ = true;
    return;
  }
  if (!program_) return;
  glGenTextures(3, textures_);
  glClearColor(0, 0, 0, 0);
}

void OpenGLRenderWidget::resizeGL(int w, int h) {
  glViewport(0, 0, w, h == 0 ? 1 : h);
  update();
}

void OpenGLRenderWidget::uploadPlane(int unit, const uint8_t* data, int stride, int w, int h) {
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, textures_[unit]);
  const uint8_t* pixels = data;
  if (stride != w) {
    if (rowLength_) {
      glPixelStorei(GL_UNPACK_ROW_LENGTH, stride);
    } else {
      packed_.resize(static_cast<size_t>(w) * h);
      for (int y = 0; y < h; ++y) std::memcpy(&packed_[static_cast<size_t>(y) * w], data + static_cast<size_t>(y) * stride, w);
      pixels = packed_.data();
    }
  }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE, w, h, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, pixels);
  if (stride != w && rowLength_) glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

void OpenGLRenderWidget::paintWithPainter() {
  // Under the lock.
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  if (!frameBuffer_ || frameWidth_ <= 0 || frameHeight_ <= 0 || width() <= 0 || height() <= 0) return;
  QImage image(frameWidth_, frameHeight_, QImage::Format_RGB32);
  libyuv::I420ToARGB(frameBuffer_->DataY(), frameBuffer_->StrideY(), frameBuffer_->DataU(), frameBuffer_->StrideU(),
                     frameBuffer_->DataV(), frameBuffer_->StrideV(), image.bits(), image.bytesPerLine(), frameWidth_,
                     frameHeight_);
  if (mirrored_) image = image.mirrored(true, false);
  QRect source, target;
  RenderWidget::placement(mode_, width(), height(), frameWidth_, frameHeight_,
                          static_cast<float>(frameHeight_) / frameWidth_, &source, &target);
  painter.drawImage(target, image, source);
}

void OpenGLRenderWidget::paintGL() {
  std::lock_guard<std::mutex> lock(lock_);
  if (frameWidth_ == 0 || frameHeight_ == 0) return;
  if (dropFrame_) {
    dropFrame_ = false;
    frameWidth_ = frameHeight_ = 0;
    frameBuffer_ = nullptr;
    if (!painterFallback_) {
      glActiveTexture(GL_TEXTURE0);
      glClearColor(0, 0, 0, 0);
    }
    return;
  }
  if (painterFallback_) {
    paintWithPainter();
    return;
  }
  if (!program_ || !frameBuffer_) return;
  frameAspect_ = static_cast<float>(frameWidth_) / frameHeight_;
  computeQuad(mode_, mirrored_, frameWidth_, frameHeight_, width(), height(), vertices_, texCoords_);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  program_->bind();
  const int cw = (frameWidth_ + 1) / 2, ch = (frameHeight_ + 1) / 2;
  uploadPlane(0, frameBuffer_->DataY(), frameBuffer_->StrideY(), frameWidth_, frameHeight_);
  uploadPlane(1, frameBuffer_->DataU(), frameBuffer_->StrideU(), cw, ch);
  uploadPlane(2, frameBuffer_->DataV(), frameBuffer_->StrideV(), cw, ch);
  for (int i = 0; i < 3; ++i) glUniform1i(samplers_[i], i);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, vertices_);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, texCoords_);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

}  // namespace kestro_native
