/*
 * Builds a journey's private world step by step in the constructor, each step relying on the ones
 * before it: folders, defaults file, display, bus, then the optional services. The first step that
 * fails leaves its reason in why_ and ends the build, which is what ready() reports. Programs get
 * their surroundings from environment(), put together from whatever members are set at that
 * moment, so the order of the steps decides what each one sees. Waiting goes through waitFor(),
 * which keeps Qt's event loop turning and logs the outcome. The destructor ends Zazur before the
 * services it uses.
 */
#include "Rig.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zazur::journey {

namespace {

// The name becomes the output folder. A parameterised case has slashes in its name, which the
// constructor turns into underscores so that it stays one folder.
QString caseName() {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return info ? QStringLiteral("%1.%2").arg(QString::fromLatin1(info->test_suite_name()),
                                            QString::fromLatin1(info->name()))
              : QStringLiteral("outside-a-case");
}

}  // namespace

// Compares channel by channel and ignores alpha. With a tolerance of 12, a red of 200 matches 212
// but not 213. An invalid colour matches nothing, not even another invalid one.
bool sameColour(QColor a, QColor b, int tolerance) {
  return a.isValid() && b.isValid() && std::abs(a.red() - b.red()) <= tolerance &&
         std::abs(a.green() - b.green()) <= tolerance && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Two null images do not count as the same. For 100 by 50 pixels and a share of 0.01, up to 50
// pixels may differ.
bool samePicture(const QImage& a, const QImage& b, double share) {
  if (a.size() != b.size() || a.isNull()) return false;
  qint64 differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (!sameColour(a.pixelColor(x, y), b.pixelColor(x, y))) ++differing;
  return differing <= share * a.width() * a.height();
}

// A failed step returns early without throwing, so the object exists and its destructor still
// runs. Members of later steps are then unset, display_ possibly among them, so a case has to
// check ready() before it uses the rig.
Rig::Rig(RigOptions options) : options_(std::move(options)) {
  output_ = QStringLiteral(ZAZUR_JOURNEY_OUTPUT "/") + caseName().replace(QLatin1Char('/'), QLatin1Char('_'));
  // Program logs and journey.log are opened for appending, so without this a rerun would add to
  // the previous run's.
  QDir(output_).removeRecursively();
  QDir().mkpath(output_);
  if (!dir_.isValid()) {
    why_ = QStringLiteral("no temporary folder");
    return;
  }
  for (const QString& sub : {home(), dataHome(), configHome(), dir_.filePath(QStringLiteral("home/.cache")),
                             dir_.filePath(QStringLiteral("home/.local/state")), runtimeDir()})
    QDir().mkpath(sub);
  // The XDG rules want the runtime folder open to its owner alone, and programs may refuse one
  // that is not.
  QFile::setPermissions(runtimeDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

  QVariantMap defaults = options_.defaults;
  // A value given by the journey wins, even false, and then lastSeenVersion is left alone as well.
  if (options_.onboardingDone && !defaults.contains(QStringLiteral("hasCompletedOnboarding")))
  {
    defaults.insert(QStringLiteral("hasCompletedOnboarding"), true);
    // Seen every version: no "Novidades" window either.
    defaults.insert(QStringLiteral("lastSeenVersion"), QStringLiteral("9999.0"));
  }
  // With onboardingDone off and no defaults given, no file is made and Zazur meets a truly fresh
  // home.
  if (!defaults.isEmpty()) {
    QDir().mkpath(configHome() + QStringLiteral("/Zazur"));
    QFile file(defaultsFile());
    if (!file.open(QIODevice::WriteOnly) || file.write(platform::FileUserDefaults::encode(defaults)) < 0) {
      why_ = QStringLiteral("cannot write the defaults file");
      return;
    }
  }

  display_ = std::make_unique<XDisplay>(options_.screen);
  if (!display_->available()) {
    why_ = display_->why();
    return;
  }
  if (!startBus()) {
    why_ = QStringLiteral("no private session bus (dbus-daemon)");
    return;
  }
  if (options_.pulseAudio) {
    pulse_ = std::make_unique<test::PrivatePulseServer>();
    if (!pulse_->available()) {
      why_ = pulse_->why();
      return;
    }
  }
  // startKeyring() names the cause itself when the program is not installed; the general text only
  // fills in for its other failures.
  if (options_.keyring != Keyring::none && !startKeyring()) {
    if (why_.isEmpty()) why_ = QStringLiteral("gnome-keyring-daemon did not come up");
    return;
  }
  if (options_.windowManager) {
    windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")}, environment(),
                         output_ + QStringLiteral("/openbox.log"));
    // A started process is not yet a managing one. An EWMH window manager sets this root property
    // once it has taken over the screen.
    if (!waitFor([this] { return !display_->property(display_->root(), "_NET_SUPPORTING_WM_CHECK").isEmpty(); },
                 QStringLiteral("the window manager runs"))) {
      why_ = QStringLiteral("openbox did not come up");
      return;
    }
  }
  if (options_.compositor && !startCompositor()) why_ = QStringLiteral("xcompmgr did not come up");
}

Rig::~Rig() {
  // Each Zazur still running ends as at a log-out (SIGTERM, which it
  // handles). Whether it ended so or by itself, an orderly quit exits 0: a
  // crash, a hang or a sanitized build's report at exit fails the case.
  for (std::size_t i = 0; i < zazur_.size(); ++i) {
    Child& z = *zazur_[i];
    if (z.running()) z.process().terminate();
    const bool hung = z.running() && !z.process().waitForFinished(patience);
    // Zero wait: the process has either ended by now or hung. Both a hang and a death by signal
    // come back empty, which is why `hung` is noted beforehand.
    const std::optional<int> code = z.waitForExit(0);
    // An empty optional is unequal to 0 too, so this one test catches hangs, signals and nonzero
    // exits alike.
    if (code != 0)
      ADD_FAILURE() << "Zazur (" << i + 1 << ") did not quit cleanly: "
                    << (hung   ? std::string("still running after SIGTERM")
                        : code ? "exit status " + std::to_string(*code)
                               : "ended by a signal")
                    << "; see zazur-" << i + 1 << ".log";
    z.stop();
  }
  // The clients go first, the bus last. The display, the sound server and the temporary folder are
  // members, so they outlive this body.
  zazur_.clear();
  compositor_.stop();
  windowManager_.stop();
  keyring_.stop();
  bus_.stop();
}

bool Rig::startBus() {
  QProcess& daemon = bus_.process();
  // Standard output has to stay a readable pipe carrying only the address, so no log is passed to
  // start() and just the error channel goes to a file.
  daemon.setStandardErrorFile(output_ + QStringLiteral("/dbus-daemon.log"));
  if (!bus_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--print-address=1")},
                  environment()))
    return false;
  QByteArray line;
  QElapsedTimer t;
  t.start();
  // The address may arrive in pieces, so reading goes on until a newline, the daemon's end or the
  // time limit.
  while (!line.contains('\n') && t.elapsed() < patience && bus_.running()) {
    daemon.waitForReadyRead(1000);
    line += daemon.readAllStandardOutput();
  }
  busAddress_ = QString::fromUtf8(line).trimmed().section(QLatin1Char('\n'), 0, 0);
  return !busAddress_.isEmpty();
}

QProcessEnvironment Rig::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Inherited from the desktop, these would lead programs to the real session or alter the
  // picture: QT_SCALE_FACTOR=2, for one, would double the size of Qt windows.
  for (const char* name : {"WAYLAND_DISPLAY", "XAUTHORITY", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP",
                           "DESKTOP_SESSION", "QT_QPA_PLATFORMTHEME", "QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS",
                           "GNOME_KEYRING_CONTROL", "SSH_AUTH_SOCK", "SESSION_MANAGER", "XDG_DATA_DIRS_EXTRA"})
    env.remove(QString::fromLatin1(name));
  env.insert(QStringLiteral("HOME"), home());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
  env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
  env.insert(QStringLiteral("XDG_CACHE_HOME"), dir_.filePath(QStringLiteral("home/.cache")));
  env.insert(QStringLiteral("XDG_STATE_HOME"), dir_.filePath(QStringLiteral("home/.local/state")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir());
  env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
  env.insert(QStringLiteral("DISPLAY"), display_ ? display_->name() : QString());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
  if (options_.notch) env.insert(QStringLiteral("ZAZUR_SIMULATED_NOTCH"), QStringLiteral("1"));
  else env.remove(QStringLiteral("ZAZUR_SIMULATED_NOTCH"));
  // While the bus itself is being started the address is still empty, and removing the variable
  // keeps the desktop's bus out.
  if (!busAddress_.isEmpty()) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
  else env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  // No sound server unless the journey has one: never the desktop's.
  env.insert(QStringLiteral("PULSE_SERVER"), pulse_ ? pulse_->address()
                                                     : QStringLiteral("unix:") + runtimeDir() + QStringLiteral("/none"));
  env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtimeDir() + QStringLiteral("/pulse"));
  return env;
}

// Read from disk on each call. A missing file and one that does not decode both give an empty map.
QVariantMap Rig::storedDefaults() const {
  QFile file(defaultsFile());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return platform::FileUserDefaults::decode(file.readAll()).value_or(QVariantMap());
}

// Logs count from 1 but zazur() from 0: the first start is zazur(0) and writes zazur-1.log. The
// returned reference survives later starts, since the vector holds pointers.
Child& Rig::startZazur(const QStringList& arguments) {
  auto child = std::make_unique<Child>();
  const QString log = output_ + QStringLiteral("/zazur-%1.log").arg(zazur_.size() + 1);
  note(QStringLiteral("starting Zazur (%1), log %2").arg(zazur_.size() + 1).arg(log));
  // ZAZUR_JOURNEY_APP runs another build of Zazur (an older one, to compare).
  const QString program = qEnvironmentVariable("ZAZUR_JOURNEY_APP", QStringLiteral(ZAZUR_APP_EXECUTABLE));
  const bool started = child->start(program, arguments, environment(), log);
  EXPECT_TRUE(started) << "Zazur could not be started";
  zazur_.push_back(std::move(child));
  return *zazur_.back();
}

// An owner of 0 means that nobody holds the selection.
bool Rig::waitForSelection(const char* selection, bool owned, int ms) {
  return waitFor([&] { return (display_->selectionOwner(selection) != 0) == owned; },
                 QStringLiteral("%1 %2").arg(QLatin1String(selection), owned ? "owned" : "free"), ms);
}

bool Rig::startCompositor() {
  if (compositorRunning()) return true;
  compositor_.start(QStringLiteral("xcompmgr"), {}, environment(), output_ + QStringLiteral("/xcompmgr.log"));
  // A compositing manager for screen 0 claims this selection, so it tells more than the process
  // merely running.
  return waitForSelection("_NET_WM_CM_S0", true, patience);
}

void Rig::stopCompositor() {
  compositor_.stop();
  // The selection is freed when the X server drops the client, so waiting here keeps the next step
  // from still seeing a compositor.
  waitForSelection("_NET_WM_CM_S0", false, patience);
}

bool Rig::compositorRunning() const { return compositor_.running(); }

bool Rig::startKeyring() {
  const QString program = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
  if (program.isEmpty()) {
    why_ = QStringLiteral("gnome-keyring-daemon is not installed");
    return false;
  }
  // Unlocked with a password on standard input, as a login would; it makes the
  // "login" collection on first use.
  keyring_.start(program,
                 {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")},
                 environment(), output_ + QStringLiteral("/gnome-keyring.log"), QByteArrayLiteral("journey"));
  // A named connection to the rig's own bus, since Qt's default session bus would be the one of
  // the test process.
  auto bus = QDBusConnection::connectToBus(busAddress_, QStringLiteral("journey-keyring"));
  const QString service = QStringLiteral("org.freedesktop.secrets");
  // Asked without starting anything on demand: ours must be the one.
  const bool up = waitFor(
      [&] {
        auto msg = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                  QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        msg << service;
        const QDBusMessage reply = bus.call(msg, QDBus::Block, 2000);
        // The name having an owner is not enough: our own daemon must be alive as well.
        return keyring_.running() && reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
      },
      QStringLiteral("the keyring is on the bus"));
  bool ok = up;
  if (up && options_.keyring == Keyring::locked) {
    auto msg = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/secrets"),
                                              QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("Lock"));
    msg << QVariant::fromValue(QList<QDBusObjectPath>{
        QDBusObjectPath(QStringLiteral("/org/freedesktop/secrets/collection/login"))});
    // An error, or no reply within 5 seconds, makes the whole keyring start fail.
    ok = bus.call(msg, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
  }
  // Qt keeps named connections for the whole process; left in place, the next rig would get this
  // one, tied to a bus that is gone.
  QDBusConnection::disconnectFromBus(QStringLiteral("journey-keyring"));
  return ok;
}

// Opened and closed for every line, so the notes so far are in the file even if the test process
// crashes.
void Rig::note(const QString& line) const {
  QFile log(output_ + QStringLiteral("/journey.log"));
  if (log.open(QIODevice::Append)) log.write(line.toUtf8() + '\n');
}

// The condition is tried before the clock is looked at, so it runs at least once and can succeed
// even with an `ms` of 0. A slow condition can overrun the limit, as time is only checked between
// tries.
bool Rig::waitFor(const std::function<bool()>& condition, const QString& what, int ms) {
  QElapsedTimer t;
  t.start();
  while (!condition()) {
    if (t.elapsed() > ms) {
      note(QStringLiteral("NOT after %1 ms: %2").arg(t.elapsed()).arg(what));
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(15);
  }
  note(QStringLiteral("after %1 ms: %2").arg(t.elapsed()).arg(what));
  return true;
}

std::optional<XWindowInfo> Rig::waitForWindow(const QString& title, int ms) {
  std::optional<XWindowInfo> found;
  if (!waitFor([&] { return (found = display_->window(title)).has_value(); },
               QStringLiteral("window \"%1\"").arg(title), ms)) {
    // On a timeout the log lists the windows that do exist, which shows a changed title or a
    // window that never came.
    for (const XWindowInfo& w : display_->windows())
      note(QStringLiteral("  there is \"%1\" (%2) %3,%4 %5x%6%7")
               .arg(w.title, w.className)
               .arg(w.geometry.x())
               .arg(w.geometry.y())
               .arg(w.geometry.width())
               .arg(w.geometry.height())
               .arg(w.viewable ? QStringLiteral(" viewable") : QString()));
  }
  return found;
}

bool Rig::waitForPixel(QPoint p, QColor colour, int ms) {
  return waitFor([&] { return sameColour(display_->pixel(p), colour); },
                 QStringLiteral("pixel %1,%2 is %3").arg(p.x()).arg(p.y()).arg(colour.name()), ms);
}

// Settled means two successive shots, at least 40 ms apart, are exactly equal: for shots A, B, B
// it ends at the third. After a timeout the latest shot is returned all the same.
QImage Rig::settledScreenshot(QRect area, int ms) {
  QImage last = display_->screenshot(area);
  waitFor(
      [&] {
        QThread::msleep(40);
        const QImage now = display_->screenshot(area);
        const bool same = now == last;
        last = now;
        return same;
      },
      QStringLiteral("the screen settled"), ms);
  return last;
}

QString Rig::screenshot(const QString& name, QRect area) {
  // Padded to two digits so that files sort in the order taken: the first shot named "onboarding"
  // becomes 01-onboarding.png.
  const QString path = output_ + QStringLiteral("/%1-%2.png").arg(++shots_, 2, 10, QLatin1Char('0')).arg(name);
  display_->screenshot(area).save(path);
  note(QStringLiteral("screenshot %1").arg(path));
  return path;
}

}  // namespace zazur::journey
