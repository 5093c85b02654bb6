// Interoperability: a phone written only from docs/phone-link-protocol.md
// (its own normalization, derivation and framing, nothing of this program's
// phone-link code) talks to the receiver through `openssl s_client`, pairs
// with the code read off the pairing view and delivers a file that arrives
// byte for byte in the save folder. With another code the handshake fails.
#include "Zazur/phonelink/CatchPairingView.h"
#include "Zazur/phonelink/CatchReceiver.h"

#include "support/TempHome.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace zazur;

namespace notepeer {

// Section 1: normalization.
std::optional<QByteArray> normalize(const QString& typed) {
  // Ten digits and 22 letters, 32 symbols in all. I, L, O and U are missing, so I, L and O have to
  // be folded to digits before the lookup, while U is refused.
  const QByteArray alphabet("0123456789ABCDEFGHJKMNPQRSTVWXYZ");
  QByteArray out;
  for (QChar ch : typed) {
    char16_t c = ch.unicode();
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-' || c == '_') continue;
    if (c >= 'a' && c <= 'z') c = char16_t(c - 32);
    // Comes after the upper-casing, so a typed "l" or "i" becomes 1 as well.
    if (c == 'I' || c == 'L') c = '1';
    if (c == 'O') c = '0';
    // The range test has to come first: char() keeps the low eight bits only, so U+0141 would turn
    // into 0x41 and pass as "A".
    if (c > 127 || !alphabet.contains(char(c))) return std::nullopt;
    out += char(c);
  }
  // Counts symbols after the separators are gone. A shorter or longer code is refused, not padded
  // or cut.
  if (out.size() != 20) return std::nullopt;
  return out;
}

// Section 2: the pre-shared key.
QByteArray psk(const QByteArray& normalized) {
  // Qt takes the message first and the key second: the fixed label is hashed under the normalized
  // code. Swapped arguments would give another key and the handshake would fail.
  return QMessageAuthenticationCode::hash("zazur-catch-psk-v1", normalized, QCryptographicHash::Sha256);
}

// Section 5: a frame is a big-endian length and compact JSON.
QByteArray frame(const QJsonObject& object) {
  const QByteArray json = QJsonDocument(object).toJson(QJsonDocument::Compact);
  // The length counts bytes of UTF-8 JSON, not characters. The casts below keep the low eight bits
  // of each shift, so 300 goes out as 00 00 01 2C.
  const quint32 n = quint32(json.size());
  QByteArray out;
  out += char(n >> 24);
  out += char(n >> 16);
  out += char(n >> 8);
  out += char(n);
  return out + json;
}

// Takes the next complete frame off the front of `buffer`.
std::optional<QJsonObject> nextFrame(QByteArray& buffer) {
  // An incomplete length or body leaves the buffer untouched, so the next call can try again once
  // more bytes have come.
  if (buffer.size() < 4) return std::nullopt;
  // Each byte passes through quint8 because char may be signed: 0xC8 would otherwise widen to
  // 0xFFFFFFC8 and overwrite the higher bytes.
  const quint32 n = (quint32(quint8(buffer[0])) << 24) | (quint32(quint8(buffer[1])) << 16) |
                    (quint32(quint8(buffer[2])) << 8) | quint32(quint8(buffer[3]));
  if (buffer.size() < qsizetype(4 + n)) return std::nullopt;
  const QJsonObject object = QJsonDocument::fromJson(buffer.mid(4, n)).object();
  // Removes this frame alone; bytes of a following frame stay at the front for the next call.
  buffer.remove(0, 4 + n);
  return object;
}

// The TLS side (section 4), through OpenSSL's own client.
struct Connection {
  QProcess process;
  QByteArray received;

  Connection(quint16 port, const QByteArray& key) {
    process.setProgram(QStringLiteral("openssl"));
    // One TLS version and one pre-shared key cipher are offered, so the handshake depends on the
    // key alone. With -quiet, standard output carries just what the peer sent, and s_client does
    // not take a line of the file that starts with "Q" as its command to quit.
    process.setArguments({QStringLiteral("s_client"), QStringLiteral("-connect"),
                          QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("-tls1_2"),
                          QStringLiteral("-cipher"), QStringLiteral("PSK-AES128-GCM-SHA256"), QStringLiteral("-psk"),
                          QString::fromLatin1(key.toHex()), QStringLiteral("-psk_identity"),
                          QStringLiteral("nbdtm-qjcis-e0"), QStringLiteral("-quiet")});
    process.setStandardErrorFile(QProcess::nullDevice());
    // The lambda keeps `this`, so a Connection has to stay where it was constructed.
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { received += process.readAllStandardOutput(); });
    process.start();
  }
  // Ends the client in steps, at most about seven seconds, so that no process is still running
  // when the QProcess member is destroyed.
  ~Connection() {
    process.closeWriteChannel();
    process.terminate();
    if (!process.waitForFinished(5000)) process.kill();
    process.waitForFinished(2000);
  }
  // Gives up early when the client exits. `f` is set at most once, since another call to nextFrame
  // would consume the frame after it.
  std::optional<QJsonObject> awaitFrame(int timeoutMs = 15'000) {
    std::optional<QJsonObject> f;
    test::waitUntil([&] { return (f = nextFrame(received)).has_value() || process.state() == QProcess::NotRunning; },
                    timeoutMs);
    // The client may have delivered its last output and exited after the buffer was looked at, so
    // the buffer is read once more.
    if (!f) f = nextFrame(received);
    return f;
  }
};

}  // namespace notepeer

TEST(CatchInterop, APeerFromTheProtocolNoteDeliversAFileThroughOpenSSL) {
  if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) GTEST_SKIP() << "openssl is not installed";
  test::TempHome home;
  CatchPairingCode pairing(std::make_shared<platform::InMemoryKeychain>());
  CatchPairingView view(pairing);
  // Creates the code both sides share: the phone reads it off the label, the receiver gets it
  // through `pairing`.
  view.newCodeButton()->click();
  const QString shown = view.codeLabel()->text();  // what the user reads off the pane

  CatchReceiver::Dependencies deps;
  deps.defaults = std::make_shared<platform::InMemoryUserDefaults>();
  deps.directory = std::make_shared<platform::InProcessServiceDirectory>();
  deps.serverOptions.address = QHostAddress::LocalHost;
  CatchReceiver receiver(pairing, PlatformDeviceIdentity{QStringLiteral("Mac da Ana"), QStringLiteral("1")}, deps);
  const QString saveFolder = home.file(QStringLiteral("Recebidos"));
  receiver.setSaveFolder(saveFolder);
  receiver.setEnabled(true);
  receiver.start([](const OverlayEvent&) {});
  ASSERT_TRUE(test::waitUntil([&] { return receiver.isListening.value(); }));
  const quint16 port = *receiver.listeningPort();

  // Every byte value, and more than one receive's worth.
  QByteArray content(700'001, Qt::Uninitialized);
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  QRandomGenerator rng(21);
  for (auto& b : content) b = char(rng.bounded(256));

  const auto normalized = notepeer::normalize(shown);
  ASSERT_TRUE(normalized) << shown.toStdString();
  {
    notepeer::Connection phone(port, notepeer::psk(*normalized));
    ASSERT_TRUE(phone.process.waitForStarted(5000));
    phone.process.write(notepeer::frame(QJsonObject{
        {QStringLiteral("hello"), QJsonObject{{QStringLiteral("deviceID"), QStringLiteral("note-phone")},
                                              {QStringLiteral("deviceName"), QStringLiteral("iPhone da nota")},
                                              {QStringLiteral("appVersion"), QStringLiteral("0.1")}}}}));
    const auto welcome = phone.awaitFrame();
    ASSERT_TRUE(welcome) << "no answer to the hello";
    ASSERT_TRUE(welcome->contains(QStringLiteral("welcome"))) << QJsonDocument(*welcome).toJson().toStdString();
    EXPECT_EQ(welcome->value(QStringLiteral("welcome")).toObject().value(QStringLiteral("macName")).toString(),
              QStringLiteral("Mac da Ana"));

    phone.process.write(notepeer::frame(QJsonObject{
        {QStringLiteral("item"),
         QJsonObject{{QStringLiteral("_0"), QJsonObject{{QStringLiteral("name"), QStringLiteral("../notas/relatório.bin")},
                                                        {QStringLiteral("byteCount"), qint64(content.size())},
                                                        {QStringLiteral("kind"), QStringLiteral("file")}}}}}}));
    // The file follows its item frame raw, without a length of its own; byteCount has already
    // announced the 700,001 bytes.
    phone.process.write(content);
    const auto received = phone.awaitFrame(60'000);
    ASSERT_TRUE(received) << "no answer to the item";
    ASSERT_TRUE(received->contains(QStringLiteral("received"))) << QJsonDocument(*received).toJson().toStdString();
    // The phone offered "../notas/relatório.bin"; only the last path component may survive, or the
    // file would land outside the save folder.
    EXPECT_EQ(received->value(QStringLiteral("received")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("relatório.bin"));
  }
  QFile stored(QDir(saveFolder).filePath(QStringLiteral("relatório.bin")));
  ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
  // Compared inside EXPECT_TRUE so that a mismatch does not print both byte arrays.
  EXPECT_TRUE(stored.readAll() == content) << "the stored file differs from what was sent";
  ASSERT_EQ(receiver.devices.value().size(), 1);
  EXPECT_EQ(receiver.devices.value()[0].id, QStringLiteral("note-phone"));

  // Another code: no handshake, no answer, nothing stored.
  {
    // A well-formed code of 20 symbols, so normalization accepts it and the key is the one thing
    // that is wrong.
    const auto other = notepeer::normalize(QStringLiteral("0000-0000-0000-0000-000A"));
    ASSERT_TRUE(other);
    notepeer::Connection stranger(port, notepeer::psk(*other));
    ASSERT_TRUE(stranger.process.waitForStarted(5000));
    stranger.process.write(notepeer::frame(QJsonObject{
        {QStringLiteral("hello"), QJsonObject{{QStringLiteral("deviceID"), QStringLiteral("stranger")},
                                              {QStringLiteral("deviceName"), QStringLiteral("x")},
                                              {QStringLiteral("appVersion"), QStringLiteral("1")}}}}));
    // The client exits by itself once the handshake fails; its hello is never sent on as
    // application data.
    EXPECT_TRUE(test::waitUntil([&] { return stranger.process.state() == QProcess::NotRunning; }, 30'000));
    EXPECT_TRUE(stranger.received.isEmpty());
  }
  EXPECT_EQ(receiver.devices.value().size(), 1);
  receiver.stop();
}
