#include "capture_tool/common/editor_window_info.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include <cmath>

#include "capture_tool/common/json_helper.h"
#include "capture_tool/common/response_queue.h"

EditorWindowInfo* EditorWindowInfo::instance() {
  static EditorWindowInfo* info = new EditorWindowInfo();
  return info;
}

double primaryScreenScale() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->logicalDotsPerInchX() / 96.0 : 1.0;
}

void EditorWindowInfo::readInfo(const QString& text) {
  if (loaded_ || text.isEmpty()) return;
  readInfo(text, primaryScreenScale());
}

void EditorWindowInfo::readInfo(const QString& text, double factor) {
  if (loaded_ || text.isEmpty()) return;
  const QJsonDocument document = JsonHelper::documentFromText(text);
  if (!JsonHelper::isUsable(document) || !document.isObject()) return;
  const QJsonObject info = document.object();
  for (const char* key : {"x", "y", "w", "h", "maximize"}) {
    if (!JsonHelper::hasMemberOfType(info, key, JsonHelper::Number)) return;
  }
  auto number = [&info](const char* key) {
    return JsonHelper::valueOr(info, key, JsonHelper::Number, QJsonValue(0)).toInt();
  };
  const int x = number("x"), y = number("y"), w = number("w"), h = number("h");
  const bool maximize = number("maximize") == 1;
  writeStdoutLine(QStringLiteral("Check scale: ") + QString::number(factor, 'g', 6));
  size_ = QSize(int(std::floor(w * factor)), int(std::floor(h * factor)));
  position_ = QPoint(int(std::floor(x * factor)), int(std::floor(y * factor)));
  maximized_ = maximize;
  loaded_ = true;
}

void EditorWindowInfo::updateFromWindow(const QRect& geometry, bool maximized) {
  if (maximized && maximized != maximized_) {
    maximized_ = true;
  } else {
    size_ = geometry.size();
    position_ = geometry.topLeft();
    maximized_ = maximized;
  }
  loaded_ = true;
}

bool fuzzyEqual(float a, float b) { return std::fabs(a - b) < 0.005f; }

namespace {
const float kSteps[] = {0.25f, 0.33f, 0.50f, 0.66f, 0.75f, 1.00f, 1.25f, 1.50f, 2.00f};
}

void ZoomScale::fit(const QSize& available, const QSize& image) {
  if (image.width() <= available.width() && image.height() <= available.height()) {
    scale_ = 1.0f;
    return;
  }
  scale_ = std::min(float(available.width()) / float(image.width()),
                    float(available.height()) / float(image.height()));
}

// The next step that differs from the scale: a fitted scale just beside a step (0.496 beside 0.50)
// moves on to the step after it.
bool ZoomScale::step(bool zoomIn) {
  float candidate = scale_;
  if (zoomIn) {
    for (float s : kSteps) {
      if (s > scale_ && !fuzzyEqual(s, scale_)) {
        candidate = s;
        break;
      }
    }
  } else {
    for (int i = int(std::size(kSteps)) - 1; i >= 0; --i) {
      if (kSteps[i] < scale_ && !fuzzyEqual(kSteps[i], scale_)) {
        candidate = kSteps[i];
        break;
      }
    }
  }
  if (fuzzyEqual(candidate, scale_)) return false;
  scale_ = candidate;
  return true;
}

bool ZoomScale::setScale(float scale) {
  // Compared after the limits: a scale beyond a limit the zoom already sits at changes nothing.
  const float limited = std::max(0.25f, std::min(2.0f, scale));
  if (fuzzyEqual(limited, scale_)) return false;
  scale_ = limited;
  return true;
}
