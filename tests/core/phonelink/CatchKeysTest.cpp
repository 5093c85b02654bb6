/*
 * Checks everything derived from a pairing code: its normal form, the key and the discovery tag,
 * the record a device announces, and the connection parameters. The code is normalized first, so
 * different spellings must lead to the same values and an unusable code to no value at all. Fixed
 * vectors hold the derivation still, because both ends compute it separately and connect only if
 * they agree.
 */
#include "core/phonelink/CatchKeys.h"

#include <gtest/gtest.h>

using namespace zazur;

namespace {
// The fixed vectors below belong to this code; changing it means computing them again.
const QString kCode = QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZC");
}

TEST(CatchKeys, NormalizationAcceptsEverySpellingOfOneCode) {
  // The normal form is 20 upper-case symbols with hyphens, spaces, underscores and line ends
  // removed.
  const QString expected = QStringLiteral("7K3MQ9XD2VBNH4TR8WZC");
  for (const QString& spelling : {kCode, QStringLiteral("7k3m q9xd 2vbn h4tr 8wzc"),
                                  QStringLiteral(" 7K3MQ9XD2VBNH4TR8WZC\n"), QStringLiteral("7K3M_Q9XD-2VBN-H4TR-8WZC")})
    EXPECT_EQ(CatchKeys::normalize(spelling), expected) << spelling.toStdString();
  // Look-alike letters read as digits.
  EXPECT_EQ(CatchKeys::normalize(QStringLiteral("OOOO-IIII-LLLL-0000-1111")), QStringLiteral("00001111111100001111"));
  // The display form starts from the normalized code and puts a hyphen after each group of four,
  // so lower-case input without separators works too.
  EXPECT_EQ(CatchKeys::displayForm(QStringLiteral("7k3mq9xd2vbnh4tr8wzc")), kCode);
}

TEST(CatchKeys, NormalizationRejectsUnusableCodes) {
  for (const QString& bad : {QString(), QStringLiteral("   "), QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZ"),  // 19 symbols
                             QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZCA"),                                     // 21
                             QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZU"),  // U is not in the alphabet
                             QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZ!"), QStringLiteral("123456"),
                             QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZÇ")}) {
    EXPECT_FALSE(CatchKeys::normalize(bad)) << bad.toStdString();
    EXPECT_FALSE(CatchKeys::psk(bad));
    EXPECT_FALSE(CatchKeys::discoveryTag(bad));
    EXPECT_FALSE(CatchKeys::txt(bad, CatchRole::mac));
    EXPECT_FALSE(CatchConnection::parameters(bad));
    // The record carries the valid tag of kCode, so the refusal can only come from the bad code
    // and not from a tag that differs.
    EXPECT_FALSE(CatchKeys::matches({{"k", "dfdb6004f62a86e5"}}, bad, CatchRole::mac));
  }
}

// The lengths are counted without the terminating zero. A changed label would give different
// values on one side only, and the two devices would no longer find or accept each other.
TEST(CatchKeys, LabelsHaveTheirProtocolLengths) {
  EXPECT_EQ(std::strlen(CatchKeys::pskLabel), 18u);
  EXPECT_EQ(std::strlen(CatchKeys::discoveryLabel), 24u);
  EXPECT_EQ(std::strlen(CatchKeys::deviceIDLabel), 20u);
  EXPECT_EQ(std::strlen(CatchKeys::pskIdentity), 14u);
}

// Fixed vectors: these values are shared with the phone and must never drift.
TEST(CatchKeys, DerivationVectors) {
  EXPECT_EQ(CatchKeys::psk(kCode)->toHex(), "739f7a2ef723621996473018a8dcba2c34de8de66fbb430e441a34cc67d2f329");
  EXPECT_EQ(CatchKeys::discoveryTag(kCode), QStringLiteral("dfdb6004f62a86e5"));
  const auto record = CatchKeys::txt(kCode, CatchRole::mac);
  ASSERT_TRUE(record);
  // The whole map is compared, so an additional entry in the announced record would fail too.
  EXPECT_EQ(*record, (CatchKeys::TextRecord{{"k", "dfdb6004f62a86e5"}, {"r", "mac"}}));
  EXPECT_EQ(CatchKeys::txt(kCode, CatchRole::iphone)->value("r"), QStringLiteral("iphone"));
  EXPECT_EQ(CatchKeys::iOSDeviceID(QStringLiteral("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9")),
            QStringLiteral("d9039f096b7dba7240f7a52bedb832480c4e43bd5483e5d922b1995823f941fb"));
  // The letter case of the identifier must not matter, or one phone could appear under two ids.
  EXPECT_EQ(CatchKeys::iOSDeviceID(QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9")),
            CatchKeys::iOSDeviceID(QStringLiteral("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9")));
  // Spellings that normalize alike derive alike.
  EXPECT_EQ(CatchKeys::psk(QStringLiteral("7k3mq9xd2vbnh4tr8wzc")), CatchKeys::psk(kCode));
  const auto params = CatchConnection::parameters(kCode);
  ASSERT_TRUE(params);
  // The connection uses the same key as psk(), so the vector above covers it as well.
  EXPECT_EQ(params->psk, *CatchKeys::psk(kCode));
  EXPECT_EQ(params->identity, QByteArray("nbdtm-qjcis-e0"));
  EXPECT_EQ(params->cipher, QStringLiteral("PSK-AES128-GCM-SHA256"));
  EXPECT_EQ(params->keepAliveIdleSeconds, 5);
}

TEST(CatchKeys, MatchingRecords) {
  const QString tag = *CatchKeys::discoveryTag(kCode);
  struct Case {
    CatchKeys::TextRecord record;
    bool mac;
    bool iphone;
  };
  // The tag has to match exactly before the role is looked at. Anything other than "iphone" is
  // then taken as mac, so a record can match at most one of the two roles.
  const Case cases[] = {
      {{{"k", tag}, {"r", "mac"}}, true, false},
      {{{"k", tag}, {"r", "iphone"}}, false, true},
      {{{"k", tag}}, true, false},                      // no role counts as mac
      {{{"k", tag}, {"r", "tablet"}}, true, false},     // unknown role counts as mac
      {{{"k", tag.toUpper()}, {"r", "iphone"}}, false, false},  // case-sensitive tag
      {{{"k", QStringLiteral("0000000000000000")}, {"r", "iphone"}}, false, false},
      {{{"r", "iphone"}}, false, false},
      {{}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CatchKeys::matches(c.record, kCode, CatchRole::mac), c.mac);
    EXPECT_EQ(CatchKeys::matches(c.record, kCode, CatchRole::iphone), c.iphone);
  }
}

TEST(CatchKeys, GeneratedCodesNormalizeAndDiffer) {
  const QString a = CatchKeys::generateCode();
  const QString b = CatchKeys::generateCode();
  EXPECT_NE(a, b);
  // 20 symbols and 4 hyphens.
  EXPECT_EQ(a.size(), 24);
  // A generated code is already in display form, so formatting it again changes nothing.
  EXPECT_EQ(CatchKeys::displayForm(a), a);
  EXPECT_TRUE(CatchKeys::discoveryTag(b));
}
