/*
 * Keeps one session key in memory once the owner has approved, and seals and opens AES-256-GCM
 * boxes with it. An unlock goes from the owner prompt to the keychain queue, where the key is
 * loaded or created, and back to the GUI thread, which caches it and answers the waiting callers.
 * Sealing and opening use a copy of the cached key and fail with sessionLocked when there is none.
 * sessionLock_ covers the key and its activity time; the waiting list, password revision and
 * stored flag have no lock and belong to the GUI thread. Work returning from the queue checks a
 * QPointer before touching the manager.
 */
#include "VizelFaceID/credentials/SecureCredentialManager.h"

#include "core/shell/Crypto.h"
#include "core/shell/Log.h"
#include "core/shell/MainThread.h"
#include "core/shell/NotificationCenter.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>

namespace vizel {

namespace {

const zazur::Logger& log() {
  static const zazur::Logger l("FaceIDCredentials");
  return l;
}

// Non-owning slot for the shared manager. It is atomic so that shared() may be called from a
// thread other than the one that sets or clears it.
std::atomic<SecureCredentialManager*>& sharedManager() {
  static std::atomic<SecureCredentialManager*> m{nullptr};
  return m;
}

CredentialError keychainFailure(const KeychainError& e) { return CredentialError{e}; }
CredentialError failure(SecureCredentialError e) { return CredentialError{e}; }

}  // namespace

// ---- Secret buffers ----------------------------------------------------------

SecretBytes::SecretBytes(QByteArray bytes) : bytes_(std::move(bytes)) { bytes_.detach(); }
// The source is left empty, so its destructor has nothing to wipe and the secret has one holder.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  if (this != &other) {
    // The old secret is cleansed before its buffer is replaced; a plain assignment would free it
    // with the bytes still in it.
    wipe();
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
  }
  return *this;
}
SecretBytes::~SecretBytes() { wipe(); }
// Cleanses only a buffer that nobody else shares. On a shared QByteArray, data() would first make
// a private copy, so the cleanse would hit that copy and leave the original bytes as they were.
// The constructor detaches for this reason. Calling it twice is harmless, since the second call
// finds an empty array.
void SecretBytes::wipe() {
  if (!bytes_.isEmpty() && bytes_.isDetached()) OPENSSL_cleanse(bytes_.data(), std::size_t(bytes_.size()));
  bytes_.clear();
}

// OPENSSL_cleanse is not optimised away as a memset on a dying object can be. Each copy of a key
// runs this for itself, so passing keys by value leaves no unwiped copy behind.
SessionKey::~SessionKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }

std::optional<SessionKey> SessionKey::fromBytes(const QByteArray& raw) {
  // The length is checked before the memcpy, which reads 32 bytes regardless: 31 or 33 bytes give
  // no key, with no padding or truncation.
  if (raw.size() != 32) return std::nullopt;
  SessionKey k;
  std::memcpy(k.bytes.data(), raw.constData(), 32);
  return k;
}

// ---- Errors --------------------------------------------------------------------

QString description(SecureCredentialError error) {
  switch (error) {
    case SecureCredentialError::emptyPassword: return QStringLiteral("A senha não pode ficar vazia.");
    case SecureCredentialError::sessionLocked:
      return QStringLiteral("A sessão está travada. Autentique-se com a sua senha antes de guardar ou usar a senha.");
    case SecureCredentialError::encryptionFailed: return QStringLiteral("Não foi possível criptografar.");
    case SecureCredentialError::decryptionFailed:
      return QStringLiteral("Não foi possível descriptografar. A credencial guardada pode estar corrompida.");
    case SecureCredentialError::sessionKeyUnavailable:
      return QStringLiteral(
          "A chave da sessão sumiu, mas ainda existem dados criptografados que só ela conseguiria ler. Nada foi "
          "apagado. Remova a senha guardada na aba Senha para limpar os dois e começar do zero.");
    case SecureCredentialError::olderFormat:
      return QStringLiteral(
          "O item guardado está num formato anterior, que esta versão não lê. Nada foi apagado. Remova a senha "
          "guardada na aba Senha para começar do zero.");
    case SecureCredentialError::sessionKeyInvalid:
      return QStringLiteral(
          "A chave da sessão guardada no chaveiro tem um tamanho inválido. Nada foi apagado. Remova a senha guardada "
          "na aba Senha para limpar os dois e começar do zero.");
  }
  // Reached only by a value outside the enum. Leaving out a default case lets the compiler warn
  // when a new error has no text.
  return {};
}

QString CredentialError::description() const {
  // The qualification is needed because this member function hides the free function of the same
  // name.
  if (auto* s = std::get_if<SecureCredentialError>(&error)) return vizel::description(*s);
  return std::get<KeychainError>(error).description();
}

// ---- Sealing ---------------------------------------------------------------------

namespace SealedBox {

namespace {
constexpr int headerSize = 4;
// Three letters plus the version byte make the 4 bytes of headerSize. The explicit length 3 and
// the appended char must stay in step with that constant, because seal() copies exactly headerSize
// bytes from here.
QByteArray header() { return QByteArray("VZB", 3) + formatVersion; }
// The purpose is not written into the box, only authenticated with it. A password box is bound to
// 12 bytes (4 of header, 8 of "password") and a faces box to 9, so opening one as the other fails
// the tag check. Changing either word makes existing boxes unreadable.
QByteArray associatedData(SealPurpose purpose) {
  return header() + (purpose == SealPurpose::password ? QByteArray("password") : QByteArray("faces"));
}
}  // namespace

// Builds the whole box in one buffer: header, nonce, ciphertext, tag. GCM does not pad, so 10
// bytes of plaintext give 4 + 12 + 10 + 16 = 42. Any failure gives nullopt, never a partial box.
std::optional<QByteArray> seal(const SessionKey& key, SealPurpose purpose, const QByteArray& plaintext) {
  // A fresh nonce for each box is essential: GCM loses both secrecy and authenticity if a nonce
  // repeats under the same key. A short answer from the random source therefore aborts the seal.
  const QByteArray nonce = zazur::crypto::randomBytes(12);
  if (nonce.size() != 12) return std::nullopt;
  const QByteArray aad = associatedData(purpose);
  QByteArray box(headerSize + 12 + plaintext.size() + 16, Qt::Uninitialized);
  std::memcpy(box.data(), header().constData(), headerSize);
  std::memcpy(box.data() + headerSize, nonce.constData(), 12);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return std::nullopt;
  int len = 0, total = 0;
  // The order matters to OpenSSL: choose the cipher, set the nonce length, then give key and
  // nonce. The update with a null output feeds the associated data and has to come before any
  // plaintext.
  bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
            EVP_EncryptInit_ex(ctx, nullptr, nullptr, key.bytes.data(),
                               reinterpret_cast<const unsigned char*>(nonce.constData())) == 1 &&
            EVP_EncryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                              int(aad.size())) == 1;
  auto* out = reinterpret_cast<unsigned char*>(box.data() + headerSize + 12);
  len = 0;
  // Empty plaintext skips the update and leaves len at 0; the result is a 32-byte box whose tag
  // still covers the header and purpose.
  if (ok && !plaintext.isEmpty())
    ok = EVP_EncryptUpdate(ctx, out, &len, reinterpret_cast<const unsigned char*>(plaintext.constData()),
                           int(plaintext.size())) == 1;
  total = len;
  if (ok) ok = EVP_EncryptFinal_ex(ctx, out + total, &len) == 1;
  total += len;
  // The tag exists only after the final call. It goes right behind the ciphertext, at offset 16 +
  // total, which is the last 16 bytes of the box once total equals the plaintext size.
  if (ok) ok = total == plaintext.size() && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, out + total) == 1;
  // Freed before the result is looked at, so success and failure both release the context.
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) return std::nullopt;
  return box;
}

std::expected<QByteArray, SecureCredentialError> open(const SessionKey& key, SealPurpose purpose, const QByteArray& box) {
  // Boxes of the first format had no header: their first bytes are a random
  // nonce, which matches this header once in 2^32.
  if (!box.startsWith(header())) return std::unexpected(SecureCredentialError::olderFormat);
  // Keeps n from going negative below. A 31-byte box with a good header stops here, while one of
  // exactly 32 bytes is a valid sealing of empty plaintext.
  if (box.size() < SecureCredentialManager::sealOverhead) return std::unexpected(SecureCredentialError::decryptionFailed);
  const QByteArray aad = associatedData(purpose);
  const int n = int(box.size()) - SecureCredentialManager::sealOverhead;
  // Points at the nonce, so the ciphertext starts at in + 12 and the tag at in + 12 + n. For a
  // 42-byte box n is 10 and the tag begins at in + 22.
  const auto* in = reinterpret_cast<const unsigned char*>(box.constData()) + headerSize;
  QByteArray plain(n, Qt::Uninitialized);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (!ctx) return std::unexpected(SecureCredentialError::decryptionFailed);
  int len = 0, total = 0;
  bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx, nullptr, nullptr, key.bytes.data(), in) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &len, reinterpret_cast<const unsigned char*>(aad.constData()),
                              int(aad.size())) == 1;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  len = 0;
  // What this writes is unverified until the final call below succeeds, so it must not be used or
  // returned earlier.
  if (ok && n > 0) ok = EVP_DecryptUpdate(ctx, out, &len, in + 12, n) == 1;
  total = len;
  // The expected tag has to be set before the final call, which does the comparison. A wrong key,
  // another purpose or a changed byte all end here as the same decryptionFailed.
  if (ok)
    ok = EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(in + 12 + n)) == 1 &&
         EVP_DecryptFinal_ex(ctx, out + total, &len) == 1;
  EVP_CIPHER_CTX_free(ctx);
  if (!ok) {
    // The buffer may hold decrypted but unauthenticated bytes; they are wiped before it is freed.
    OPENSSL_cleanse(plain.data(), std::size_t(plain.size()));
    return std::unexpected(SecureCredentialError::decryptionFailed);
  }
  return plain;
}

}  // namespace SealedBox

// ---- The session -----------------------------------------------------------------

SecureCredentialManager::SecureCredentialManager(std::shared_ptr<zazur::platform::Keychain> keychain,
                                                 std::shared_ptr<zazur::platform::OwnerAuthentication> authentication,
                                                 QString facesFilePath, zazur::Clock& clock)
    : keychain_(std::move(keychain)),
      authentication_(std::move(authentication)),
      facesFilePath_(std::move(facesFilePath)),
      clock_(clock),
      context_(std::make_unique<QObject>()),
      keychainQueue_(std::make_unique<zazur::SerialQueue>(QStringLiteral("app.zazur.vizel.keychain"))) {}

// Queued jobs use keychain_ and this object, so the queue is drained first. Completions that reach
// the GUI thread after context_ is gone see a null guard and return without calling their callers.
// The exchange clears the shared slot only if it still names this manager, so a replacement set in
// the meantime stays.
SecureCredentialManager::~SecureCredentialManager() {
  keychainQueue_.reset();  // finishes what was queued while everything is still here
  SecureCredentialManager* self = this;
  sharedManager().compare_exchange_strong(self, nullptr);
}

// Null until setShared() is called and again once that manager is destroyed, so callers have to
// check.
SecureCredentialManager* SecureCredentialManager::shared() { return sharedManager().load(); }
void SecureCredentialManager::setShared(SecureCredentialManager* manager) { sharedManager().store(manager); }

bool SecureCredentialManager::isSessionKeyCached() const {
  std::lock_guard lock(sessionLock_);
  return cachedKey_.has_value();
}

std::optional<QDateTime> SecureCredentialManager::lastActivityAt() const {
  std::lock_guard lock(sessionLock_);
  return lastActivityAt_;
}

// Returns a copy so that encryption runs without holding the lock, and a session locked meanwhile
// does not pull the key from under it. The copy wipes itself.
std::optional<SessionKey> SecureCredentialManager::copyKey() const {
  std::lock_guard lock(sessionLock_);
  return cachedKey_;
}

// Passing nullopt locks the session. The activity time is set exactly when a key is, so the two
// are present or absent together. Replacing one key with another restarts the time but posts
// nothing, because had and has are equal.
void SecureCredentialManager::setCachedKey(std::optional<SessionKey> key) {
  bool had = false;
  const bool has = key.has_value();
  {
    std::lock_guard lock(sessionLock_);
    had = cachedKey_.has_value();
    cachedKey_ = std::move(key);
    lastActivityAt_ = has ? std::optional(clock_.now()) : std::nullopt;
  }
  // Done after the lock is released: an observer that calls isSessionKeyCached() from the
  // notification would otherwise block on the same non-recursive mutex.
  if (had != has) {
    log().notice(has ? QStringLiteral("Session unlocked") : QStringLiteral("Session locked"));
    zazur::NotificationCenter::defaultCenter().post(sessionDidChangeNotification);
  }
}

void SecureCredentialManager::recordActivity() {
  std::lock_guard lock(sessionLock_);
  // The test keeps a locked session from gaining an activity time.
  if (cachedKey_) lastActivityAt_ = clock_.now();
}

// Folds every outcome other than approved into authenticationFailed with status 0 and no platform
// text, so callers cannot tell a cancelled prompt from a refused one.
void SecureCredentialManager::authenticateOwner(const QString& reason, Completion done) {
  authentication_->authenticate(reason, [done = std::move(done)](zazur::platform::OwnerAuthenticationOutcome outcome) {
    if (outcome == zazur::platform::OwnerAuthenticationOutcome::approved)
      done({});
    else
      done(std::unexpected(keychainFailure(KeychainError{KeychainError::Code::authenticationFailed, 0, {}})));
  });
}

void SecureCredentialManager::unlockSession(const QString& reason, Completion done) {
  if (isSessionKeyCached()) {
    // Queued rather than called directly, so `done` does not run before unlockSession() has
    // returned, even when nothing needs unlocking.
    QMetaObject::invokeMethod(context_.get(), [done = std::move(done)] { done({}); }, Qt::QueuedConnection);
    return;
  }
  // Added before the unlocking_ test, so a caller arriving during a prompt is still answered by
  // finishUnlock(). Each path below must end there while the manager lives, or unlocking_ stays
  // true and later unlocks wait forever.
  waiting_.push_back(std::move(done));
  if (unlocking_) return;
  unlocking_ = true;
  QObject* ctx = context_.get();
  authenticateOwner(reason, [this, guard = QPointer<QObject>(ctx)](std::expected<void, CredentialError> approved) {
    // A null guard means the manager is gone, so `this` must not be touched.
    if (!guard) return;
    if (!approved) {
      finishUnlock(std::unexpected(approved.error()));
      return;
    }
    // setCachedKey() may have supplied a key while the prompt was open; the keychain is then left
    // alone.
    if (isSessionKeyCached()) {
      finishUnlock({});
      return;
    }
    // The keyring may take its time (or ask the user to open it): the key is
    // read, or made and stored, off the GUI thread.
    keychainQueue_->async([this, guard] {
      auto key = loadOrCreateKey();
      zazur::postToMain(guard.data(), [this, guard, key = std::move(key)]() mutable {
        if (!guard) return;
        if (!key) {
          finishUnlock(std::unexpected(key.error()));
          return;
        }
        // Checked again because the keychain step took time: a key cached meanwhile wins over the
        // loaded one.
        if (!isSessionKeyCached()) setCachedKey(std::move(*key));
        finishUnlock({});
      });
    });
  });
}

// The flag is cleared and the list moved out before any callback runs. A callback may call
// unlockSession() again, which would otherwise join an unlock that has ended, or grow the vector
// while it is being walked.
void SecureCredentialManager::finishUnlock(std::expected<void, CredentialError> result) {
  unlocking_ = false;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  if (!result) log().error(QStringLiteral("Session unlock failed: %1").arg(result.error().description()));
  for (auto& fn : waiting) fn(result);
}

// Creates a key only when no key item, no password item and no faces file that still matters is
// found, since a new key could not open what an older one sealed. exists() answers true for a
// refused lookup, so a locked keyring leads to a read error here and not to a second key.
std::expected<SessionKey, CredentialError> SecureCredentialManager::loadOrCreateKey() {
  if (keychain_.exists(KeychainManager::sessionKeyAccount)) {
    auto raw = keychain_.read(KeychainManager::sessionKeyAccount);
    if (!raw) return std::unexpected(keychainFailure(raw.error()));
    // Takes over the raw bytes so that they are wiped on each return below, including the one for
    // a bad length.
    SecretBytes held(std::move(*raw));
    auto key = SessionKey::fromBytes(held.bytes());
    if (!key) return std::unexpected(failure(SecureCredentialError::sessionKeyInvalid));
    return *key;
  }
  if (keychain_.exists(KeychainManager::encryptedPasswordAccount))
    return std::unexpected(failure(SecureCredentialError::sessionKeyUnavailable));
  if (!facesFilePath_.isEmpty() && QFileInfo::exists(facesFilePath_)) {
    // A keychain that keeps nothing across runs (no Secret Service) held the
    // key of an earlier run only in that run's memory: its faces file can
    // never be opened again. It is kept aside, not deleted, and the session
    // starts afresh. A keychain that does keep items has lost a key that
    // still matters: nothing is touched.
    if (keychain_.isPersistent() || !setAsideUnreadableFacesFile())
      return std::unexpected(failure(SecureCredentialError::sessionKeyUnavailable));
  }

  SecretBytes fresh(zazur::crypto::randomBytes(32));
  if (fresh.bytes().size() != 32) return std::unexpected(failure(SecureCredentialError::encryptionFailed));
  if (auto saved = keychain_.save(KeychainManager::sessionKeyAccount, fresh.bytes()); !saved)
    return std::unexpected(keychainFailure(saved.error()));
  // The session uses what the keychain gives back, not the bytes just generated. A store that
  // failed to keep the key is thus noticed now, before anything is sealed under a key that could
  // not be read again.
  auto back = keychain_.read(KeychainManager::sessionKeyAccount);
  if (!back) return std::unexpected(keychainFailure(back.error()));
  SecretBytes stored(std::move(*back));
  auto key = SessionKey::fromBytes(stored.bytes());
  if (!key) return std::unexpected(failure(SecureCredentialError::sessionKeyInvalid));
  return *key;
}

// Renames to the same folder with a UTC stamp to the second. QFile::rename does not overwrite, so
// a name already taken returns false, and the caller then refuses to create a key.
bool SecureCredentialManager::setAsideUnreadableFacesFile() {
  const QString aside = facesFilePath_ + QStringLiteral(".unreadable-") +
                        clock_.now().toUTC().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  if (!QFile::rename(facesFilePath_, aside)) {
    log().error(QStringLiteral("Could not set aside the faces file of an earlier run"));
    return false;
  }
  log().notice(QStringLiteral("The keychain keeps nothing across runs: the faces file of an earlier run, sealed under a "
                              "key that is gone, was kept aside as %1")
                   .arg(QFileInfo(aside).fileName()));
  return true;
}

// A change that does not loosen anything runs before this returns; a loosening one runs later from
// the authentication callback, so callers cannot count on it having happened. The action is also
// dropped if the manager goes away first.
void SecureCredentialManager::applyAfterOwnerConfirms(bool loosens, const QString& reason, std::function<void()> action) {
  if (!loosens) {
    action();
    return;
  }
  authenticateOwner(reason, [guard = QPointer<QObject>(context_.get()), action = std::move(action)](auto result) {
    if (guard && result) action();
  });
}

// Does not count as activity: only caching a key and a successful readPassword() move
// lastActivityAt_.
std::expected<QByteArray, SecureCredentialError> SecureCredentialManager::encrypt(SealPurpose purpose,
                                                                                 const QByteArray& plaintext) const {
  const auto key = copyKey();
  if (!key) return std::unexpected(SecureCredentialError::sessionLocked);
  auto box = SealedBox::seal(*key, purpose, plaintext);
  if (!box) return std::unexpected(SecureCredentialError::encryptionFailed);
  return *box;
}

std::expected<QByteArray, SecureCredentialError> SecureCredentialManager::decrypt(SealPurpose purpose,
                                                                                 const QByteArray& box) const {
  const auto key = copyKey();
  if (!key) return std::unexpected(SecureCredentialError::sessionLocked);
  return SealedBox::open(*key, purpose, box);
}

// Stores on the calling thread and so blocks for as long as the keychain takes. The revision and
// flag change only after the store succeeded, which leaves the last known answer standing on
// failure.
std::expected<void, CredentialError> SecureCredentialManager::savePassword(const QByteArray& password) {
  if (password.isEmpty()) return std::unexpected(failure(SecureCredentialError::emptyPassword));
  auto box = encrypt(SealPurpose::password, password);
  if (!box) return std::unexpected(failure(box.error()));
  if (auto saved = keychain_.save(KeychainManager::encryptedPasswordAccount, *box); !saved)
    return std::unexpected(keychainFailure(saved.error()));
  ++passwordRevision_;
  if (!passwordStored_.value()) passwordStored_.set(true);
  return {};
}

void SecureCredentialManager::savePasswordAsync(const QByteArray& password, Completion done) {
  if (password.isEmpty()) {
    zazur::postToMain(context_.get(), [done = std::move(done)] { done(std::unexpected(failure(SecureCredentialError::emptyPassword))); });
    return;
  }
  // Sealed before queueing, so only ciphertext travels to the keychain thread and the key is the
  // one cached at this moment. Locking the session afterwards does not stop the store.
  auto box = encrypt(SealPurpose::password, password);
  if (!box) {
    zazur::postToMain(context_.get(), [done = std::move(done), e = box.error()] { done(std::unexpected(failure(e))); });
    return;
  }
  QPointer<QObject> guard(context_.get());
  keychainQueue_->async([this, guard, box = std::move(*box), done = std::move(done)]() mutable {
    auto saved = keychain_.save(KeychainManager::encryptedPasswordAccount, box);
    // A default-constructed expected<void> means success, so only a failure has to be assigned.
    std::expected<void, CredentialError> result;
    if (!saved) result = std::unexpected(keychainFailure(saved.error()));
    zazur::postToMain(guard.data(), [this, guard, result, done = std::move(done)] {
      if (!guard) return;
      if (result) {
        // Updated back on the GUI thread because neither field has a lock. If the manager has gone
        // by then, the item may be stored although `done` is never called.
        ++passwordRevision_;
        if (!passwordStored_.value()) passwordStored_.set(true);
      }
      done(result);
    });
  });
}

// Drops an answer overtaken by a save or removal. If it is asked at revision 3 and a save moves
// the counter to 4 before the answer "not stored" arrives, 3 != 4 and the flag stays true. `done`
// runs either way, so it should read passwordStored() and not assume a change.
void SecureCredentialManager::refreshPasswordStored(std::function<void()> done) {
  const int asked = passwordRevision_;
  checkStoredPassword([this, asked, done = std::move(done)](bool stored) {
    if (asked == passwordRevision_ && passwordStored_.value() != stored) passwordStored_.set(stored);
    if (done) done();
  });
}

void SecureCredentialManager::removeItemAsync(const QString& account,
                                              std::function<void(std::expected<void, KeychainError>)> done) {
  QPointer<QObject> guard(context_.get());
  keychainQueue_->async([this, guard, account, done = std::move(done)]() mutable {
    auto removed = keychain_.remove(account);
    zazur::postToMain(guard.data(), [this, guard, account, removed, done = std::move(done)] {
      if (!guard) return;
      // Removing a missing password also succeeds, so it too moves the revision and clears the
      // flag. Other accounts leave both alone.
      if (removed && account == KeychainManager::encryptedPasswordAccount) {
        ++passwordRevision_;
        if (passwordStored_.value()) passwordStored_.set(false);
      }
      if (done) done(removed);
    });
  });
}

void SecureCredentialManager::checkStoredPassword(std::function<void(bool)> done) {
  QPointer<QObject> guard(context_.get());
  keychainQueue_->async([this, guard, done = std::move(done)]() mutable {
    const bool stored = keychain_.exists(KeychainManager::encryptedPasswordAccount);
    zazur::postToMain(guard.data(), [guard, stored, done = std::move(done)] {
      if (guard) done(stored);
    });
  });
}

// The first check spares a locked session the keychain read. The session can still lock during
// that read; decrypt() then finds no key and reports sessionLocked as well. The keychain is read
// on the calling thread.
std::expected<SecretBytes, CredentialError> SecureCredentialManager::readPassword() {
  if (!isSessionKeyCached()) return std::unexpected(failure(SecureCredentialError::sessionLocked));
  auto box = keychain_.read(KeychainManager::encryptedPasswordAccount);
  if (!box) return std::unexpected(keychainFailure(box.error()));
  auto plain = decrypt(SealPurpose::password, *box);
  if (!plain) return std::unexpected(failure(plain.error()));
  SecretBytes secret(std::move(*plain));
  // Reached only after a successful decryption, so failed attempts do not make the session look
  // active.
  recordActivity();
  return secret;
}

}  // namespace vizel
