// A keyring that asks for its password at start (a keyring locked by the
// user, or none made yet): Zazur keeps its pairing code there, and the
// desktop's password prompt waits for the user. Meanwhile the notch is there
// and opens on hover as always; nothing waits for the prompt.

#include "Rig.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace zazur::journey;

namespace {

// The keyring's prompter (gcr's, a window on this display) is started by the
// session bus on demand: the bus must know the display, as a desktop
// session's bus does.
bool letTheBusStartThePrompter(Rig& rig) {
  qDBusRegisterMetaType<QMap<QString, QString>>();
  auto bus = QDBusConnection::connectToBus(rig.busAddress(), QStringLiteral("journey-activation"));
  auto call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                             QStringLiteral("org.freedesktop.DBus"),
                                             QStringLiteral("UpdateActivationEnvironment"));
  call << QVariant::fromValue(QMap<QString, QString>{{QStringLiteral("DISPLAY"), rig.display().name()},
                                                     {QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8")}});
  const QDBusMessage reply = bus.call(call, QDBus::Block, 5000);
  if (reply.type() != QDBusMessage::ReplyMessage) rig.note(QStringLiteral("activation environment: ") + reply.errorMessage());
  QDBusConnection::disconnectFromBus(QStringLiteral("journey-activation"));
  return reply.type() == QDBusMessage::ReplyMessage;
}

// The password prompt's window (it also holds the pointer and the keyboard).
bool promptShows(Rig& rig) {
  for (const XWindowInfo& w : rig.display().windows())
    if (w.viewable && w.className.contains(QStringLiteral("prompter"), Qt::CaseInsensitive)) return true;
  return false;
}

}  // namespace

TEST(LockedKeyring, TheNotchShowsAndOpensWhileTheKeyringAsksForItsPassword) {
  // Receiving was on last time: the pairing code is read, or made and stored,
  // at start.
  Rig rig({.keyring = Keyring::locked, .defaults = {{QStringLiteral("catchEnabled"), true}}});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  ASSERT_TRUE(letTheBusStartThePrompter(rig));
  const int width = rig.display().size().width();
  const QPoint pill{width / 2, 4}, away{width / 2, rig.display().size().height() / 2};
  // Open, a dark panel beside and below the pill; closed, the desktop there
  // (on the side away from the prompt, which shows at the top left).
  const QPoint beside[] = {{width / 2 + 150, 60}, {width / 2 + 100, 80}};
  auto open = [&] {
    return std::all_of(std::begin(beside), std::end(beside),
                       [&](QPoint p) { return rig.display().pixel(p).lightness() <= 40; });
  };
  auto closed = [&] {
    return std::all_of(std::begin(beside), std::end(beside),
                       [&](QPoint p) { return sameColour(rig.display().pixel(p), QColor::fromRgb(desktopColour)); });
  };
  rig.display().moveTo(away);
  rig.startZazur();

  ASSERT_TRUE(rig.waitFor([&] { return promptShows(rig); }, QStringLiteral("the keyring asks for its password")))
      << "the keyring never asked";
  ASSERT_TRUE(rig.waitForWindow(QStringLiteral("Zazur"))) << "the notch window never showed while the keyring asked";
  ASSERT_TRUE(rig.waitFor(closed, QStringLiteral("the notch rests closed")));
  rig.screenshot(QStringLiteral("asking"));

  // Hover opens the notch promptly, the prompt still waiting.
  rig.display().moveTo(pill);
  QElapsedTimer t;
  t.start();
  ASSERT_TRUE(rig.waitFor(open, QStringLiteral("the notch opened")))
      << "the notch did not open while the keyring asked";
  EXPECT_LE(t.elapsed(), 1500) << "the notch opened only after " << t.elapsed() << " ms";
  rig.screenshot(QStringLiteral("open-while-asking"));
  EXPECT_TRUE(promptShows(rig)) << "the prompt still waits for the user";
  rig.display().moveTo(away);
  EXPECT_TRUE(rig.waitFor(closed, QStringLiteral("the notch closed")));
}
