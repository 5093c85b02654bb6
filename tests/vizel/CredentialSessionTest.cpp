/*
 * Takes a session key through its life: created or refused at unlock, used to seal a password,
 * dropped by the auto-locker. Most tests build a Session, whose manager works on an in-memory
 * keychain, a scripted owner prompt and a clock moved by hand. A test queues the owner's answer
 * first, then starts the unlock and turns the event loop until the callback arrives; an unlock
 * that prompts with no answer queued is refused. The last two SecureCredentialManager tests bring
 * their own keychains, one noting the calling thread and one blocking until opened, to show that
 * slow keychain work stays off the GUI thread.
 */
#include "VizelFaceID/credentials/SecureCredentialManager.h"
#include "VizelFaceID/credentials/SessionAutoLocker.h"
#include "VizelFaceID/preferences/VizelSettings.h"
#include "VizelFaceID/settings/FaceSettingsEnvironment.h"

#include "core/shell/NotificationCenter.h"
#include "platform/Keychain.h"
#include "platform/OwnerAuthentication.h"
#include "support/TempHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace vizel;
using zazur::platform::OwnerAuthenticationOutcome;

namespace {

// Declaration order matters: manager is built from keychain, auth, facesFile and clock, so they
// come before it and outlive it, and notices exists before the subscription that increments it.
// The callback captures this, so a Session has to stay where it was built.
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

  // Turns the callback into a return value. The outer optional is empty when no answer came before
  // the wait ended; the expected inside holds the outcome. Hence the tests check r before *r: "r
  // && !*r" means answered and refused, not merely silent.
  std::optional<std::expected<void, CredentialError>> unlock() {
    std::optional<std::expected<void, CredentialError>> result;
    manager.unlockSession(QStringLiteral("Desbloquear"), [&](auto r) { result = r; });
    zazur::test::waitUntil([&] { return result.has_value(); });
    return result;
  }
  // Dereferences the read without checking it, so call it only for an account that is known to
  // hold an item.
  QByteArray item(const QString& account) { return *keychain->read(KeychainManager::service, account); }
  // True only if the file opened and took every byte. The QFile closes as it goes out of scope, so
  // the content is on disk before the manager looks for it.
  bool writeFacesFile(const QByteArray& bytes) {
    QFile f(facesFile);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
  }
};

}  // namespace

// One approval is queued for two unlocks. The second finds the key cached, so it succeeds with the
// prompt count still at 1, and it posts no second notice because the key was present before and
// after.
TEST(SecureCredentialManager, FirstUnlockCreatesTheKeyOnceAndLaterOnesDoNotPrompt) {
  Session s;
  s.auth->push(OwnerAuthenticationOutcome::approved);
  auto r = s.unlock();
  ASSERT_TRUE(r && *r);
  EXPECT_TRUE(s.manager.isSessionKeyCached());
  EXPECT_EQ(s.item(KeychainManager::sessionKeyAccount).size(), 32);
  EXPECT_EQ(s.auth->callCount(), 1);
  EXPECT_EQ(s.notices, 1);
  // The clock has not been advanced, so the time of the unlock and the present time are exactly
  // equal.
  EXPECT_EQ(s.manager.lastActivityAt(), s.clock.now());

  r = s.unlock();
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(s.auth->callCount(), 1);
  EXPECT_EQ(s.notices, 1);
}

TEST(SecureCredentialManager, ConcurrentUnlocksShareOnePrompt) {
  Session s;
  // Holding keeps the first prompt unanswered while the loop issues all three requests. Otherwise
  // an early answer could cache the key, and the later calls would succeed without having shared
  // anything.
  s.auth->setHolding(true);
  s.auth->push(OwnerAuthenticationOutcome::approved);
  int done = 0;
  for (int i = 0; i < 3; ++i)
    s.manager.unlockSession(QStringLiteral("x"), [&](auto r) {
      EXPECT_TRUE(r);
      ++done;
    });
  // Counted before the release, while all three requests are still waiting on the same prompt.
  // Afterwards each of them gets its own callback, but the key appears once and so gives one
  // notice.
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
    // A newly made key could never open the password already sealed, so even an approved unlock
    // refuses to create one here.
    EXPECT_EQ(r->error(), CredentialError{SecureCredentialError::sessionKeyUnavailable});
    EXPECT_EQ(s.item(KeychainManager::encryptedPasswordAccount), QByteArray("sealed"));
    // Still one item: the sealed password is untouched and no key was added beside it.
    EXPECT_EQ(s.keychain->count(), 1u);
  }
  {
    Session s;  // only the faces file, in a keychain that keeps items
    // Persistence decides this case. A keychain that keeps its items should still hold the key
    // that sealed the file, so the missing key is an error; with a keychain that keeps nothing,
    // the same file is moved aside and the unlock succeeds.
    s.keychain->setPersistent(true);
    ASSERT_TRUE(s.writeFacesFile("box"));
    s.auth->push(OwnerAuthenticationOutcome::approved);
    auto r = s.unlock();
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error(), CredentialError{SecureCredentialError::sessionKeyUnavailable});
    EXPECT_EQ(s.keychain->count(), 0u);
    EXPECT_TRUE(QFile::exists(s.facesFile));
  }
  {
    Session s;  // a key item of the wrong length is refused as such
    // 31 bytes is one short of the 32 a session key has. The item is reported as invalid and left
    // as it is, neither padded nor replaced by a new key.
    ASSERT_TRUE(s.keychain->add(KeychainManager::service, KeychainManager::sessionKeyAccount, QByteArray(31, 'k')));
    s.auth->push(OwnerAuthenticationOutcome::approved);
    auto r = s.unlock();
    ASSERT_TRUE(r && !*r);
    EXPECT_EQ(r->error(), CredentialError{SecureCredentialError::sessionKeyInvalid});
    EXPECT_FALSE(s.manager.isSessionKeyCached());
    EXPECT_EQ(s.item(KeychainManager::sessionKeyAccount).size(), 31);
  }
}

// Without a keychain that keeps items (no Secret Service), the key of an
// earlier run is gone with it: its faces file is kept aside and the session
// starts afresh instead of sending the user to remove a password that does
// not exist.
TEST(SecureCredentialManager, AKeychainThatKeepsNothingStartsAfreshAfterARestart) {
  Session s;
  // Pins the precondition: the in-memory keychain keeps nothing unless told to, which is the one
  // difference from the refused faces-file case in the test before.
  ASSERT_FALSE(s.manager.keychain().isPersistent());
  ASSERT_TRUE(s.writeFacesFile("sealed under the key of an earlier run"));
  s.auth->push(OwnerAuthenticationOutcome::approved);
  auto r = s.unlock();
  ASSERT_TRUE(r && *r) << r->error().description().toStdString();
  EXPECT_TRUE(s.manager.isSessionKeyCached());
  EXPECT_FALSE(QFile::exists(s.facesFile));
  // The old file keeps its name as a prefix and gains a suffix, so the pattern finds it in the
  // same folder. One match shows it was renamed rather than deleted.
  const auto aside = QDir(QFileInfo(s.facesFile).path()).entryList({QStringLiteral("faces.enc.unreadable-*")});
  ASSERT_EQ(aside.size(), 1);
}

TEST(SecureCredentialManager, SealingAndThePassword) {
  Session s;
  // The session is still locked here, yet the error is emptyPassword: the check for an empty
  // password comes before the check for a key.
  EXPECT_EQ(s.manager.savePassword({}).error(), CredentialError{SecureCredentialError::emptyPassword});
  EXPECT_EQ(s.manager.savePassword("pw").error(), CredentialError{SecureCredentialError::sessionLocked});
  EXPECT_EQ(s.manager.readPassword().error(), CredentialError{SecureCredentialError::sessionLocked});
  EXPECT_EQ(s.manager.encrypt(SealPurpose::faces, "x").error(), SecureCredentialError::sessionLocked);

  s.auth->push(OwnerAuthenticationOutcome::approved);
  ASSERT_TRUE(*s.unlock());
  // With the session unlocked the lock no longer explains the failure; the error now comes from
  // the keychain, which has no password item yet.
  const auto missing = s.manager.readPassword();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().description(), QStringLiteral("Item não encontrado no chaveiro."));

  ASSERT_TRUE(s.manager.savePassword("segredo"));
  const QByteArray box = s.item(KeychainManager::encryptedPasswordAccount);
  // The ciphertext is as long as the plaintext, so the seven bytes of "segredo" add exactly 7 to
  // the fixed overhead.
  EXPECT_EQ(box.size(), SecureCredentialManager::sealOverhead + 7);
  EXPECT_FALSE(box.contains("segredo"));
  // Moves the clock away from the time of the save, so that the later comparison can hold only if
  // the read itself counted as activity.
  s.clock.advance(60);
  auto pw = s.manager.readPassword();
  ASSERT_TRUE(pw);
  EXPECT_EQ(pw->bytes(), QByteArray("segredo"));
  EXPECT_EQ(s.manager.lastActivityAt(), s.clock.now());

  // Every bit of the box is authenticated; a short box is refused.
  QByteArray altered = box;
  // Flips one bit past the four header bytes. The box still reads as the current format, so the
  // answer is decryptionFailed and not olderFormat.
  altered[14] = char(altered[14] ^ 1);
  ASSERT_TRUE(s.keychain->update(KeychainManager::service, KeychainManager::encryptedPasswordAccount, altered));
  s.clock.advance(60);
  EXPECT_EQ(s.manager.readPassword().error(), CredentialError{SecureCredentialError::decryptionFailed});
  // A failed read is not use of the session: the clock moved on 60 seconds and the last activity
  // stayed behind. Were it counted, repeated failures would keep putting off the automatic lock.
  EXPECT_NE(s.manager.lastActivityAt(), s.clock.now());
  // Unlike savePassword, encrypt accepts empty data. The box is then nothing but overhead, and
  // opening it gives an empty array, which is a success and distinct from an error.
  const auto sealed = s.manager.encrypt(SealPurpose::faces, {});
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), SecureCredentialManager::sealOverhead);
  EXPECT_EQ(s.manager.decrypt(SealPurpose::faces, *sealed), QByteArray());
  EXPECT_EQ(s.manager.decrypt(SealPurpose::faces, sealed->left(31)).error(), SecureCredentialError::decryptionFailed);
  EXPECT_NE(*s.manager.encrypt(SealPurpose::faces, "same"), *s.manager.encrypt(SealPurpose::faces, "same"));  // fresh nonce
}

// Each box is bound to what it holds and to its format: the faces box is
// never accepted as the password, and a box of the first format (no header,
// no associated data) is refused as older, not as damaged.
TEST(SecureCredentialManager, ABoxOpensOnlyAsItsOwnPurposeAndFormat) {
  Session s;
  s.auth->push(OwnerAuthenticationOutcome::approved);
  ASSERT_TRUE(*s.unlock());
  const auto faces = s.manager.encrypt(SealPurpose::faces, "segredo");
  ASSERT_TRUE(faces);
  // Key and bytes are the same as at sealing and only the purpose differs, so the refusal comes
  // from the purpose being bound into the box.
  EXPECT_EQ(s.manager.decrypt(SealPurpose::password, *faces).error(), SecureCredentialError::decryptionFailed);
  // Plants the intact faces box where the password belongs. readPassword opens it for the password
  // purpose, so moving a box between the two stores does not get it accepted.
  ASSERT_TRUE(s.keychain->add(KeychainManager::service, KeychainManager::encryptedPasswordAccount, *faces));
  EXPECT_EQ(s.manager.readPassword().error(), CredentialError{SecureCredentialError::decryptionFailed});

  // A box of the first format: nonce ‖ ciphertext ‖ tag, no associated data.
  const QByteArray older = faces->mid(4);
  // Dropping the first four bytes removes the header and leaves the rest unaltered, so it is the
  // absent header that yields olderFormat.
  EXPECT_EQ(s.manager.decrypt(SealPurpose::faces, older).error(), SecureCredentialError::olderFormat);
  EXPECT_TRUE(description(SecureCredentialError::olderFormat).contains(QStringLiteral("formato anterior")));
}

// A notice marks a change between having a key and having none. The count runs 0 for none to none,
// 1 when the first key arrives, still 1 when another replaces it, and 2 when it is dropped.
TEST(SecureCredentialManager, CachedKeyNoticesOnlyOnPresenceChanges) {
  Session s;
  s.manager.setCachedKey(std::nullopt);
  EXPECT_EQ(s.notices, 0);
  s.manager.setCachedKey(SessionKey::fromBytes(QByteArray(32, 'a')));
  EXPECT_EQ(s.notices, 1);
  // Separates the two keys in time: replacing a key posts no notice but does restart the activity
  // time, which the ten seconds make visible.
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
  // False means nothing is being loosened, so the action runs inside the call, before it returns,
  // and no prompt is made.
  s.manager.applyAfterOwnerConfirms(false, QStringLiteral("x"), [&] { ++applied; });
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(s.auth->callCount(), 0);
  s.manager.applyAfterOwnerConfirms(true, QStringLiteral("Desligar a verificação"), [&] { ++applied; });
  QCoreApplication::processEvents();
  ASSERT_TRUE(zazur::test::waitUntil([&] { return s.auth->callCount() == 1; }));
  // The prompt has been made and refused by now. A few more turns of the event loop give a wrongly
  // queued action the chance to run before the count is checked.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(applied, 1);  // refused: never applied
  s.auth->push(OwnerAuthenticationOutcome::approved);
  s.manager.applyAfterOwnerConfirms(true, QStringLiteral("x"), [&] { ++applied; });
  ASSERT_TRUE(zazur::test::waitUntil([&] { return applied == 2; }));
  // The first prompt is the refused one, since the call that needed no confirmation never reached
  // the prompt and left no reason behind.
  EXPECT_EQ(s.auth->reasons()[0], QStringLiteral("Desligar a verificação"));
}

TEST(SessionAutoLocker, DropsTheKeyAfterTheIntervalWithoutUse) {
  Session s;
  AutoLockInterval interval = AutoLockInterval::sevenDays;
  int locked = 0;
  // The interval is fetched through a callback, so assigning to the variable below takes effect at
  // the next evaluate() without building a new locker.
  SessionAutoLocker locker(s.manager, s.clock, [&] { return interval; }, [&] { ++locked; }, false);
  locker.evaluate();  // no key: nothing happens
  EXPECT_EQ(locked, 0);
  s.manager.setCachedKey(SessionKey::fromBytes(QByteArray(32, 'a')));
  // Seven days are 7 × 86400 = 604800 seconds. At 604799 the key stays, and one second later it
  // goes, so the limit itself already locks. Neither evaluate() nor isSessionKeyCached() counts as
  // use, or that last second would not be enough.
  s.clock.advance(604799);
  locker.evaluate();
  EXPECT_TRUE(s.manager.isSessionKeyCached());
  s.clock.advance(1);
  locker.evaluate();
  EXPECT_FALSE(s.manager.isSessionKeyCached());
  EXPECT_EQ(locked, 1);

  interval = AutoLockInterval::never;
  s.manager.setCachedKey(SessionKey::fromBytes(QByteArray(32, 'a')));
  // 8,640,000 seconds, far beyond the seven-day limit that dropped the key above.
  s.clock.advance(100.0 * 86400);
  locker.evaluate();
  EXPECT_TRUE(s.manager.isSessionKeyCached());
}

TEST(KeychainManager, ItemsAndErrorTexts) {
  auto kc = std::make_shared<zazur::platform::InMemoryKeychain>();
  KeychainManager m(kc);
  // Removing an item that was never there succeeds, so callers need not check for it first.
  EXPECT_TRUE(m.remove(QStringLiteral("a")));
  EXPECT_EQ(m.read(QStringLiteral("a")).error().description(), QStringLiteral("Item não encontrado no chaveiro."));
  EXPECT_FALSE(m.exists(QStringLiteral("a")));
  ASSERT_TRUE(m.save(QStringLiteral("a"), "1"));
  // Saving to an account that already has an item replaces it; the read below returns "2", not a
  // duplicate error.
  ASSERT_TRUE(m.save(QStringLiteral("a"), "2"));
  EXPECT_EQ(*m.read(QStringLiteral("a")), QByteArray("2"));
  // A lookup refused for any other reason still counts as present.
  kc->setFailure(zazur::platform::KeychainError::make(zazur::platform::KeychainError::Code::interactionNotAllowed));
  // "b" was never saved, so this answer rests on the refused lookup alone. Only a definite "not
  // found" counts as absent, as for "a" above.
  EXPECT_TRUE(m.exists(QStringLiteral("b")));
  EXPECT_TRUE(m.read(QStringLiteral("a")).error().description().startsWith(QStringLiteral("Erro no chaveiro: ")));
  EXPECT_EQ((KeychainError{KeychainError::Code::osStatus, -50, {}}).description(), QStringLiteral("Erro no chaveiro: OSStatus -50"));
}

// The keyring may be slow or ask the user to open it: the keychain calls of
// a session unlock and a password save never run on the GUI thread.
TEST(SecureCredentialManager, UnlockAndPasswordSaveUseTheKeychainOffTheGuiThread) {
  class Recording final : public zazur::platform::Keychain {
   public:
    std::expected<QByteArray, zazur::platform::KeychainError> read(const QString& s, const QString& a) override {
      note();
      return inner.read(s, a);
    }
    std::expected<void, zazur::platform::KeychainError> add(const QString& s, const QString& a,
                                                           const QByteArray& d) override {
      note();
      return inner.add(s, a, d);
    }
    std::expected<void, zazur::platform::KeychainError> update(const QString& s, const QString& a,
                                                              const QByteArray& d) override {
      note();
      return inner.update(s, a, d);
    }
    std::expected<void, zazur::platform::KeychainError> remove(const QString& s, const QString& a) override {
      note();
      return inner.remove(s, a);
    }
    // Atomic because the calls arrive on other threads while the test reads the totals from its
    // own.
    std::atomic<int> calls{0}, onGuiThread{0};

   private:
    void note() {
      ++calls;
      // The application object lives on the GUI thread, so its thread() identifies that thread
      // from wherever the keychain is called.
      if (QThread::currentThread() == QCoreApplication::instance()->thread()) ++onGuiThread;
    }
    zazur::platform::InMemoryKeychain inner;
  };
  zazur::test::TempHome home;
  auto keychain = std::make_shared<Recording>();
  auto auth = std::make_shared<zazur::platform::ScriptedOwnerAuthentication>();
  SecureCredentialManager manager(keychain, auth, home.file(QStringLiteral("faces.enc")));
  auth->push(OwnerAuthenticationOutcome::approved);
  std::optional<std::expected<void, CredentialError>> unlocked, saved;
  manager.unlockSession(QStringLiteral("Desbloquear"), [&](auto r) { unlocked = r; });
  ASSERT_TRUE(zazur::test::waitUntil([&] { return unlocked.has_value(); }));
  ASSERT_TRUE(*unlocked);
  manager.savePasswordAsync("segredo", [&](auto r) { saved = r; });
  std::optional<bool> stored;
  // Issued without waiting for the save. It must still report the password as stored, so the two
  // run in the order they were called.
  manager.checkStoredPassword([&](bool s) { stored = s; });
  ASSERT_TRUE(zazur::test::waitUntil([&] { return saved.has_value() && stored.has_value(); }));
  ASSERT_TRUE(*saved);
  EXPECT_TRUE(*stored);
  // Without this the zero below would also hold if the keychain had never been called.
  EXPECT_GT(keychain->calls.load(), 0);
  EXPECT_EQ(keychain->onGuiThread.load(), 0);
  // Left until after the thread count was checked, because this read is made directly from the
  // test's own thread.
  EXPECT_EQ(manager.readPassword()->bytes(), QByteArray("segredo"));
}

// A keyring that waits for its owner to type its password: every call waits
// until it is opened (or ten seconds pass, so that a call made on the GUI
// thread shows as a stall rather than a hang).
class WaitingKeychain final : public zazur::platform::Keychain {
 public:
  ~WaitingKeychain() override { open(); }
  void open() {
    // The flag changes under the mutex, so a waiter that has just seen it false cannot miss the
    // wake-up. It is never reset: once opened, later calls pass straight through.
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
  }
  std::expected<QByteArray, zazur::platform::KeychainError> read(const QString& s, const QString& a) override {
    wait();
    return inner_.read(s, a);
  }
  std::expected<void, zazur::platform::KeychainError> add(const QString& s, const QString& a,
                                                         const QByteArray& d) override {
    wait();
    return inner_.add(s, a, d);
  }
  std::expected<void, zazur::platform::KeychainError> update(const QString& s, const QString& a,
                                                            const QByteArray& d) override {
    wait();
    return inner_.update(s, a, d);
  }
  std::expected<void, zazur::platform::KeychainError> remove(const QString& s, const QString& a) override {
    wait();
    return inner_.remove(s, a);
  }
  // Reaches the items without waiting, so that the test can plant and inspect them while the
  // keyring is still closed.
  zazur::platform::InMemoryKeychain& inner() { return inner_; }

 private:
  void wait() {
    std::unique_lock lock(mutex_);
    // The predicate lets a call through at once if the keyring is already open and ignores
    // spurious wake-ups. The result is dropped, so after a timeout the call simply goes ahead.
    opened_.wait_for(lock, std::chrono::seconds(10), [this] { return open_; });
  }
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  zazur::platform::InMemoryKeychain inner_;
};

// While the keyring waits, the checks the module makes at each lock and in
// its settings window, and the settings' removal, return at once with the
// last known answer; the answers arrive once the keyring opens.
TEST(SecureCredentialManager, AWaitingKeyringHoldsNothingOnTheGuiThread) {
  zazur::test::TempHome home;
  auto keychain = std::make_shared<WaitingKeychain>();
  ASSERT_TRUE(keychain->inner().add(KeychainManager::service, KeychainManager::encryptedPasswordAccount, "box"));
  auto auth = std::make_shared<zazur::platform::ScriptedOwnerAuthentication>();
  SecureCredentialManager manager(keychain, auth, home.file(QStringLiteral("faces.enc")));
  auto settings = makeSessionCredentials(manager);
  int changes = 0;
  auto watch = settings->observeSession([&] { ++changes; });

  QElapsedTimer timer;
  timer.start();
  bool refreshed = false;
  manager.refreshPasswordStored([&] { refreshed = true; });
  EXPECT_FALSE(manager.passwordStored().value());  // not known yet
  EXPECT_FALSE(settings->hasStoredPassword());
  // Two layers: the outer optional says whether the callback has come, the inner one carries an
  // error text. Present outside and empty inside therefore means the item was removed without
  // error.
  std::optional<std::optional<QString>> removed;
  settings->deleteItem(KeychainManager::encryptedPasswordAccount, [&](std::optional<QString> e) { removed = e; });
  // The GUI thread keeps turning meanwhile.
  bool turned = false;
  // A zero timer fires only when the event loop turns, so it shows that the calls above returned
  // and left the loop free.
  QTimer::singleShot(0, [&] { turned = true; });
  ASSERT_TRUE(zazur::test::waitUntil([&] { return turned; }));
  // Well under the ten seconds a closed keyring holds a call, so even one such call made on this
  // thread would break the limit.
  EXPECT_LT(timer.elapsed(), 2000);
  EXPECT_FALSE(refreshed);
  EXPECT_FALSE(removed.has_value());

  keychain->open();
  ASSERT_TRUE(zazur::test::waitUntil([&] { return refreshed && removed.has_value(); }));
  EXPECT_FALSE(removed->has_value());
  // In call order: first seen stored, then removed; the settings heard both.
  EXPECT_FALSE(manager.passwordStored().value());
  // The answer went from unknown to stored and then to not stored. Run in the other order, the
  // refresh would have found nothing and the stored state would never have been announced.
  EXPECT_EQ(changes, 2);
  EXPECT_FALSE(keychain->inner().read(KeychainManager::service, KeychainManager::encryptedPasswordAccount));
}
