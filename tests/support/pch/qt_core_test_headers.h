// The test headers and the Qt Core headers the Qt-side tests include (RORA_TEST_PCH). Only headers
// whose content does not depend on which Qt modules a program links (not QtTest).
#include "tests/support/pch/test_headers.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
