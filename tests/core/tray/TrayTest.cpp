/*
 * Checks the rules of a file tray: unique names, limits, filtering of loaded entries, conversion
 * choices, sort orders and the JSON index. The functions get the items as arguments and return a
 * result, so the tests build lists in memory and need no tray object or files. Two levels of
 * strictness meet here: decoding the index rejects the whole file for one bad entry, while
 * validItems drops single entries that do not fit the folder listing.
 */
#include "core/tray/ConvertibleFormat.h"
#include "core/tray/Tray.h"

#include <gtest/gtest.h>

using namespace zazur;

namespace {

// The id is new on each call, so tests compare names rather than whole items. The minute gives
// items different times for the recent order.
TrayItem item(const QString& name, TrayItemKind kind = TrayItemKind::other, std::int64_t bytes = 1, int minute = 0) {
  return TrayItem{QUuid::createUuid(), name, name, bytes,
                  QDateTime(QDate(2025, 3, 4), QTime(5, minute, 7), Qt::UTC), kind};
}

QStringList names(const std::vector<TrayItem>& items) {
  QStringList out;
  for (const auto& i : items) out << i.displayName;
  return out;
}

}  // namespace

TEST(Tray, UniqueNameIgnoresCaseAndKeepsItsOwn) {
  struct Case {
    QString name;
    QSet<QString> existing;
    QString expected;
  };
  // The number goes before the last extension only, so archive.tar.gz becomes archive.tar 2.gz,
  // and a leading dot starts no extension. Counting begins at 2 and continues while the candidate
  // is taken in either case: photo 2.png pushes Photo.PNG on to 3.
  const std::vector<Case> cases = {
      {"Photo.PNG", {"photo.png"}, "Photo 2.PNG"},
      {"Photo.PNG", {"photo.png", "photo 2.png"}, "Photo 3.PNG"},
      {"readme", {"README"}, "readme 2"},
      {"Notes", {"Notes"}, "Notes 2"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar 2.gz"},
      {"Index.JSON", {"index.json"}, "Index 2.JSON"},
      {".hidden", {".hidden"}, ".hidden 2"},
      {"a.png", {}, "a.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(Tray::uniqueName(c.name, c.existing), c.expected) << c.name.toStdString();
}

TEST(Tray, LimitsAcceptExactlyTheMaximum) {
  std::vector<TrayItem> fifty;
  for (int i = 0; i < 50; ++i) fifty.push_back(item(QString::number(i)));
  // The first argument is the added bytes, the second the added item count. Fifty items are the
  // limit, so a full tray still accepts zero more.
  EXPECT_TRUE(Tray::canAccept(0, 0, fifty));
  EXPECT_FALSE(Tray::canAccept(0, 1, fifty));
  fifty.pop_back();
  EXPECT_TRUE(Tray::canAccept(0, 1, fifty));

  const std::vector<TrayItem> big = {item("a", TrayItemKind::other, 1'999'999'999)};
  // 1'999'999'999 + 1 is exactly 2'000'000'000 bytes and passes; one byte more is refused.
  EXPECT_TRUE(Tray::canAccept(1, 1, big));
  EXPECT_FALSE(Tray::canAccept(2, 1, big));

  // Huge sizes cannot wrap the sum around into room that is not there.
  const std::vector<TrayItem> huge = {item("a", TrayItemKind::other, INT64_MAX / 2),
                                      item("b", TrayItemKind::other, INT64_MAX / 2),
                                      item("c", TrayItemKind::other, INT64_MAX / 2)};
  // Three times INT64_MAX / 2 would wrap to a negative total, far below the limit. The next check
  // overflows through the added bytes instead.
  EXPECT_FALSE(Tray::canAccept(1, 1, huge));
  EXPECT_FALSE(Tray::canAccept(INT64_MAX, 1, big));
}

TEST(Tray, ValidItemsDropUnusableAndMissingNames) {
  std::vector<TrayItem> loaded;
  for (const char* n : {"", "a/b", ".", "..", "index.json", "gone.txt", "Index.json", "kept.png"})
    loaded.push_back(item(QString::fromUtf8(n)));
  // The listing contains the unusable names too, so a/b, the dot names and index.json are dropped
  // for the name itself, and gone.txt for its absence here. The reserved name is matched with its
  // case, which is why Index.json stays.
  const QSet<QString> folder = {"a/b", ".", "..", "index.json", "Index.json", "kept.png"};
  EXPECT_EQ(names(Tray::validItems(loaded, folder)), (QStringList{"Index.json", "kept.png"}));
}

TEST(Tray, ConversionTargetsLeaveOutTheCurrentFormat) {
  using F = ConvertibleFormat;
  EXPECT_EQ(convertible::targets(TrayItemKind::image, "JPEG"), (std::vector<F>{F::png, F::heic}));
  // A gif is no target itself, so nothing is left out and all three formats are offered.
  EXPECT_EQ(convertible::targets(TrayItemKind::image, "gif"), (std::vector<F>{F::jpeg, F::png, F::heic}));
  EXPECT_EQ(convertible::targets(TrayItemKind::movie, "MOV"), (std::vector<F>{F::mp4}));
  EXPECT_TRUE(convertible::targets(TrayItemKind::folder, "").empty());
  // The kind decides first: a png extension does not help an item of kind other.
  EXPECT_TRUE(convertible::targets(TrayItemKind::other, "png").empty());
  EXPECT_TRUE(convertible::matches(F::jpeg, "JPG"));
  EXPECT_FALSE(convertible::matches(F::png, "jpeg"));
  EXPECT_EQ(convertible::label(F::heic), "HEIC");
}

TEST(Tray, SortOrders) {
  // Movie and folder tie at 5 bytes to test stability. The minutes 1, 3 and 2 make newest first
  // come out as Z, b.png, a.mov.
  const auto movie = item("a.mov", TrayItemKind::movie, 5, 1);
  const auto folder = item("Z", TrayItemKind::folder, 5, 3);
  const auto image = item("b.png", TrayItemKind::image, 9, 2);
  const std::vector<TrayItem> list = {movie, folder, image};
  EXPECT_EQ(names(Tray::sorted(list, TrayOrganization::kind)), (QStringList{"Z", "b.png", "a.mov"}));
  EXPECT_EQ(names(Tray::sorted(list, TrayOrganization::recent)), (QStringList{"Z", "b.png", "a.mov"}));
  // Equal sizes keep their input order.
  EXPECT_EQ(names(Tray::sorted(list, TrayOrganization::size)), (QStringList{"b.png", "a.mov", "Z"}));
  const std::vector<TrayItem> files = {item("File 10"), item("file 2"), item("File 1")};
  // Digits compare as numbers and case is ignored; plain character order would put File 10 before
  // file 2.
  EXPECT_EQ(names(Tray::sorted(files, TrayOrganization::name)), (QStringList{"File 1", "file 2", "File 10"}));
  // Portuguese order whatever the environment's locale (the tests run in C):
  // accents sort with their letter.
  const std::vector<TrayItem> accented = {item("Zebra.png"), item("Água.txt"), item("ônibus.pdf"), item("abacaxi.jpg")};
  EXPECT_EQ(names(Tray::sorted(accented, TrayOrganization::name)),
            (QStringList{"abacaxi.jpg", "Água.txt", "ônibus.pdf", "Zebra.png"}));
  EXPECT_EQ(Tray::label(TrayOrganization::size), "Tamanho");
}

TEST(TrayIndex, RoundTripIsCompactOrderedAndWholeSeconds) {
  // The id is given in lower case and the time has 450 ms, so encoding has to change both: upper
  // case without braces, and whole seconds.
  TrayItem a{QUuid::fromString(QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}")), "Fotó \"1\".png",
             "Fotó \"1\".png", 4096, QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7, 450), Qt::UTC), TrayItemKind::image};
  const QByteArray bytes = Tray::encodeIndex({a});
  // The comparison is by bytes, so member order, the absence of spaces and the unescaped UTF-8
  // letter are part of the format.
  EXPECT_EQ(bytes, QByteArray("[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"displayName\":\"Fotó \\\"1\\\".png\","
                              "\"storedName\":\"Fotó \\\"1\\\".png\",\"byteCount\":4096,"
                              "\"addedAt\":\"2025-03-04T05:06:07Z\",\"kind\":\"image\"}]"));
  const auto back = Tray::decodeIndex(bytes);
  ASSERT_TRUE(back);
  // The fraction is lost in the round trip, so the original is cut to the second before comparing.
  a.addedAt = QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC);
  EXPECT_EQ(*back, std::vector<TrayItem>{a});
  EXPECT_EQ(Tray::encodeIndex({}), "[]");
}

TEST(TrayIndex, OneBadEntryMakesTheWholeFileUnreadable) {
  // The closing brace is left off so that a test can append another member before closing the
  // entry.
  const QString good = R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","displayName":"a","storedName":"a",)"
                       R"("byteCount":1,"addedAt":"2025-03-04T05:06:07Z","kind":"other")";
  const auto entry = [&good](const QString& replace, const QString& with) {
    QString e = good;
    e.replace(replace, with);
    return e + QLatin1Char('}');
  };
  // Extra members are ignored.
  EXPECT_TRUE(Tray::decodeIndex((QStringLiteral("[") + good + R"(,"note":"x"})" + "]").toUtf8()));
  // Each row but the last alters one member. A fractional second is refused although it is valid
  // ISO 8601, and a byte count must be a whole number that is not negative.
  const QStringList bad = {
      entry(R"("kind":"other")", R"("kind":"document")"),
      entry(R"("2025-03-04T05:06:07Z")", R"("2025-03-04T05:06:07.5Z")"),
      entry(R"("0F8FAD5B-D9CB-469F-A165-70867728950E")", R"("not-a-uuid")"),
      entry(R"("byteCount":1)", R"("byteCount":"1")"),
      entry(R"("byteCount":1)", R"("byteCount":1.5)"),
      entry(R"("byteCount":1)", R"("byteCount":-5)"),
      entry(R"("storedName":"a",)", ""),
      "5",
  };
  for (const QString& b : bad) {
    // A valid entry stands first in each file, so a decoder that returned what it had read so far
    // would fail here.
    const QString file = QStringLiteral("[") + good + "}," + b + "]";
    EXPECT_FALSE(Tray::decodeIndex(file.toUtf8())) << b.toStdString();
  }
  EXPECT_FALSE(Tray::decodeIndex("{}"));
  EXPECT_FALSE(Tray::decodeIndex("[{"));
}
