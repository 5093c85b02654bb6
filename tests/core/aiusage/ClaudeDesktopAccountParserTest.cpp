#include "core/aiusage/ClaudeDesktopAccountParser.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace zazur;
using P = ClaudeDesktopAccountParser;

namespace {

const QString A = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
const QString B = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QString O = QStringLiteral("16fd2706-8baf-433b-82eb-8c7fada847da");
const QString O2 = QStringLiteral("886313e1-3b8a-5372-9b90-0c9aee199e5d");

QByteArray links(const QStringList& keys) {
  QByteArray out = "{";
  for (const QString& k : keys) out += (out.size() > 1 ? "," : "") + ("\"" + k.toUtf8() + "\":1");
  return out + "}";
}

QByteArray config(const QString& last) { return "{\"lastKnownAccountUuid\":\"" + last.toUtf8() + "\"}"; }

// An IndexedDB record as the web engine writes it: the account id under
// "uuid", then, a few bytes later, the address under "email_address".
QByteArray record(const QString& account, const QByteArray& between, const QByteArray& address, int lengthByte = -1) {
  QByteArray r = QByteArray("junk\x22\x04uuid\x22\x24", 12) + account.toUtf8() + between;
  r += QByteArray("\x22\x0d" "email_address" "\x22", 16);
  r += char(lengthByte >= 0 ? lengthByte : address.size());
  return r + address + "tail";
}

}  // namespace

TEST(ClaudeDesktopAccountParser, AccountForOrganization) {
  const QByteArray l = links({A + ":" + O, B + ":" + O2, A + ":" + O + ":x", "nope:" + O, B.toUpper() + ":" + B});
  EXPECT_EQ(P::accountUUID(O.toUpper(), l, std::nullopt), A);
  EXPECT_EQ(P::accountUUID(O, links({A.toUpper() + ":" + O}), std::nullopt), A);
  // No link: the configuration's last account, unless the links know it for other organizations.
  const QString C = QStringLiteral("C2B1A7E4-0000-4000-8000-000000000001");
  EXPECT_EQ(P::accountUUID(QStringLiteral("no-link"), l, config(C)), C.toLower());
  EXPECT_FALSE(P::accountUUID(QStringLiteral("no-link"), l, config(A)));
  EXPECT_FALSE(P::accountUUID(QStringLiteral("no-link"), l, config(QStringLiteral("not-a-uuid"))));
  EXPECT_FALSE(P::accountUUID(O, std::nullopt, std::nullopt));
  EXPECT_FALSE(P::accountUUID(O, QByteArray("garbage"), QByteArray("[1]")));
  EXPECT_FALSE(P::accountUUID(O, std::nullopt, QByteArray(R"({"lastKnownAccountUuid":5})")));
  EXPECT_FALSE(P::isUUID(QStringLiteral("{") + A + QStringLiteral("}")));
}

TEST(ClaudeDesktopAccountParser, EmailFromStorageBlobs) {
  EXPECT_EQ(P::email(A.toUpper(), {record(A, "\x10xx", "me@example.com")}), QStringLiteral("me@example.com"));
  EXPECT_FALSE(P::email(QStringLiteral("short"), {record(A, "", "me@example.com")}));
  EXPECT_FALSE(P::email(B, {record(A, "", "me@example.com")}));
  // The address key must end within 96 bytes after the marker.
  EXPECT_EQ(P::email(A, {record(A, QByteArray(80, 'x'), "me@example.com")}), QStringLiteral("me@example.com"));
  EXPECT_FALSE(P::email(A, {record(A, QByteArray(81, 'x'), "me@example.com")}));
  // Too short a length ends that occurrence; the next marker is tried.
  EXPECT_EQ(P::email(A, {record(A, "", "a@b", 3) + record(A, "", "second@example.com")}),
            QStringLiteral("second@example.com"));
  for (const QByteArray& bad : {QByteArray("me@example"), QByteArray("me @x.com"), QByteArray("m\"e@x.com"),
                                QByteArray("a@b@c.com"), QByteArray("\xff\xfe@x.com")})
    EXPECT_FALSE(P::email(A, {record(A, "", bad)})) << bad.constData();
  // A length byte of 0x80 or more reads as negative; one past the end gives up.
  EXPECT_FALSE(P::email(A, {record(A, "", "me@example.com", 0x90)}));
  QByteArray cut = record(A, "", "me@example.com");
  cut.chop(10);
  EXPECT_FALSE(P::email(A, {cut}));
  QByteArray endsAtKey = QByteArray("\x22\x04uuid\x22\x24", 8) + A.toUtf8() + QByteArray("\x22\x0d" "email_address" "\x22", 16);
  EXPECT_FALSE(P::email(A, {endsAtKey}));
  // The first blob that yields an address wins.
  EXPECT_EQ(P::email(A, {QByteArray("nothing"), record(A, "", "one@x.com"), record(A, "", "two@x.com")}),
            QStringLiteral("one@x.com"));
  EXPECT_FALSE(P::email(A, {}));
}
