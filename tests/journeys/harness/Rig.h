#pragma once
// Everything one journey runs in: a private X display, a fresh home with its
// own XDG folders, a private session bus and, where the journey asks for
// them, a window manager, a compositing manager, PulseAudio with a null sink
// and a Secret Service keyring. Zazur is started from the built executable
// with that environment, as a user would start it. Everything started is
// ended when the rig goes, also when the case fails.
//
//   Rig rig({.screen = {1512, 982}, .windowManager = true});
//   ASSERT_TRUE(rig.ready()) << rig.why();
//   rig.startZazur();
//   ASSERT_TRUE(rig.waitForWindow("Bem-vindo ao Zazur"));
//   rig.screenshot("onboarding");

#include "XDisplay.h"
#include "Child.h"

#include "support/PrivatePulseServer.h"

#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zazur::journey {

enum class Keyring { none, unlocked, locked };

struct RigOptions {
  QSize screen{1920, 1080};
  bool windowManager = false;  // openbox, an EWMH window manager
  bool compositor = false;     // xcompmgr; startCompositor() can start it later
  bool pulseAudio = false;     // a private server with one null sink, "speakers"
  Keyring keyring = Keyring::none;
  // Written to the defaults file before the first start.
  QVariantMap defaults;
  // Journeys that are not about the first start skip the onboarding.
  bool onboardingDone = true;
  // The screen has a camera housing (a notch): the pill shows, black, even
  // with nothing to show. Without one, an idle pill is blank.
  bool notch = false;
};

// How long a journey waits for what a user would see, at most. Generous: the
// machine running the suite may be busy.
inline constexpr int patience = 30000;

class Rig {
 public:
  explicit Rig(RigOptions options = {});
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  bool ready() const { return why_.isEmpty(); }
  const QString& why() const { return why_; }

  XDisplay& display() { return *display_; }
  const RigOptions& options() const { return options_; }
  QString home() const { return dir_.filePath(QStringLiteral("home")); }
  QString dataHome() const { return dir_.filePath(QStringLiteral("home/.local/share")); }
  QString configHome() const { return dir_.filePath(QStringLiteral("home/.config")); }
  QString runtimeDir() const { return dir_.filePath(QStringLiteral("runtime")); }
  QString defaultsFile() const { return configHome() + QStringLiteral("/Zazur/UserDefaults.json"); }
  // The defaults Zazur has written (empty when none could be read).
  QVariantMap storedDefaults() const;
  const QString& busAddress() const { return busAddress_; }
  const test::PrivatePulseServer* pulse() const { return pulse_.get(); }
  // The environment every program of the journey gets.
  QProcessEnvironment environment() const;

  // Starts Zazur (again); the n-th start's process is zazur(n).
  Child& startZazur(const QStringList& arguments = {});
  Child& zazur(int n = 0) { return *zazur_.at(std::size_t(n)); }
  bool startCompositor();
  void stopCompositor();
  bool compositorRunning() const;

  // Runs the event loop until `condition` holds; false after `ms`. The
  // condition and how long it took go to the case's log.
  bool waitFor(const std::function<bool()>& condition, const QString& what, int ms = patience);
  std::optional<XWindowInfo> waitForWindow(const QString& title, int ms = patience);
  // Waits until the pixel at `p` is (nearly) `colour`.
  bool waitForPixel(QPoint p, QColor colour, int ms = patience);

  // The area once it stops changing (animations done).
  QImage settledScreenshot(QRect area, int ms = patience);

  // Saves the screen (or a part) as "<n>-<name>.png" in the case's output
  // folder; returns its path.
  QString screenshot(const QString& name, QRect area = {});
  // The case's output folder in the build tree: screenshots, program logs.
  const QString& outputDir() const { return output_; }
  void note(const QString& line) const;

 private:
  bool startKeyring();
  bool startBus();
  bool waitForSelection(const char* selection, bool owned, int ms);

  RigOptions options_;
  QString why_;
  QString output_;
  QTemporaryDir dir_;
  std::unique_ptr<XDisplay> display_;
  // The session bus runs with the journey's environment, so what it
  // starts on demand (a keyring, a portal) lives in the journey's home.
  Child bus_;
  QString busAddress_;
  std::unique_ptr<test::PrivatePulseServer> pulse_;
  Child windowManager_;
  Child compositor_;
  Child keyring_;
  std::vector<std::unique_ptr<Child>> zazur_;
  int shots_ = 0;
};

// Near enough to count as that colour (screens blend edges).
bool sameColour(QColor a, QColor b, int tolerance = 12);
// The same picture to the eye: of the same size, and at most `share` of the
// pixels differ beyond sameColour's tolerance (a glint, a blinking caret).
bool samePicture(const QImage& a, const QImage& b, double share = 0.01);

}  // namespace zazur::journey
