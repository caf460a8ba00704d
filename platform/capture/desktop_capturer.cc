/*
 * Takes pictures of the desktop, one screen or one window from a display source and hands each to
 * a callback before Capture returns. The composer sits between a capturer and the final callback:
 * it starts the capturer with itself as callback, draws the cursor into the passing frame and
 * hands it on. Start must come before Capture, because a capturer without a callback does nothing.
 * A failed capture still reaches the callback, as a null frame.
 */
#include "platform/capture/desktop_capturer.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/rtc/time_utils.h"

namespace webrtc {

namespace {

// One connection per display name, shared while someone holds it.
std::shared_ptr<capture::DisplaySource> sharedDefaultDisplay() {
  static std::mutex mutex;
  static std::string name;
  // Weak, so the cache does not keep the connection alive: after the last holder lets go, the next
  // call opens a new one.
  static std::weak_ptr<capture::DisplaySource> cached;
  std::lock_guard<std::mutex> lock(mutex);
  const char* env = std::getenv("DISPLAY");
  const std::string current = env ? env : "";
  // A held connection is reused only while DISPLAY is unchanged; unset and empty count as the same
  // name.
  if (current == name)
    if (auto held = cached.lock()) return held;
  auto display = capture::openDefaultDisplay();
  name = current;
  cached = display;
  return display;
}

}  // namespace

DesktopCaptureOptions DesktopCaptureOptions::CreateDefault() {
  DesktopCaptureOptions options;
  options.display_ = sharedDefaultDisplay();
  options.detector_ = std::make_shared<FullScreenWindowDetector>();
  return options;
}

std::unique_ptr<ScreenCapturer> ScreenCapturer::Create(const DesktopCaptureOptions& options) {
  if (!options.display()) return nullptr;
  return std::make_unique<ScreenCapturer>(options.display());
}

bool ScreenCapturer::GetScreenList(ScreenList* screens) {
  std::vector<capture::ScreenInfo> list;
  if (!display_->listScreens(&list)) return false;
  screens->clear();
  for (const auto& s : list) screens->push_back({s.id, s.name});
  return true;
}

bool ScreenCapturer::SelectScreen(int32_t id) {
  // The full-desktop id is accepted without asking the display. Any other id must be listed right
  // now, and a refusal keeps the earlier selection.
  if (id != kFullDesktopScreenId) {
    std::vector<capture::ScreenInfo> list;
    if (!display_->listScreens(&list)) return false;
    bool found = false;
    for (const auto& s : list) found = found || s.id == id;
    if (!found) return false;
  }
  selected_ = id;
  return true;
}

void ScreenCapturer::Capture(const DesktopRegion&) {
  if (!callback_) return;
  const int64_t start = rtc::TimeMillis();
  DesktopRect rect;
  if (selected_ == kFullDesktopScreenId) {
    rect = display_->desktopRect();
  } else {
    // The rectangle is looked up again for each frame, so a moved or resized screen is followed.
    // If the id is no longer listed, rect stays empty and the callback gets null.
    std::vector<capture::ScreenInfo> list;
    display_->listScreens(&list);
    for (const auto& s : list)
      if (s.id == selected_) rect = s.rect;
  }
  std::unique_ptr<DesktopFrame> frame = rect.is_empty() ? nullptr : display_->captureArea(rect);
  if (frame) {
    if (!excludedTitles_.empty() || !excludedIds_.empty()) {
      std::vector<capture::WindowEntry> windows;
      if (display_->listWindows(&windows)) LeaveOutWindows(*frame, windows, excludedTitles_, excludedIds_);
    }
    // Nothing is compared with an earlier frame, so the whole picture counts as changed, in
    // coordinates that start at the frame's own corner.
    frame->mutable_updated_region()->SetRect(DesktopRect::MakeSize(frame->size()));
    // A duration, not a time stamp: the milliseconds spent on grabbing and blacking out.
    frame->set_capture_time_ms(rtc::TimeMillis() - start);
  }
  callback_->onCaptureCompleted(std::move(frame));
}

void ScreenCapturer::SetExcludedWindows(const std::vector<std::string>& titles, const std::vector<int32_t>& ids) {
  excludedTitles_ = titles;
  excludedIds_ = ids;
}

// For each pixel row of an excluded window, sweeps from left to right over the sorted spans of the
// windows above it and blanks the gaps. With an area from 100 to 500 and covers 50 to 200 and 300
// to 400, x moves to 200, 200 to 300 is blanked, x moves to 400, and the rest up to 500 is blanked
// after the loop.
void ScreenCapturer::LeaveOutWindows(DesktopFrame& frame, const std::vector<capture::WindowEntry>& windows,
                                     const std::vector<std::string>& titles, const std::vector<int32_t>& ids) {
  const DesktopRect frameRect = DesktopRect::MakeXYWH(frame.top_left().x, frame.top_left().y,
                                                      frame.size().width(), frame.size().height());
  std::vector<DesktopRect> above;  // shown windows above the current one
  std::vector<std::pair<int32_t, int32_t>> covered;
  for (const auto& w : windows) {
    // A minimized window shows nothing, so it is neither blanked nor counted as covering others.
    if (w.minimized) continue;
    const bool excluded = std::find(ids.begin(), ids.end(), w.id) != ids.end() ||
                          std::find(titles.begin(), titles.end(), w.title) != titles.end();
    DesktopRect area = w.rect;
    area.IntersectWith(frameRect);
    if (excluded && !area.is_empty()) {
      for (int32_t y = area.top(); y < area.bottom(); ++y) {
        covered.clear();
        for (const auto& r : above)
          if (y >= r.top() && y < r.bottom()) covered.emplace_back(r.left(), r.right());
        std::sort(covered.begin(), covered.end());
        // Window coordinates are on the virtual screen; the row pointer starts at the frame's left
        // edge, hence the subtraction in blank.
        uint32_t* row = reinterpret_cast<uint32_t*>(
            frame.GetFrameDataAtPos(DesktopVector(0, y - frameRect.top())));
        int32_t x = area.left();
        auto blank = [&](int32_t from, int32_t to) {
          for (int32_t i = from; i < to; ++i) row[i - frameRect.left()] = 0xff000000;
        };
        for (const auto& c : covered) {
          if (c.second <= x) continue;
          // The spans are sorted by left edge, so all later ones start beyond the area too.
          if (c.first >= area.right()) break;
          if (c.first > x) blank(x, c.first);
          x = std::max(x, c.second);
        }
        if (x < area.right()) blank(x, area.right());
      }
    }
    // Added after its own pass, so a window never covers itself. Excluded windows are added as
    // well: their visible pixels are already black.
    above.push_back(w.rect);
  }
}

std::unique_ptr<WindowCapturer> BasicWindowCapturer::Create(const DesktopCaptureOptions& options) {
  if (!options.display()) return nullptr;
  return std::make_unique<BasicWindowCapturer>(options.display());
}

void BasicWindowCapturer::Capture(const DesktopRegion&) {
  if (!callback_) return;
  const int64_t start = rtc::TimeMillis();
  // Id 0 means that no window is selected, which gives a null frame.
  std::unique_ptr<DesktopFrame> frame = selected_ ? display_->captureWindow(selected_) : nullptr;
  if (frame) {
    frame->mutable_updated_region()->SetRect(DesktopRect::MakeSize(frame->size()));
    frame->set_capture_time_ms(rtc::TimeMillis() - start);
  }
  callback_->onCaptureCompleted(std::move(frame));
}

bool BasicWindowCapturer::GetWindowList(WindowList* windows) {
  std::vector<capture::WindowEntry> list;
  if (!display_->listWindows(&list)) return false;
  windows->clear();
  for (const auto& w : list) windows->push_back({w.id, w.title});
  return true;
}

bool BasicWindowCapturer::SelectWindow(int32_t id) {
  DesktopRect rect;
  // A window whose rectangle cannot be read is refused, and the earlier selection stays.
  if (id == 0 || !display_->windowRect(id, &rect)) return false;
  selected_ = id;
  return true;
}

bool BasicWindowCapturer::BringSelectedWindowToFront() { return selected_ && display_->raiseWindow(selected_); }

std::unique_ptr<MouseCursorMonitor> MouseCursorMonitor::CreateForScreen(const DesktopCaptureOptions& options,
                                                                       int32_t) {
  // The screen id is unused: the cursor is read from the display, and DrawCursor places it by the
  // frame's top_left.
  return std::make_unique<MouseCursorMonitor>(options.display());
}

std::unique_ptr<MouseCursorMonitor> MouseCursorMonitor::CreateForWindow(const DesktopCaptureOptions& options,
                                                                       int32_t) {
  return std::make_unique<MouseCursorMonitor>(options.display());
}

// Both pointers are owned from here on. The monitor may be null, and frames then pass without a
// cursor; the capturer is used unchecked.
DesktopAndCursorComposer::DesktopAndCursorComposer(DesktopCapturer* capturer, MouseCursorMonitor* monitor)
    : capturer_(capturer), monitor_(monitor) {}

DesktopAndCursorComposer::~DesktopAndCursorComposer() = default;

void DesktopAndCursorComposer::Start(DesktopCapturer::Callback* callback) {
  callback_ = callback;
  capturer_->Start(this);
}

void DesktopAndCursorComposer::Capture(const DesktopRegion& region) { capturer_->Capture(region); }

void DesktopAndCursorComposer::onCaptureCompleted(std::unique_ptr<DesktopFrame> frame) {
  capture::MouseCursor cursor;
  if (frame && monitor_ && monitor_->Capture(&cursor)) DrawCursor(*frame, cursor);
  if (callback_) callback_->onCaptureCompleted(std::move(frame));
}

void DesktopAndCursorComposer::DrawCursor(DesktopFrame& frame, const capture::MouseCursor& cursor) {
  // Position of the cursor image's left edge inside the frame: a cursor at 500 with hot spot 4, in
  // a frame starting at 300, gives 196. It can be negative, so the loops skip pixels outside the
  // frame.
  const int ox = cursor.position.x - cursor.hotspot.x - frame.top_left().x;
  const int oy = cursor.position.y - cursor.hotspot.y - frame.top_left().y;
  for (int y = 0; y < cursor.image.height; ++y) {
    const int fy = oy + y;
    if (fy < 0 || fy >= frame.size().height()) continue;
    uint32_t* row = reinterpret_cast<uint32_t*>(frame.data() + static_cast<ptrdiff_t>(fy) * frame.stride());
    for (int x = 0; x < cursor.image.width; ++x) {
      const int fx = ox + x;
      if (fx < 0 || fx >= frame.size().width()) continue;
      const uint32_t src = cursor.image.pixels[static_cast<size_t>(y) * cursor.image.width + x];
      const uint32_t alpha = src >> 24;
      if (alpha == 0) continue;
      const uint32_t dst = row[fx];
      uint32_t out = 0xff000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        uint32_t s = (src >> shift) & 0xff, d = (dst >> shift) & 0xff;
        // The source colour already contains its alpha, so only the destination is scaled: alpha
        // 128, s 100 and d 200 give 100 + 99 = 199. The cap below keeps a sum over 255 from
        // spilling into the next channel.
        uint32_t v = s + d * (255 - alpha) / 255;  // premultiplied source
        out |= std::min<uint32_t>(v, 255) << shift;
      }
      row[fx] = out;
    }
  }
}

}  // namespace webrtc
