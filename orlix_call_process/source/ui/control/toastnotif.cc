#include "orlix_call_process/source/ui/control/toastnotif.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>

#include <vector>

#include "orlix_call_process/source/ui/windows/ywindowhelpers.h"

namespace rora_call {
namespace {

// Lines at line feeds: an empty text has none, a trailing line feed adds no empty line.
std::vector<std::wstring> splitLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

ToastNotif::ToastNotif(const std::wstring& text, int durationMs) : QMainWindow(nullptr) {
  const std::vector<std::wstring> lines = splitLines(text);
  setStyleSheet("background-color: rgba(0,0,0,0);");
  QFont font("Segoe UI");
  font.setPixelSize(20);
  font.setWeight(63);
  const QSize lineSize = maxTextSize(lines, font);
  QString joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) joined += '\n';
    joined += QString::fromStdWString(lines[i]);
  }
  label_ = new QLabel(this);
  label_->setObjectName("toastNotifText");
  label_->setStyleSheet("background-color: rgba(0, 0, 0, 200);color: rgb(255,255,255);border-radius:10px;");
  label_->setAlignment(Qt::AlignCenter);
  label_->setTextFormat(Qt::PlainText);
  label_->setFont(font);
  label_->setText(joined);
  label_->resize(lineSize.width() + 50, static_cast<int>(lines.size()) * lineSize.height() + 30);
  resize(label_->size());
  // Centred on the primary screen rather than wherever the window system puts a new window.
  if (QScreen* screen = QGuiApplication::primaryScreen()) move(screen->availableGeometry().center() - rect().center());
  hideTimer = new QTimer(this);
  hideTimer->setSingleShot(true);
  connect(hideTimer, &QTimer::timeout, this, &ToastNotif::closeWind);
  if (durationMs >= 0) hideTimer->start(durationMs);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  show();
  activateWindow();
}

ToastNotif::~ToastNotif() { close(); }

QString ToastNotif::text() const { return label_->text(); }

void ToastNotif::closeWind() {
  close();
  emit done();
}

void ToastNotif::stopAndClose() {
  hideTimer->stop();
  close();
  emit done();
}

ToastNotifHolder* ToastNotifHolder::instance() {
  static ToastNotifHolder* holder = new ToastNotifHolder();
  return holder;
}

void ToastNotifHolder::show(const std::wstring& text, int durationMs) {
  auto next = std::make_shared<ToastNotif>(text, durationMs);
  current_ = std::move(next);
}

void ToastNotifHolder::hide() {
  if (current_) current_->stopAndClose();
}

}  // namespace rora_call
