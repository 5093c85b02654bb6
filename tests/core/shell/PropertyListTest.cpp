/*
 * Feeds binary and XML property lists to one parser and inspects the variant tree it returns, then
 * gives it damaged and self-referencing input, which must end in an empty result. One small binary
 * sample serves as the good case and as the base of the corrupted ones, so the positions changed
 * below depend on its exact layout.
 */
#include "core/shell/PropertyList.h"

#include <gtest/gtest.h>

namespace zazur {
namespace {

// {"d": 5, "l": 0} in the binary form.
const QByteArray binary = QByteArray::fromHex(
    "62706c6973743030d2010203045164516c10051000080d0f1113000000000000010100000000000000050000000000000000000000000000"
    "0015");

TEST(PropertyList, ReadsTheBinaryForm) {
  auto v = PropertyList::parse(binary);
  ASSERT_TRUE(v);
  const QVariantMap map = v->toMap();
  EXPECT_EQ(map.value("d").toLongLong(), 5);
  EXPECT_EQ(map.value("l").toLongLong(), 0);
  // The type is checked apart from the value, because toLongLong would also convert other number
  // types.
  EXPECT_EQ(map.value("d").typeId(), QMetaType::LongLong);
}

TEST(PropertyList, ReadsTheXmlForm) {
  const QByteArray xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
      "<key>ap</key><dict><key>d</key><integer>3</integer><key>l</key><real>1.0</real></dict>"
      "<key>on</key><true/><key>name</key><string>Vulcão</string>"
      "<key>list</key><array><integer>-2</integer><data>AAEC</data></array></dict></plist>";
  auto v = PropertyList::parse(xml);
  ASSERT_TRUE(v);
  const QVariantMap map = v->toMap();
  EXPECT_EQ(map.value("ap").toMap().value("d").toLongLong(), 3);
  EXPECT_EQ(map.value("ap").toMap().value("l").toDouble(), 1.0);
  EXPECT_TRUE(map.value("on").toBool());
  EXPECT_EQ(map.value("name").toString(), QStringLiteral("Vulcão"));
  EXPECT_EQ(map.value("list").toList().at(0).toLongLong(), -2);
  // The explicit length is needed: the first byte is zero and would otherwise end the C string at
  // once.
  EXPECT_EQ(map.value("list").toList().at(1).toByteArray(), QByteArray("\x00\x01\x02", 3));
}

TEST(PropertyList, MalformedInputGivesNone) {
  // The binary form is read from a trailer at its end, so losing three bytes there shifts every
  // field in it.
  QByteArray cut = binary.left(binary.size() - 3);
  QByteArray badTop = binary;
  badTop[binary.size() - 9] = 9;  // top object beyond the count
  QByteArray badOffset = binary;
  badOffset[21] = char(0x7F);  // an offset into the table itself
  QByteArray selfRef = binary;
  selfRef[9] = 0;  // the dictionary's first key is the dictionary
  const QByteArray inputs[] = {
      {}, "bplist00", cut, badTop, badOffset, selfRef, "<plist><dict><key>a</key></dict></plist>",
      "<plist><integer>x</integer></plist>", "<notaplist/>", "<plist><dict><integer>1</integer></dict></plist>",
  };
  for (const auto& input : inputs) EXPECT_FALSE(PropertyList::parse(input)) << input.toHex().toStdString();
}

TEST(PropertyList, CyclicArraysEndWithoutExploding) {
  // An array of two references to itself: the walk is bounded.
  const QByteArray cyclic = QByteArray::fromHex(
      "62706c6973743030a2000008000000000000010100000000000000010000000000000000000000000000000b");
  // With two self references each level doubles the work: 30 levels would be about a billion
  // visits, so a generous depth limit alone would not keep the walk short.
  EXPECT_FALSE(PropertyList::parse(cyclic));
}

}  // namespace
}  // namespace zazur
