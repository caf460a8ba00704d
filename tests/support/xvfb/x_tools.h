// Driving and reading a test X server from outside a program: xdotool commands and the CLIPBOARD image.
#pragma once

#include <QImage>

#include <string>

namespace testing_support {

// Runs "xdotool ARGS" on the display; its exit status.
int xdotool(const std::string& display, const std::string& args);
// The same, with the command's standard output.
std::string xdotoolOutput(const std::string& display, const std::string& args);
// Reads the CLIPBOARD selection as PNG from whoever owns it; a null image when there is none within 10 s.
QImage clipboardImage(const std::string& display);
// Makes `picture` the root window's background (the desktop a grab sees where no window is); false
// when the display cannot be opened or its root is not 24 or 32 bits deep.
bool setRootPicture(const std::string& display, const QImage& picture);

}  // namespace testing_support
