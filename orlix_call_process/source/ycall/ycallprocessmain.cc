/*
 * Runs the call process from command line to exit code: it sets up the Qt application, applies the
 * device choice from the environment, then builds the root controller and enters the event loop.
 * The order matters, since Qt attributes go before the application object and the root needs that
 * object to exist. The root lives in an inner scope, so it is destroyed before the device choice
 * is released and before the application goes. A wrong argument count or an unready pipe link ends
 * the run early with its own exit code.
 */
#include "orlix_call_process/source/ycall/ycallprocessmain.h"

#include <QApplication>
#include <QIcon>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "orlix_call_process/source/ui/windows/localizedtexttable.h"
#include "orlix_call_process/source/ycall/common/ycalllog.h"
#include "orlix_call_process/source/ycall/device/ydevicechoice.h"
#include "orlix_call_process/source/ycall/ycrashdump.h"
#include "platform/os/heap_release.h"

// Stays outside the namespace because Q_INIT_RESOURCE declares an external function and does not
// work from inside one.
static void initCallProcessResources() { Q_INIT_RESOURCE(ycallprocess); }

namespace rora_call {

namespace {

// The toolkit sees the program name only, never the pipe names.
std::unique_ptr<QApplication> makeApplication(const char* programName) {
  // QApplication keeps references to the count and the argument array, so all three are static and
  // outlive it. They are filled again on each call because Qt may change them and the application
  // can be made twice.
  static std::string name;
  static char* args[2] = {nullptr, nullptr};
  static int count = 1;
  name = programName ? programName : "OrlixCall";
  args[0] = name.data();
  count = 1;
  return std::make_unique<QApplication>(count, args);
}

}  // namespace

int callProcessMain(int argc, char** argv, YCallProcessOptions options) {
  fflush(stdout);
  YCALL_LOG(kLogMain, "Call process loaded");
  prepareCrashStack();
  // Qt reads these attributes while the application is constructed, so setting them later would
  // come too late.
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
  QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
  QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
  const char* programName = argc > 0 ? argv[0] : nullptr;
  std::unique_ptr<QApplication> app = makeApplication(programName);
  // The module type can be asked only once an application exists. With OpenGL ES the first one is
  // dropped, the 3.0 default format is set, and a second is built so that its shared context uses
  // that format. The reset comes first because only one application object may exist at a time.
  if (QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGLES) {
    app.reset();
    QSurfaceFormat format;
    format.setVersion(3, 0);
    QSurfaceFormat::setDefaultFormat(format);
    app = makeApplication(programName);
  }
  // The program name plus two pipe names make three arguments.
  if (argc != 3) {
    YCALL_LOG(kLogError, "Start process failed! Invalid parameter");
    return kExitInvalidParameter;
  }
  const std::string pipePair = std::string(argv[1]) + ";" + argv[2];
  const YDeviceChoice devices = YDeviceChoice::fromEnvironment();
  std::vector<std::string> deviceErrors;
  // A failed device choice is reported line by line, but the process still goes on to start.
  if (!applyDeviceChoice(devices, &deviceErrors))
    for (const auto& line : deviceErrors) {
      YCALL_LOG(kLogError, "Device choice: %s", line.c_str());
      fprintf(stderr, "OrlixCall: %s\n", line.c_str());
    }
  if (const char* origin = std::getenv(LocalizedTextTable::kHelpOriginVariable)) {
    // A variable that is set but empty counts as not set and gives no message.
    if (*origin && !LocalizedTextTable::setHelpOrigin(origin))
      fprintf(stderr, "OrlixCall: %s is not the http or https address of a host; the help links keep %s\n",
              LocalizedTextTable::kHelpOriginVariable, LocalizedTextTable::helpLink().c_str());
  }
  if (devices.fileAudio()) YCALL_LOG(kLogMain, "Audio devices: files");
  if (devices.fileCamera()) YCALL_LOG(kLogMain, "Camera: file");
  int code = 0;
  {
    YCallProcess root(pipePair, std::move(options));
    if (!root.isReady()) {
      YCALL_LOG(kLogError, "Ipc not ready");
      code = kExitIpcNotReady;
    } else {
      // Must run before the icon below is loaded from its ":/" path.
      initCallProcessResources();
      QApplication::setWindowIcon(QIcon(":/icon/resources/offical/icon-audio.ico"));
      QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
      QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
      // Call windows come and go while the process keeps running, so closing the last one must not
      // end the event loop.
      QApplication::setQuitOnLastWindowClosed(false);
      QTimer heapRelease;
      QObject::connect(&heapRelease, &QTimer::timeout, [] { os::releaseFreeHeap(); });
      heapRelease.start(os::kHeapReleaseIntervalMs);
      QApplication::exec();
    }
  }
  const std::string fileTimes = releaseDeviceChoice();
  if (!fileTimes.empty()) {
    YCALL_LOG(kLogMain, "Device choice: %s", fileTimes.c_str());
    fprintf(stderr, "OrlixCall: %s\n", fileTimes.c_str());
  }
  return code;
}

}  // namespace rora_call
