#include "Zazur/phonelink/CatchPairingCode.h"
#include "core/phonelink/CatchKeys.h"

#include <gtest/gtest.h>

using namespace zazur;

TEST(CatchPairingCode, MadeOnceKeptInTheKeychainAndAnnounced) {
  auto keychain = std::make_shared<platform::InMemoryKeychain>();
  std::vector<std::optional<QString>> seen;
  {
    CatchPairingCode source(keychain);
    auto sub = source.code.subscribe([&](const std::optional<QString>& c) { seen.push_back(c); });
    EXPECT_FALSE(source.code.value());
    source.ensureCode();
    const auto first = source.code.value();
    ASSERT_TRUE(first);
    EXPECT_TRUE(CatchKeys::normalize(*first));
    source.ensureCode();  // nothing new
    EXPECT_EQ(source.code.value(), first);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(keychain->read("app.zazur.catch", "pairingCode").value(), first->toUtf8());
    EXPECT_FALSE(source.setCode(QStringLiteral("1234")));
    EXPECT_EQ(source.code.value(), first);
  }
  // A new source reads the stored code back.
  CatchPairingCode again(keychain);
  EXPECT_EQ(again.code.value().value_or(QString()).toUtf8(), keychain->read("app.zazur.catch", "pairingCode").value());
  EXPECT_TRUE(again.setCode(QStringLiteral("7k3m q9xd 2vbn h4tr 8wzc")));
  EXPECT_EQ(again.code.value(), QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZC"));
  const auto before = again.code.value();
  again.regenerate();
  EXPECT_NE(again.code.value(), before);
  again.clear();
  EXPECT_FALSE(again.code.value());
  EXPECT_FALSE(keychain->read("app.zazur.catch", "pairingCode").has_value());
}
