#include "Zazur/phonelink/CatchPairingCode.h"
#include "core/phonelink/CatchKeys.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

using namespace zazur;

namespace {
const QString kService = QStringLiteral("app.zazur.catch");
const QString kAccount = QStringLiteral("pairingCode");

std::shared_ptr<platform::InMemoryKeychain> keyring() {
  auto keychain = std::make_shared<platform::InMemoryKeychain>();
  keychain->setPersistent(true);  // as the desktop's keyring
  return keychain;
}

bool stored(platform::InMemoryKeychain& keychain, const std::optional<QString>& code) {
  return test::waitUntil([&] {
    auto item = keychain.read(kService, kAccount);
    return code ? item && *item == code->toUtf8() : !item;
  });
}
}  // namespace

TEST(CatchPairingCode, MadeOnceKeptInTheKeychainAndAnnounced) {
  auto keychain = keyring();
  std::vector<std::optional<QString>> seen;
  {
    CatchPairingCode source(keychain);
    auto sub = source.code.subscribe([&](const std::optional<QString>& c) { seen.push_back(c); });
    ASSERT_TRUE(test::waitUntil([&] { return !source.isWaitingForKeychain(); }));
    EXPECT_FALSE(source.code.value());
    source.ensureCode();
    const auto first = source.code.value();
    ASSERT_TRUE(first);
    EXPECT_TRUE(CatchKeys::normalize(*first));
    source.ensureCode();  // nothing new
    EXPECT_EQ(source.code.value(), first);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_TRUE(stored(*keychain, first));
    EXPECT_FALSE(source.setCode(QStringLiteral("1234")));
    EXPECT_EQ(source.code.value(), first);
  }
  // A new source reads the stored code back.
  CatchPairingCode again(keychain);
  ASSERT_TRUE(test::waitUntil([&] { return !again.isWaitingForKeychain(); }));
  EXPECT_EQ(again.code.value().value_or(QString()).toUtf8(), keychain->read(kService, kAccount).value());
  EXPECT_TRUE(again.setCode(QStringLiteral("7k3m q9xd 2vbn h4tr 8wzc")));
  EXPECT_EQ(again.code.value(), QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZC"));
  EXPECT_TRUE(stored(*keychain, again.code.value()));
  const auto before = again.code.value();
  again.regenerate();
  EXPECT_NE(again.code.value(), before);
  again.clear();
  EXPECT_FALSE(again.code.value());
  EXPECT_TRUE(stored(*keychain, std::nullopt));
}

// A locked keyring asks for its password and answers only once the user has
// typed it: nothing waits for it meanwhile, and a code wanted in the meantime
// is the stored one, not a new one that would replace it.
TEST(CatchPairingCode, AKeyringThatAsksForItsPasswordHoldsUpNothing) {
  auto keychain = keyring();
  ASSERT_TRUE(keychain->add(kService, kAccount, "7K3M-Q9XD-2VBN-H4TR-8WZC"));
  keychain->setHeld(true);
  CatchPairingCode source(keychain);  // returns while the keyring waits
  EXPECT_TRUE(source.isWaitingForKeychain());
  source.ensureCode();  // receiving switched on meanwhile
  EXPECT_FALSE(source.code.value());
  EXPECT_TRUE(test::waitUntil([&] { return keychain->heldCount() == 1; }));
  keychain->setHeld(false);  // the user typed the password
  ASSERT_TRUE(test::waitUntil([&] { return !source.isWaitingForKeychain(); }));
  EXPECT_EQ(source.code.value(), QStringLiteral("7K3M-Q9XD-2VBN-H4TR-8WZC"));
  EXPECT_EQ(keychain->read(kService, kAccount).value(), QByteArray("7K3M-Q9XD-2VBN-H4TR-8WZC"));

  // Nothing stored: the wanted code is made once the keyring has answered.
  keychain->setHeld(true);
  ASSERT_TRUE(keychain->remove(kService, kAccount));
  CatchPairingCode fresh(keychain);
  fresh.ensureCode();
  EXPECT_FALSE(fresh.code.value());
  keychain->setHeld(false);
  ASSERT_TRUE(test::waitUntil([&] { return fresh.code.value().has_value(); }));
  EXPECT_TRUE(stored(*keychain, fresh.code.value()));

  // A code the user types while the keyring waits wins over the stored one.
  keychain->setHeld(true);
  CatchPairingCode typed(keychain);
  EXPECT_TRUE(typed.setCode(QStringLiteral("AAAA-BBBB-CCCC-DDDD-EEEE")));
  keychain->setHeld(false);
  ASSERT_TRUE(test::waitUntil([&] { return !typed.isWaitingForKeychain(); }));
  EXPECT_EQ(typed.code.value(), QStringLiteral("AAAA-BBBB-CCCC-DDDD-EEEE"));
  EXPECT_TRUE(stored(*keychain, typed.code.value()));
}

// A keyring that cannot be reached: the code works for this session and the
// source says so.
TEST(CatchPairingCode, AnUnreachableKeyringMakesTheCodeSessionOnly) {
  auto keychain = keyring();
  keychain->setFailure(platform::KeychainError::make(platform::KeychainError::Code::unavailable));
  CatchPairingCode source(keychain);
  EXPECT_FALSE(source.isSessionOnly());
  ASSERT_TRUE(test::waitUntil([&] { return !source.isWaitingForKeychain(); }));
  EXPECT_TRUE(source.isSessionOnly());
  source.ensureCode();
  EXPECT_TRUE(source.code.value());
}
