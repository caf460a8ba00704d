#include "platform/capture/synthetic_display.h"

namespace capture {

using webrtc::BasicDesktopFrame;
using webrtc::DesktopRect;
using webrtc::DesktopSize;

void SyntheticDisplay::setScreens(const std::vector<ScreenInfo>& screens, uint32_t background) {
  std::lock_guard<std::mutex> lock(mutex_);
  screens_ = screens;
  background_ = background;
}

void SyntheticDisplay::setWindows(const std::vector<Window>& windows) {
  std::lock_guard<std::mutex> lock(mutex_);
  windows_ = windows;
}

void SyntheticDisplay::addWindow(const Window& window) {
  std::lock_guard<std::mutex> lock(mutex_);
  windows_.insert(windows_.begin(), window);
}

void SyntheticDisplay::removeWindow(int32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = windows_.begin(); it != windows_.end(); ++it)
    if (it->entry.id == id) {
      windows_.erase(it);
      return;
    }
}

void SyntheticDisplay::setWindowRect(int32_t id, const DesktopRect& rect) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (Window* w = find(id)) w->entry.rect = rect;
}

void SyntheticDisplay::setCursor(const MouseCursor& cursor) {
  std::lock_guard<std::mutex> lock(mutex_);
  cursor_ = cursor;
  hasCursor_ = true;
}

void SyntheticDisplay::setRowPadding(int bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  padding_ = bytes;
}

void SyntheticDisplay::setFailScreenList(bool fail) {
  std::lock_guard<std::mutex> lock(mutex_);
  failScreens_ = fail;
}

int SyntheticDisplay::raiseCount(int32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& r : raises_)
    if (r.first == id) return r.second;
  return 0;
}

const SyntheticDisplay::Window* SyntheticDisplay::find(int32_t id) const {
  for (const auto& w : windows_)
    if (w.entry.id == id && !w.ghost) return &w;
  return nullptr;
}

SyntheticDisplay::Window* SyntheticDisplay::find(int32_t id) {
  for (auto& w : windows_)
    if (w.entry.id == id && !w.ghost) return &w;
  return nullptr;
}

bool SyntheticDisplay::listScreens(std::vector<ScreenInfo>* screens) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failScreens_) return false;
  *screens = screens_;
  return true;
}

DesktopRect SyntheticDisplay::desktopRectLocked() const {
  if (screens_.empty()) return DesktopRect();
  DesktopRect r = screens_[0].rect;
  for (const auto& s : screens_)
    r = DesktopRect::MakeLTRB(std::min(r.left(), s.rect.left()), std::min(r.top(), s.rect.top()),
                              std::max(r.right(), s.rect.right()), std::max(r.bottom(), s.rect.bottom()));
  return r;
}

DesktopRect SyntheticDisplay::desktopRect() {
  std::lock_guard<std::mutex> lock(mutex_);
  return desktopRectLocked();
}

std::unique_ptr<webrtc::DesktopFrame> SyntheticDisplay::captureArea(const DesktopRect& area) {
  std::lock_guard<std::mutex> lock(mutex_);
  DesktopRect r = area;
  r.IntersectWith(desktopRectLocked());
  if (r.is_empty()) return nullptr;
  auto frame = std::make_unique<BasicDesktopFrame>(r.size(), r.width() * 4 + padding_);
  frame->set_top_left(r.top_left());
  auto fill = [&](const DesktopRect& part, uint32_t color) {
    DesktopRect p = part;
    p.IntersectWith(r);
    for (int y = p.top(); y < p.bottom(); ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(frame->data() + (y - r.top()) * frame->stride());
      for (int x = p.left(); x < p.right(); ++x) row[x - r.left()] = color;
    }
  };
  for (const auto& s : screens_) fill(s.rect, background_);
  for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
    if (!it->entry.minimized && !it->ghost) fill(it->entry.rect, it->color);
  return frame;
}

bool SyntheticDisplay::listWindows(std::vector<WindowEntry>* windows) {
  std::lock_guard<std::mutex> lock(mutex_);
  windows->clear();
  for (const auto& w : windows_) windows->push_back(w.entry);
  return true;
}

bool SyntheticDisplay::windowRect(int32_t id, DesktopRect* rect) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Window* w = find(id);
  if (!w) return false;
  *rect = w->entry.rect;
  return true;
}

std::unique_ptr<webrtc::DesktopFrame> SyntheticDisplay::captureWindow(int32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Window* w = find(id);
  if (!w) {
    return nullptr;
  }
  if (w->entry.minimized) {
    auto black = std::make_unique<BasicDesktopFrame>(DesktopSize(1, 1));
    black->set_top_left(w->entry.rect.top_left());
    return black;
  }
  auto frame = std::make_unique<BasicDesktopFrame>(w->entry.rect.size(), w->entry.rect.width() * 4 + padding_);
  frame->set_top_left(w->entry.rect.top_left());
  for (int y = 0; y < w->entry.rect.height(); ++y) {
    uint32_t* row = reinterpret_cast<uint32_t*>(frame->data() + y * frame->stride());
    for (int x = 0; x < w->entry.rect.width(); ++x) row[x] = w->color;
  }
  return frame;
}

bool SyntheticDisplay::isWindowUnoccluded(int32_t id, int32_t excluded) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& w : windows_) {
    if (w.entry.id == id) return !w.entry.minimized && !w.ghost;
    if (w.entry.id == excluded || w.entry.minimized || w.ghost) continue;
    const Window* target = find(id);
    if (!target) return false;
    if (w.entry.rect.Intersects(target->entry.rect)) return false;
  }
  return false;
}

bool SyntheticDisplay::raiseWindow(int32_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& r : raises_)
    if (r.first == id) {
      ++r.second;
      return find(id) != nullptr;
    }
  raises_.emplace_back(id, 1);
  return find(id) != nullptr;
}

bool SyntheticDisplay::windowIcon(int32_t id, Image* icon) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Window* w = find(id);
  if (!w || w->icon.empty()) return false;
  *icon = w->icon;
  return true;
}

bool SyntheticDisplay::cursor(MouseCursor* shape) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!hasCursor_) return false;
  *shape = cursor_;
  return true;
}

}  // namespace capture
