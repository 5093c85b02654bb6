#include "VizelFaceID/credentials/SecureCredentialManager.h"
#include "VizelFaceID/credentials/SessionAutoLocker.h"
#include "VizelFaceID/preferences/VizelSettings.h"

#include "core/shell/NotificationCenter.h"
#include "platform/Keychain.h"
#include "platform/OwnerAuthentication.h"
#include "support/TempHome.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace vizel;
using zazur::platform::OwnerAuthenticationOutcome;

namespace {

struct Session {
  zazur::test::TempHome home;
  std::shared_ptr<zazur::platform::InMemoryKeychain> keychain = std::make_shared<zazur::platform::InMemoryKeychain>();
  std::shared_ptr<zazur::platform::ScriptedOwnerAuthentication> auth =
      std::make_shared<zazur::platform::ScriptedOwnerAuthentication>();
  zazur::ManualClock clock;
  QString facesFile = home.file(QStringLiteral("faces.enc"));
  SecureCredentialManager manager{keychain, auth, facesFile, clock};
  int notices = 0;
  zazur::Subscription sub = zazur::NotificationCenter::defaultCenter().observe(
      SecureCredentialManager::sessionDidChangeNotification, [this](const zazur::Notification&) { ++notices; });

  std::optional<std::expected<void, CredentialError>> unlock() {
    std::optional<std::expected<void, CredentialError>> result;
    manager.unlockSession(QStringLiteral("Desbloquear"), [&](auto r) { result = r; });
    zazur::test::waitUntil([&] { return result.has_value(); });
    return result;
  }
  QByteArray item(const QString& account) { return *keychain->read(KeychainManager::service, account); }
};

}  // namespace

TEST(SecureCredentialManager, FirstUnlockCreatesTheKeyOnceAndLaterOnesDoNotPrompt) {
  Session s;
  s.auth->push(OwnerAuthenticationOutcome::approved);
  auto r = s.unlock();
  ASSERT_TRUE(r && *r);
  EXPECT_TRUE(s.manager.isSessionKeyCached());
  EXPECT_EQ(s.item(KeychainManager::sessionKeyAccount).size(), 32);
  EXPECT_EQ(s.auth->callCount(), 1);
  EXPECT_EQ(s.notices, 1);
  EXPECT_EQ(s.manager.lastActivityAt(), s.clock.now());

  r = s.unlock();
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(s.auth->callCount(), 1);
  EXPECT_EQ(s.notices, 1);
}

TEST(SecureCredentialManager, ConcurrentUnlocksShareOnePrompt) {
  Session s;
  s.auth->setHolding(true);
  s.auth->push(OwnerAuthenticationOutcome::approved);
  int done = 0;
  for (int i = 0; i < 3; ++i)
    s.manager.unlockSession(QStringLiteral("x"), [&](auto r) {
      EXPECT_TRUE(r);
      ++done;
    });
  EXPECT_EQ(s.auth->callCount(), 1);
  s.auth->release();
  ASSERT_TRUE(zazur::test::waitUntil([&] { return done == 3; }));
  EXPECT_EQ(s.notices, 1);
}

TEST(SecureCredentialManager, RefusedOrUnsafeUnlocksLeaveEverythingInPlace) {
  {
    Session s;  // no scripted answer: the fake refuses
    auto r = s.unlock();
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error().description(), QStringLiteral("A autenticação foi cancelada ou falhou."));
    EXPECT_FALSE(s.manager.isSessionKeyCached());
    EXPECT_EQ(s.notices, 0);
  }
  {
    Session s;  // a sealed password without its key
    ASSERT_TRUE(s.keychain->add(KeychainManager::service, KeychainManager::encryptedPasswordAccount, "sealed"));
    s.auth->push(OwnerAuthenticationOutcome::approved);
    auto r = s.unlock();
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error(), CredentialError{SecureCredentialError::sessionKeyUnavailable});
    EXPECT_EQ(s.item(KeychainManager::encryptedPasswordAccount), QByteArray("sealed"));
    EXPECT_EQ(s.keychain->count(), 1u);
  }
  {
    Session s;  // only the faces file
    QFile f(s.facesFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("box");
    f.close();
    s.auth->push(OwnerAuthenticationOutcome::approved);
    auto r = s.unlock();
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error(), CredentialError{SecureCredentialError::sessionKeyUnavailable});
    EXPECT_EQ(s.keychain->count(), 0u);
    EXPECT_TRUE(QFile::exists(s.facesFile));
  }
  {
    Session s;  // a key item of the wrong length is refused as such
    ASSERT_TRUE(s.keychain->add(KeychainManager::service, KeychainManager::sessionKeyAccount, QByteArray(31, 'k')));
    s.auth->push(OwnerAuthenticationOutcome::approved);
    auto r = s.unlock();
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error(), CredentialError{SecureCredentialError::sessionKeyInvalid});
    EXPECT_FALSE(s.manager.isSessionKeyCached());
    EXPECT_EQ(s.item(KeychainManager::sessionKeyAccount).size(), 31);
  }
}

TEST(SecureCredentialManager, SealingAndThePassword) {
  Session s;
  EXPECT_EQ(s.manager.savePassword({}).error(), CredentialError{SecureCredentialError::emptyPassword});
  EXPECT_EQ(s.manager.savePassword("pw").error(), CredentialError{SecureCredentialError::sessionLocked});
  EXPECT_EQ(s.manager.readPassword().error(), CredentialError{SecureCredentialError::sessionLocked});
  EXPECT_EQ(s.manager.encrypt("x").error(), SecureCredentialError::sessionLocked);

  s.auth->push(OwnerAuthenticationOutcome::approved);
  ASSERT_TRUE(*s.unlock());
  const auto missing = s.manager.readPassword();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().description(), QStringLiteral("Item não encontrado nas Chaves."));

  ASSERT_TRUE(s.manager.savePassword("segredo"));
  const QByteArray box = s.item(KeychainManager::encryptedPasswordAccount);
  EXPECT_EQ(box.size(), 28 + 7);
  EXPECT_FALSE(box.contains("segredo"));
  s.clock.advance(60);
  auto pw = s.manager.readPassword();
  ASSERT_TRUE(pw);
  EXPECT_EQ(pw->bytes(), QByteArray("segredo"));
  EXPECT_EQ(s.manager.lastActivityAt(), s.clock.now());

  // Every bit of the box is authenticated; a short box is refused.
  QByteArray altered = box;
  altered[14] = char(altered[14] ^ 1);
  ASSERT_TRUE(s.keychain->update(KeychainManager::service, KeychainManager::encryptedPasswordAccount, altered));
  s.clock.advance(60);
  EXPECT_EQ(s.manager.readPassword().error(), CredentialError{SecureCredentialError::decryptionFailed});
  EXPECT_NE(s.manager.lastActivityAt(), s.clock.now());
  EXPECT_EQ(s.manager.decrypt(QByteArray(27, 'a')).error(), SecureCredentialError::decryptionFailed);
  const auto sealed = s.manager.encrypt({});
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 28);
  EXPECT_EQ(s.manager.decrypt(*sealed), QByteArray());
  EXPECT_NE(*s.manager.encrypt("same"), *s.manager.encrypt("same"));  // fresh nonce
}

TEST(SecureCredentialManager, CachedKeyNoticesOnlyOnPresenceChanges) {
  Session s;
  s.manager.setCachedKey(std::nullopt);
  EXPECT_EQ(s.notices, 0);
  s.manager.setCachedKey(SessionKey::fromBytes(QByteArray(32, 'a')));
  EXPECT_EQ(s.notices, 1);
  s.clock.advance(10);
  s.manager.setCachedKey(SessionKey::fromBytes(QByteArray(32, 'b')));
  EXPECT_EQ(s.notices, 1);
  EXPECT_EQ(s.manager.lastActivityAt(), s.clock.now());
  s.manager.setCachedKey(std::nullopt);
  EXPECT_EQ(s.notices, 2);
  EXPECT_FALSE(s.manager.lastActivityAt());
}

TEST(SecureCredentialManager, LooseningNeedsTheOwner) {
  Session s;
  int applied = 0;
  s.manager.applyAfterOwnerConfirms(false, QStringLiteral("x"), [&] { ++applied; });
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(s.auth->callCount(), 0);
  s.manager.applyAfterOwnerConfirms(true, QStringLiteral("Desligar a verificação"), [&] { ++applied; });
  QCoreApplication::processEvents();
  ASSERT_TRUE(zazur::test::waitUntil([&] { return s.auth->callCount() == 1; }));
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(applied, 1);  // refused: never applied
  s.auth->push(OwnerAuthenticationOutcome::approved);
  s.manager.applyAfterOwnerConfirms(true, QStringLiteral("x"), [&] { ++applied; });
  ASSERT_TRUE(zazur::test::waitUntil([&] { return applied == 2; }));
  EXPECT_EQ(s.auth->reasons()[0], QStringLiteral("Desligar a verificação"));
}

TEST(SessionAutoLocker, DropsTheKeyAfterTheIntervalWithoutUse) {
  Session s;
  AutoLockInterval interval = AutoLockInterval::sevenDays;
  int locked = 0;
  SessionAutoLocker locker(s.manager, s.clock, [&] { return interval; }, [&] { ++locked; }, false);
  locker.evaluate();  // no key: nothing happens
  EXPECT_EQ(locked, 0);
  s.manager.setCachedKey(SessionKey::fromBytes(QByteArray(32, 'a')));
  s.clock.advance(604799);
  locker.evaluate();
  EXPECT_TRUE(s.manager.isSessionKeyCached());
  s.clock.advance(1);
  locker.evaluate();
  EXPECT_FALSE(s.manager.isSessionKeyCached());
  EXPECT_EQ(locked, 1);

  interval = AutoLockInterval::never;
  s.manager.setCachedKey(SessionKey::fromBytes(QByteArray(32, 'a')));
  s.clock.advance(100.0 * 86400);
  locker.evaluate();
  EXPECT_TRUE(s.manager.isSessionKeyCached());
}

TEST(KeychainManager, ItemsAndErrorTexts) {
  auto kc = std::make_shared<zazur::platform::InMemoryKeychain>();
  KeychainManager m(kc);
  EXPECT_TRUE(m.remove(QStringLiteral("a")));
  EXPECT_EQ(m.read(QStringLiteral("a")).error().description(), QStringLiteral("Item não encontrado nas Chaves."));
  EXPECT_FALSE(m.exists(QStringLiteral("a")));
  ASSERT_TRUE(m.save(QStringLiteral("a"), "1"));
  ASSERT_TRUE(m.save(QStringLiteral("a"), "2"));
  EXPECT_EQ(*m.read(QStringLiteral("a")), QByteArray("2"));
  // A lookup refused for any other reason still counts as present.
  kc->setFailure(zazur::platform::KeychainError::make(zazur::platform::KeychainError::Code::interactionNotAllowed));
  EXPECT_TRUE(m.exists(QStringLiteral("b")));
  EXPECT_TRUE(m.read(QStringLiteral("a")).error().description().startsWith(QStringLiteral("Erro nas Chaves: ")));
  EXPECT_EQ((KeychainError{KeychainError::Code::osStatus, -50, {}}).description(), QStringLiteral("Erro nas Chaves: OSStatus -50"));
}
