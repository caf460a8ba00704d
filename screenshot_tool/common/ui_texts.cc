/*
 * Holds the editor's texts in two languages and creates the two process-wide objects on first use.
 * Both instance() methods share one helper and one mutex, and the objects are never deleted, so
 * pointers to them stay valid until the process ends. The constructor loads the table into one map
 * per language, and text() picks the map by the current language at each call, so a string fetched
 * earlier does not follow a later change.
 */
#include "screenshot_tool/common/ui_texts.h"

#include <atomic>
#include <mutex>

namespace shot {

namespace {
std::mutex creationMutex;
std::atomic<UiTexts*> textsInstance{nullptr};
std::atomic<CaptureOptions*> optionsInstance{nullptr};

// Double-checked creation: the usual call is one atomic load without the lock. The release store
// pairs with the acquire load, so a thread that sees the pointer also sees the finished object.
// The second load, under the lock, catches an object made while waiting. make() runs with the
// mutex held, so neither constructor may call an instance() method that still has to create its
// object.
template <class T, class Make>
T* lazyInstance(std::atomic<T*>& slot, Make make) {
  T* current = slot.load(std::memory_order_acquire);
  if (current) return current;
  std::lock_guard<std::mutex> lock(creationMutex);
  current = slot.load(std::memory_order_relaxed);
  if (!current) {
    current = make();
    slot.store(current, std::memory_order_release);
  }
  return current;
}
}  // namespace

UiTexts* UiTexts::instance() {
  return lazyInstance(textsInstance, [] { return new UiTexts(); });
}

CaptureOptions* CaptureOptions::instance() {
  return lazyInstance(optionsInstance, [] { return new CaptureOptions(); });
}

QString UiTexts::text(int key) const {
  const QMap<int, QString>& table = language_ == 1 ? english_ : vietnamese_;
  return table.value(key);
}

void UiTexts::add(int key, const QString& english, const QString& vietnamese) {
  // An existing key is overwritten in both maps, so the two languages keep the same set of keys.
  english_.insert(key, english);
  vietnamese_.insert(key, vietnamese);
}

UiTexts::UiTexts() {
  struct Row {
    int key;
    const char* english;
    const char* vietnamese;
  };
  // The keys are used as bare numbers by the editor, so renumbering a row changes the text of a
  // button. Keys 8, 9 and 10 must stay together and in order, because the width slider computes
  // its tooltip key as 7 plus its position.
  static const Row rows[] = {
      {0, "Cancel (ESC)", "Hủy (ESC)"},
      {1, "Save photo (Cmd+S)", "Lưu file (Cmd+S)"},
      {2, "Save photo (Ctrl+S)", "Lưu file (Ctrl+S)"},
      {3, "Copy to clipboard (Cmd+C)", "Sao chép vào clipboard (Cmd+C)"},
      {4, "Copy to clipboard (Ctrl+C)", "Sao chép vào clipboard (Ctrl+C)"},
      {5, "Done (Enter)", "Xong (Enter)"},
      {6, "Send to File Transfer", "Gửi vào Truyền File"},
      {7, "Forward", "Chia sẻ"},
      {8, "Thin", "Mảnh"},
      {9, "Medium", "Vừa"},
      {10, "Thick", "Đậm"},
      {11, "Undo (Ctrl+Z)", "Hoàn tác (Ctrl+Z)"},
      {12, "Undo (Cmd+Z)", "Hoàn tác (Cmd+Z)"},
      {13, "Redo (Ctrl+Y)", "Thao tác lại (Ctrl+Y)"},
      {14, "Redo (Cmd+Y)", "Thao tác lại (Cmd+Y)"},
      {15, "Pen tools", "Bút vẽ"},
      {16, "Text tool (Alt+T)", "Thêm chữ (Alt+T)"},
      {17, "Shapes tools", "Hình vẽ mẫu"},
      {18, "Color and size", "Màu và kích thước"},
      {19, "Pen tools (Alt+M)", "Bút vẽ (Alt+M)"},
      {20, "Highlighter (Alt+H)", "Highlighter (Alt+H)"},
      {21, "Pixelate (Alt+P)", "Phủ mờ ảnh (Alt+P)"},
      {22,
       "Click and drag a portion of the screen to get screenshot\nClick inside a window to snap it\n\nPress escape to "
       "quit.",
       "Nhấn và kéo chuột để chọn vùng màn hình được chụp\nNhấn để chụp một cửa sổ\n\nẤn phím ESC để thoát"},
      {23, "Copied", "Đã sao chép"},
      {24, "Rectangle (Alt+R)", "Hình chữ nhật (Alt+R)"},
      {25, "Ellipse (Alt+O)", "Hình Ellipse (Alt+O)"},
      {26, "Arrow (Alt+A)", "Mũi tên (Alt+A)"},
      {27, "Line (Alt+L)", "Đường thẳng (Alt+L)"},
      // The notice of a picture that could not be written (the overlay says so rather than closing as saved).
      {28, "The screenshot could not be saved", "Không thể lưu ảnh chụp màn hình"},
  };
  // The literals hold UTF-8 bytes, so they are converted explicitly to keep the Vietnamese
  // letters.
  for (const Row& row : rows) add(row.key, QString::fromUtf8(row.english), QString::fromUtf8(row.vietnamese));
}

}  // namespace shot
