#include "capture_tool/common/editor_window_info.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include <cmath>
#include <limits>

#include "capture_tool/common/drop_log.h"
#include "capture_tool/common/json_helper.h"
#include "capture_tool/common/logger.h"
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
  // A fractional number counts as its whole part.
  auto number = [&info](const char* key) {
    return std::trunc(JsonHelper::valueOr(info, key, JsonHelper::Number, QJsonValue(0)).toDouble());
  };
  const double x = number("x"), y = number("y"), w = number("w"), h = number("h");
  const bool maximize = number("maximize") == 1;
  // The text comes from the chat client: a geometry far beyond any desktop, or a negative size, would overflow
  // once scaled or give the window a negative size. Such a text is refused like one that lacks a member.
  constexpr double kMaxCoordinate = 1 << 24;
  const auto scaled = [factor](double v) { return std::floor(v * factor); };
  const bool inRange = std::abs(x) <= kMaxCoordinate && std::abs(y) <= kMaxCoordinate && w >= 0 &&
                       w <= kMaxCoordinate && h >= 0 && h <= kMaxCoordinate;
  constexpr double kIntLimit = std::numeric_limits<int>::max();
  if (!inRange || !(std::abs(scaled(x)) <= kIntLimit && std::abs(scaled(y)) <= kIntLimit &&
                    scaled(w) <= kIntLimit && scaled(h) <= kIntLimit)) {
    uint64_t heldBack = 0;
    if (DropLog::note("window information out of range", heldBack)) {
      Logger::instance()->write(Logger::WARN, logLine("EditorWindowInfo", "readInfo",
                                                      "window information out of range, ignored: " + text.left(200) +
                                                          DropLog::heldBackSuffix(heldBack)));
    }
    return;
  }
  writeStdoutLine(QStringLiteral("Check scale: ") + QString::number(factor, 'g', 6));
  size_ = QSize(int(scaled(w)), int(scaled(h)));
  position_ = QPoint(int(scaled(x)), int(scaled(y)));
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
