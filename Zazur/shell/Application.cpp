#include "Zazur/shell/Application.h"

#include "Zazur/shell/AppDelegate.h"
#include "Zazur/shell/MainMenuShortcuts.h"
#include "core/shell/Log.h"
#include "core/shell/MainMenu.h"
#include "platform/ProcessLimits.h"
#include "platform/System.h"

#include <QApplication>
#include <QLocalServer>
#include <QStandardPaths>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace zazur {

namespace {

const char* const lyricsURLVariable = "ZAZUR_LYRICS_URL";

const Logger& log() {
  static const Logger logger("App");
  return logger;
}

// The process-wide delegate.
std::unique_ptr<AppDelegate>& sharedDelegate() {
  static std::unique_ptr<AppDelegate> delegate;
  return delegate;
}

// One running copy per user: a second start asks the first to reopen (which
// shows the settings) and ends.
// The single-copy socket lives in the user's private runtime folder
// (XDG_RUNTIME_DIR, else Qt's private per-user fallback), never as a fixed
// name in the shared temporary folder.
QString instanceName() {
  const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (runtime.isEmpty()) return QStringLiteral("app.zazur.Zazur-%1").arg(::getuid());
  return runtime + QStringLiteral("/app.zazur.Zazur.instance");
}

bool askRunningCopyToReopen(const QByteArray& request) {
  QLocalSocket socket;
  socket.connectToServer(instanceName());
  if (!socket.waitForConnected(500)) return false;
  socket.write(request);
  socket.waitForBytesWritten(500);
  return true;
}

// A log-out or kill ends the event loop the ordinary way, so the delegate's
// termination work runs.
int signalPipe[2] = {-1, -1};
void onTerminationSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

void quitOnTerminationSignals(QObject* owner, AppDelegate* delegate) {
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [delegate] {
    char byte;
    while (::read(signalPipe[0], &byte, 1) > 0) {
    }
    delegate->terminate();
  });
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
}

}  // namespace

int runApplication(int argc, char** argv) {
  // Descriptors for the phone link's connections beside everything else; the
  // listener's caps are worked out from the limit raised here.
  platform::raiseOpenFileLimit();

  // 1. The application object.
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zazur"));
  QApplication::setOrganizationName(QStringLiteral("Zazur"));
  QApplication::setApplicationVersion(QStringLiteral(ZAZUR_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("app.zazur.Zazur"));
  // Closing the last window (settings, onboarding, what's new) never quits.
  QApplication::setQuitOnLastWindowClosed(false);

  // "--lock-screen" locks the simulated lock screen (of the running copy,
  // or of this one once it has started).
  const bool lockScreen = QCoreApplication::arguments().contains(QStringLiteral("--lock-screen"));
  if (askRunningCopyToReopen(lockScreen ? "lock\n" : "reopen\n")) {
    log().info(QStringLiteral("Zazur is already running; asked it to reopen"));
    return 0;
  }

  // 2. The delegate, on the main thread before the event loop starts.
  AppDelegate::Options options;
  // A mirror of the lyrics service (an offline one, a test's), by address.
  if (const QUrl lyrics(qEnvironmentVariable(lyricsURLVariable)); lyrics.isValid() &&
      (lyrics.scheme() == QLatin1String("https") || lyrics.scheme() == QLatin1String("http")))
    options.lyricsURL = lyrics;
  sharedDelegate() = std::make_unique<AppDelegate>(platform::System::simulated(), std::move(options));
  AppDelegate* delegate = sharedDelegate().get();

  // 3. An accessory application: no window of its own at start, a status
  // item; its windows come and go without quitting it.

  // 4. The main menu: its keys work in every window of the application.
  auto* menu = new MainMenuShortcuts(
      MainMenu::make(),
      {{QStringLiteral("showSettings:"), [delegate] { delegate->showSettings(); }},
       {QStringLiteral("terminate:"), [delegate] { delegate->terminate(); }},
       {QStringLiteral("orderFrontStandardAboutPanel:"),
        [delegate] {
          if (delegate->statusItem()) delegate->statusItem()->showAbout();
        }}},
      &app);
  app.installEventFilter(menu);

  QLocalServer::removeServer(instanceName());
  QLocalServer instance;
  instance.setSocketOptions(QLocalServer::UserAccessOption);
  if (instance.listen(instanceName())) {
    QObject::connect(&instance, &QLocalServer::newConnection, &app, [&instance, delegate] {
      while (QLocalSocket* peer = instance.nextPendingConnection()) {
        QObject::connect(peer, &QLocalSocket::readyRead, peer, [peer, delegate] {
          const QByteArray request = peer->readAll();
          if (request.startsWith("reopen")) delegate->applicationShouldHandleReopen(false);
          if (request.startsWith("lock") && delegate->system().lockScreen) delegate->system().lockScreen->lock();
          peer->disconnectFromServer();
        });
        QObject::connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
      }
    });
  }

  quitOnTerminationSignals(&app, delegate);
  QObject::connect(&app, &QCoreApplication::aboutToQuit, delegate, [delegate] { delegate->applicationWillTerminate(); });
  // Launching has finished once the event loop runs.
  QTimer::singleShot(0, delegate, [delegate, lockScreen] {
    delegate->applicationDidFinishLaunching();
    if (lockScreen && delegate->system().lockScreen) delegate->system().lockScreen->lock();
  });

  log().info(QStringLiteral("Zazur %1 started").arg(QStringLiteral(ZAZUR_VERSION)));
  // 5. The event loop.
  const int code = app.exec();
  sharedDelegate().reset();
  return code;
}

}  // namespace zazur
