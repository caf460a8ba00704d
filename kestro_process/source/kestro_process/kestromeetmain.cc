#include "kestro_process/source/kestro_process/kestromeetmain.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QOpenGLContext>
#include <QStandardPaths>
#include <QSurfaceFormat>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "kestro_process/source/kestro_common/db/dbutil.h"
#include "kestro_process/source/kestro_common/klog.h"
#include "kestro_process/source/kestro_meeting/sharedwindowsstate.h"
#include "kestro_process/source/kestro_process/uiexecutor.h"
#include "kestro_process/source/ui/kestrouimanager.h"
#include "orlix_call_process/source/ycall/device/ydevicechoice.h"
#include "orlix_call_process/source/ycall/ycrashdump.h"
#include "platform/os/heap_release.h"
#include "rora/common/rtc_log.h"
#include "rora/conference/kestro/kestro_call_peer.h"

static void initKestroMeetResources() { Q_INIT_RESOURCE(kestromeet); }

namespace kestro_native {

namespace {

// The toolkit sees the program name only, never the pipe names.
std::unique_ptr<QApplication> makeApplication() {
  static char name[] = "KestroMeet";
  static char* args[2] = {name, nullptr};
  static int count = 1;
  count = 1;
  return std::make_unique<QApplication>(count, args);
}

void mkdirOneLevel(const QString& path) {
  QDir dir;
  if (!dir.exists(path)) dir.mkdir(path);
}

}  // namespace

std::string kestroDataFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString() + "/Kestro";
}

int kestroMeetMain(int argc, char** argv, KestroProcessOptions options) {
  // The chat store's pass phrase leaves the environment first, while this is the only thread: no
  // program started later inherits it, and no other thread reads the environment meanwhile.
  DbUtil::takePassPhraseSetting();
  // The meeting engine writes its lines to standard output, the log channel the chat client reads.
  // Nothing in this process sets the engine log level (it stays 0), so the only engine lines are
  // the failure lines, which pass level 1 themselves; no engine log file is opened.
  rora::setEngineLogOutput(rora::EngineLogOutput::Stdout);
  fflush(stdout);
  KLOG(kLogMain, "kestro process loaded");
  rora_call::prepareCrashStack();
  rora_call::setCrashDumpFile(QDir::cleanPath(QDir::currentPath() + "/../kestro.dmp").toStdString());
  QApplication::setAttribute(Qt::AA_ShareOpenGLContexts, true);
  QApplication::setAttribute(Qt::AA_UseHighDpiPixmaps, true);
  QApplication::setAttribute(Qt::AA_EnableHighDpiScaling, true);
  std::unique_ptr<QApplication> app = makeApplication();
  if (QOpenGLContext::openGLModuleType() == QOpenGLContext::LibGLES) {
    app.reset();
    QSurfaceFormat format;
    format.setVersion(3, 0);
    QSurfaceFormat::setDefaultFormat(format);
    app = makeApplication();
  }
  UIExecutor::instance();
  QApplication::setEffectEnabled(Qt::UI_AnimateCombo, false);
  QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false);
  initKestroMeetResources();
  QApplication::setWindowIcon(QIcon(":/icon/resources/offical/icon.ico"));
  QApplication::setApplicationName("Kestro");
  QGuiApplication::setDesktopFileName(kApplicationId);
  const QString data = QString::fromStdString(kestroDataFolder());
  mkdirOneLevel(data);
  mkdirOneLevel(data + "/downloads/");
  mkdirOneLevel(data + "/downloads/avatars");
  if (argc != 3) {
    KLOG(kLogError, "Start process failed! Invalid parameter");
    app.release();  // lives until the process ends
    return kExitInvalidParameter;
  }
  if (!options.uiFactory) {
    options.uiFactory = [](YUiEventCallback* events) -> std::shared_ptr<KestroUiManagerApi> {
      return std::make_shared<KestroUiManager>(events);
    };
  }
  if (!options.meeting.peerFactory)
    options.meeting.peerFactory = [] { return std::make_shared<rora::kestro::KestroCallPeer>(); };
  if (!options.meeting.shareState) options.meeting.shareState = std::make_shared<SharedWindowsState>();
  const rora_call::YDeviceChoice devices = rora_call::YDeviceChoice::fromEnvironment();
  std::vector<std::string> deviceErrors;
  if (!rora_call::applyDeviceChoice(devices, &deviceErrors))
    for (const auto& line : deviceErrors) {
      KLOG(kLogError, "Device choice: %s", line.c_str());
      fprintf(stderr, "KestroMeet: %s\n", line.c_str());
    }
  if (devices.fileAudio()) KLOG(kLogMain, "Audio devices: files");
  if (devices.fileCamera()) KLOG(kLogMain, "Camera: file");
  const std::string pipeNames = std::string(argv[1]) + ";" + argv[2];
  int code = 0;
  {
    KestroProcess root(pipeNames, std::move(options));
    if (!root.isIpcReady()) {
      KLOG(kLogError, "Ipc not ready");
      code = kExitIpcNotReady;
    } else {
      QGuiApplication::setQuitOnLastWindowClosed(false);
      QTimer heapRelease;
      QObject::connect(&heapRelease, &QTimer::timeout, [] { os::releaseFreeHeap(); });
      heapRelease.start(os::kHeapReleaseIntervalMs);
      QApplication::exec();
    }
  }
  const std::string fileTimes = rora_call::releaseDeviceChoice();
  if (!fileTimes.empty()) {
    KLOG(kLogMain, "Device choice: %s", fileTimes.c_str());
    fprintf(stderr, "KestroMeet: %s\n", fileTimes.c_str());
  }
  app.release();  // lives until the process ends
  return code;
}

}  // namespace kestro_native
