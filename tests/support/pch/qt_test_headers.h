// The Qt Core test headers and the common Qt Gui and Widgets headers (RORA_TEST_PCH).
#include "tests/support/pch/qt_core_test_headers.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWidget>
