// Sending to the phone from the screen's right edge: with receiving and
// sending on, something dragged in another application to the right edge
// brings up the edge drop panel, which takes the drop and hands it to the
// sender, which dials the phone found on the network. The network is a
// private Avahi daemon; the phone is a program that publishes the service
// with this Mac's tag and listens at its port.

#include "Rig.h"

#include "core/phonelink/CatchKeys.h"
#include "support/PrivateAvahi.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

using namespace zazur::journey;

namespace {

const QString kType = QString::fromLatin1(zazur::CatchKeys::serviceType);

QString readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The broadcast tag of this Mac's service ("k=…" of its text record), once
// avahi-browse resolves it.
QString macTag(const zazur::test::PrivateAvahi& avahi) {
  static const QRegularExpression tag(QStringLiteral("\"k=([^\"]+)\""));
  for (const QString& line : avahi.browseResolved(kType)) {
    if (!line.contains(QLatin1String("\"r=mac\""))) continue;
    const auto m = tag.match(line);
    if (m.hasMatch()) return m.captured(1);
  }
  return {};
}

// Drags a text, offered as `types` (none: the tool's usual three), to the
// right edge and drops it there.
void dragTextToTheEdge(const QStringList& types) {
  zazur::test::PrivateAvahi avahi;
  ASSERT_TRUE(avahi.available()) << avahi.whyNot().toStdString();
  // Zazur finds the daemon on the system bus its environment names.
  const QString systemBus = avahi.environment().value(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"));
  if (!systemBus.isEmpty()) qputenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus.toUtf8());

  Rig rig({.keyring = Keyring::unlocked,
           .defaults = {{QStringLiteral("catchEnabled"), true}, {QStringLiteral("portalSendEnabled"), true}},
           .notch = true});
  ASSERT_TRUE(rig.ready()) << rig.why().toStdString();
  const QSize screen = rig.display().size();
  rig.display().moveTo({300, 700});
  rig.startZazur();

  // The phone: a listener, published with the tag this Mac advertises.
  QTcpServer phoneListener;
  ASSERT_TRUE(phoneListener.listen(QHostAddress::Any));
  int dialled = 0;
  QObject::connect(&phoneListener, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* s = phoneListener.nextPendingConnection()) {
      ++dialled;
      s->deleteLater();
    }
  });
  QString tag;
  ASSERT_TRUE(rig.waitFor([&] { return !(tag = macTag(avahi)).isEmpty(); },
                          QStringLiteral("the Mac is seen on the network"), 3 * patience))
      << "Zazur never advertised itself";
  QProcess phone;
  phone.setProcessEnvironment(avahi.environment());
  phone.start(QStringLiteral("avahi-publish"),
              {QStringLiteral("-s"), QStringLiteral("iPhone da Journey"), kType,
               QString::number(phoneListener.serverPort()), QStringLiteral("k=") + tag, QStringLiteral("r=iphone")});
  ASSERT_TRUE(phone.waitForStarted(5000));

  Child source;
  const QString log = rig.outputDir() + QStringLiteral("/xdnd-source.log");
  ASSERT_TRUE(source.start(QStringLiteral(ZAZUR_JOURNEY_TOOL_XDND_SOURCE),
                           QStringList{QStringLiteral("200"), QStringLiteral("500"), QStringLiteral("--text"),
                                       QStringLiteral("Olá do Mac: um texto arrastado")} +
                               types,
                           rig.environment(), log));
  ASSERT_TRUE(rig.waitForWindow(QStringLiteral("Fonte de arrasto")));

  // Press on the text and drag it to the right edge, in steps.
  const QPoint from(260, 540), edge(screen.width() - 1, 540);
  rig.display().moveTo(from);
  rig.display().press(1);
  ASSERT_TRUE(rig.waitFor([&] { return readAll(log).contains(QStringLiteral("started")); },
                          QStringLiteral("the drag started")));
  for (int i = 1; i <= 30; ++i) rig.display().moveTo(from + (edge - from) * i / 30);
  // The strips come up once the drag is noticed, which a busy machine may do
  // after the pointer has arrived: the hand keeps moving at the edge, as a
  // user's does, so that the source meets the strip.
  int nudge = 0;
  EXPECT_TRUE(rig.waitFor(
      [&] {
        // Now and then the pointer leaves and comes back, so the source
        // looks for the window under it again.
        if (++nudge % 20 == 10) rig.display().moveTo({screen.width() - 400, 540});
        else rig.display().moveTo(edge - QPoint(nudge % 3, nudge % 2));
        return rig.display().window(QStringLiteral("Zazur Edge Drop")).has_value();
      },
      QStringLiteral("the edge drop panel comes up")))
      << "the edge drop panel never came up";
  // The pointer stays at the edge, leaving the card now and then so that it
  // looks for the phone again (the sender may still be finding it).
  int wiggle = 0;
  const bool accepted = rig.waitFor(
      [&] {
        ++wiggle;
        if (wiggle % 20 == 10) rig.display().moveTo({screen.width() - 400, 540});
        else rig.display().moveTo(edge - QPoint(wiggle % 3, wiggle % 2));
        return readAll(log).contains(QStringLiteral(" accept"));
      },
      QStringLiteral("the edge drop accepts the text"), 3 * patience);
  rig.screenshot(QStringLiteral("dragging-to-the-edge"));
  ASSERT_TRUE(accepted) << "the edge drop never accepted the text; the source said:\n" << readAll(log).toStdString();
  rig.display().release(1);
  EXPECT_TRUE(rig.waitFor([&] { return readAll(log).contains(QStringLiteral("finished")); },
                          QStringLiteral("the drop finished")));
  EXPECT_TRUE(readAll(log).contains(QStringLiteral(" accepted"))) << readAll(log).toStdString();
  EXPECT_TRUE(readAll(log).contains(QStringLiteral("asked "))) << "the panel never read the text";
  // The text became an item for the sender, which dials the phone with it.
  EXPECT_TRUE(rig.waitFor([&] { return dialled > 0; }, QStringLiteral("the sender dials the phone")))
      << "the dropped text never reached the sender";
  rig.screenshot(QStringLiteral("dropped"));

  phone.terminate();
  phone.waitForFinished(5000);
}

}  // namespace

TEST(EdgeDrop, TextDraggedToTheRightEdgeIsTakenAndSentToThePhone) { dragTextToTheEdge({}); }

// Many browsers and editors name their text only with its charset.
TEST(EdgeDrop, TextOfferedOnlyWithItsCharsetIsSentToo) {
  dragTextToTheEdge({QStringLiteral("text/plain;charset=utf-8")});
}
