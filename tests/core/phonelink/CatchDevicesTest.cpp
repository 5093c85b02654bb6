/*
 * Covers the list of phones that have connected and the naming of the files they send. Device
 * functions take a list and return a new one, which is also what gets encoded for storage and
 * decoded again. File names pass through three steps that build on each other: cleaning what the
 * sender gave, cutting to a byte limit, and numbering when the name is taken.
 */
#include "core/phonelink/CatchDevices.h"

#include <gtest/gtest.h>

using namespace zazur;

// A known id is updated in place and a new one is appended, so list order stays stable and index 0
// remains "a" throughout.
TEST(CatchDevices, SeenAndAllowed) {
  const QDateTime t1 = QDateTime::fromSecsSinceEpoch(1'767'225'600, Qt::UTC);
  const QDateTime t2 = t1.addSecs(60);
  auto list = CatchDevices::seen({}, "a", "iPhone A", t1);
  EXPECT_EQ(list, (QList<CatchDevice>{{"a", "iPhone A", t1, false}}));
  list = CatchDevices::seen(list, "b", "iPhone B", t1);
  list[0].isBlocked = true;
  list = CatchDevices::seen(list, "a", "Novo nome", t2);
  // Seeing a blocked device again refreshes its name and time but must keep the block; otherwise
  // reconnecting would be enough to lift it.
  EXPECT_EQ(list[0], (CatchDevice{"a", "Novo nome", t2, true}));
  EXPECT_EQ(list.size(), 2);
  EXPECT_FALSE(CatchDevices::isAllowed(list, "a"));
  EXPECT_TRUE(CatchDevices::isAllowed(list, "b"));
  // Only an entry marked as blocked refuses a device. An id that is not in the list is allowed.
  EXPECT_TRUE(CatchDevices::isAllowed(list, "unknown"));
  EXPECT_TRUE(CatchDevices::isAllowed({}, "a"));
  // Two entries with one id: only the first is updated and consulted.
  QList<CatchDevice> twice{{"x", "1", t1, false}, {"x", "2", t1, true}};
  twice = CatchDevices::seen(twice, "x", "3", t2);
  EXPECT_EQ(twice[0].name, QStringLiteral("3"));
  EXPECT_EQ(twice[1].name, QStringLiteral("2"));
  EXPECT_TRUE(CatchDevices::isAllowed(twice, "x"));
}

TEST(CatchDevices, StoredFormRoundTrips) {
  // The extra 250 ms show that fractions of a second survive storage.
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(1'767'225'600'250, Qt::UTC);
  const QList<CatchDevice> list{{"a", "iPhone \"A\"", t, false}, {"b", "B", t.addSecs(1), true}};
  const QByteArray data = CatchDevices::encode(list);
  // Times are stored in seconds from the start of 2001, not 1970: 1767225600.25 - 978307200 =
  // 788918400.25. The literal prefix also fixes the order of the keys.
  EXPECT_TRUE(data.startsWith(R"([{"id":"a","name":"iPhone \"A\"","lastSeen":788918400.25,"isBlocked":false})"))
      << data.toStdString();
  EXPECT_EQ(CatchDevices::decode(data), list);
  EXPECT_EQ(CatchDevices::decode("[]"), QList<CatchDevice>{});
  EXPECT_FALSE(CatchDevices::decode("nope"));
  // An entry without isBlocked makes the whole decode fail. That differs from "[]", which is a
  // valid empty list.
  EXPECT_FALSE(CatchDevices::decode(R"([{"id":"a","name":"b","lastSeen":1}])"));
}

TEST(CatchFileNames, SafeNames) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only the last path component is kept; colons and control characters are dropped, and a name
  // with nothing left becomes "Arquivo". Leading dots are removed before spaces are trimmed, so
  // "...hidden" loses its dots while "  .x " keeps its one. The literal with \x7f is split because
  // the f of "foto" would otherwise be read as part of the hex escape.
  for (const Case& c : {Case{"../../etc/passwd", "passwd"}, Case{"photos/", "Arquivo"}, Case{"a:b.jpg", "ab.jpg"},
                        Case{"li\nnha.txt", "linha.txt"}, Case{"...hidden", "hidden"}, Case{"....", "Arquivo"},
                        Case{"   ", "Arquivo"}, Case{"  .x ", ".x"}, Case{"back\\slash.png", "back\\slash.png"},
                        Case{"\x7f" "foto.jpg", "foto.jpg"}, Case{"Ação.jpg", "Ação.jpg"}})
    EXPECT_EQ(CatchFileNames::safeName(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(CatchFileNames, UniqueNames) {
  // Numbering starts at 2, takes the first free number and goes before the last extension only.
  // Names are compared by exact case.
  EXPECT_EQ(CatchFileNames::uniqueName("a.jpg", {"a.jpg"}), QStringLiteral("a (2).jpg"));
  EXPECT_EQ(CatchFileNames::uniqueName("a.jpg", {"a.jpg", "a (2).jpg"}), QStringLiteral("a (3).jpg"));
  EXPECT_EQ(CatchFileNames::uniqueName("README", {"README"}), QStringLiteral("README (2)"));
  EXPECT_EQ(CatchFileNames::uniqueName("archive.tar.gz", {"archive.tar.gz"}), QStringLiteral("archive.tar (2).gz"));
  EXPECT_EQ(CatchFileNames::uniqueName("A.jpg", {"a.jpg"}), QStringLiteral("A.jpg"));
}

// Names longer than the file system holds lose the end of their stem, never
// half a character, and keep their extension; numbered names fit too.
TEST(CatchFileNames, LongNamesAreCutToTheFileSystemsLimitInBytes) {
  auto bytes = [](const QString& s) { return s.toUtf8().size(); };
  const QString cedillas = QString(200, QChar(0x00E7)) + QStringLiteral(".jpg");  // 404 bytes
  // The extension takes 4 of the 255 bytes, leaving 251 for the stem. That holds 125 two-byte
  // letters, and one byte stays unused.
  const QString fitted = CatchFileNames::fitName(cedillas, 255);
  EXPECT_EQ(fitted, QString(125, QChar(0x00E7)) + QStringLiteral(".jpg"));  // 250 + 4 bytes: no half "ç"
  const QString huge = QString(10'000, QLatin1Char('a')) + QStringLiteral(".pdf");
  EXPECT_EQ(CatchFileNames::fitName(huge, 255), QString(251, QLatin1Char('a')) + QStringLiteral(".pdf"));
  // A flag (two scalars, 8 bytes) goes whole or not at all.
  const QString flags = QString(63, QLatin1Char('x')) + QString::fromUtf8("🇧🇷🇧🇷") + QStringLiteral(".png");
  // The stem may use 76 bytes: 63 letters and one flag take 71. The 5 bytes left would hold half
  // of the second flag, but it is dropped whole.
  EXPECT_EQ(CatchFileNames::fitName(flags, 80), QString(63, QLatin1Char('x')) + QString::fromUtf8("🇧🇷") + ".png");
  // What fits stays as it is; an extension longer than half the room is cut
  // with the rest.
  EXPECT_EQ(CatchFileNames::fitName(QStringLiteral("a.jpg"), 255), QStringLiteral("a.jpg"));
  EXPECT_EQ(CatchFileNames::fitName(QStringLiteral("a.") + QString(300, QLatin1Char('e')), 255),
            QStringLiteral("a.") + QString(253, QLatin1Char('e')));

  // The unique-name rule on the fitted names.
  const QString first = CatchFileNames::uniqueName(huge, {}, 255);
  EXPECT_EQ(first, CatchFileNames::fitName(huge, 255));
  const QString second = CatchFileNames::uniqueName(huge, {first}, 255);
  // The number is paid for by the stem: 247 + 4 for " (2)" + 4 for ".pdf" = 255.
  EXPECT_EQ(second, QString(247, QLatin1Char('a')) + QStringLiteral(" (2).pdf"));
  const QString third = CatchFileNames::uniqueName(huge, {first, second}, 255);
  EXPECT_EQ(bytes(third), 255);
  EXPECT_TRUE(third.endsWith(QStringLiteral(" (3).pdf")));
  // The bound is not exact here, since two-byte letters cannot always fill the room: 123 of them
  // plus 8 bytes make 254.
  EXPECT_LE(bytes(CatchFileNames::uniqueName(cedillas, {fitted}, 255)), 255);
}
