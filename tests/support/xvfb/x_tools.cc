/*
 * Drives an X display through xdotool in a shell, and talks to the server directly through Xlib
 * for the clipboard and the root background. The Xlib functions open their own connection and
 * close it before returning, so no state is shared between calls.
 */
#include "tests/support/xvfb/x_tools.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace testing_support {

// The shell parses `args`, so text with spaces or special characters must arrive already quoted.
// The value is what std::system returns: 0 is success, but on Linux an exit code of 1 appears as
// 256.
int xdotool(const std::string& display, const std::string& args) {
  const std::string command = "DISPLAY=" + display + " xdotool " + args + " >/dev/null 2>&1";
  return std::system(command.c_str());
}

// Trailing newlines are kept. An empty string can mean no output, a failed command or a failed
// popen.
std::string xdotoolOutput(const std::string& display, const std::string& args) {
  const std::string command = "DISPLAY=" + display + " xdotool " + args + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

QImage clipboardImage(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return QImage();
  // The selection protocol needs a window to receive the reply; this one is never mapped.
  const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), png = XInternAtom(d, "image/png", False),
             property = XInternAtom(d, "ORLIX_TEST_CLIP", False);
  // The request is asynchronous: the owner converts the data, stores it in `property` on this
  // window and then sends SelectionNotify.
  XConvertSelection(d, clipboard, png, property, w, CurrentTime);
  XFlush(d);
  QImage image;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    // XNextEvent blocks when the queue is empty, so polling XPending first keeps the ten-second
    // limit effective.
    if (XPending(d) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != SelectionNotify) continue;
    // None means that there is no owner or that it refused PNG; the loop then ends at once with a
    // null image.
    if (e.xselection.property != None) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      // The length is counted in 32-bit units, so 1 << 24 allows up to 64 MiB.
      XGetWindowProperty(d, w, property, 0, 1 << 24, False, AnyPropertyType, &type, &format, &count, &after, &data);
      if (data) {
        image = QImage::fromData(data, int(count), "PNG");
        XFree(data);
      }
    }
    break;
  }
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return image;
}

bool setRootPicture(const std::string& display, const QImage& picture) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  const int screen = DefaultScreen(d);
  const Window root = RootWindow(d, screen);
  const int depth = DefaultDepth(d, screen);
  // The pixels are sent as 32-bit words, which fits these two depths.
  if (depth != 24 && depth != 32) {
    XCloseDisplay(d);
    return false;
  }
  QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
  const Pixmap pixmap = XCreatePixmap(d, root, unsigned(rgb.width()), unsigned(rgb.height()), unsigned(depth));
  // Format_RGB32 rows are 32-bit 0xffRRGGBB words: the server's 24-bit TrueColor layout on this machine.
  XImage* image = XCreateImage(d, DefaultVisual(d, screen), unsigned(depth), ZPixmap, 0,
                               reinterpret_cast<char*>(rgb.bits()), unsigned(rgb.width()), unsigned(rgb.height()), 32,
                               int(rgb.bytesPerLine()));
  const GC gc = XCreateGC(d, pixmap, 0, nullptr);
  XPutImage(d, pixmap, gc, image, 0, 0, 0, 0, unsigned(rgb.width()), unsigned(rgb.height()));
  // XDestroyImage would otherwise free the pixel memory, which belongs to the QImage.
  image->data = nullptr;  // owned by `rgb`
  XDestroyImage(image);
  XFreeGC(d, gc);
  XSetWindowBackgroundPixmap(d, root, pixmap);
  // Setting the background does not repaint; clearing the window makes the new one visible. A
  // picture smaller than the root is tiled.
  XClearWindow(d, root);
  XFreePixmap(d, pixmap);  // the root keeps its background
  // Waits until the server has handled the requests, so a grab made after returning sees the
  // picture.
  XSync(d, False);
  XCloseDisplay(d);
  return true;
}

}  // namespace testing_support
