#pragma once
// The credential session: one random 256-bit session key, kept in the
// keychain and taken into memory only after the owner confirms
// (OwnerAuthentication), seals the stored login password and the enrolled
// faces with AES-256-GCM. A box is "VZB" ‖ format 2 ‖ nonce 12 ‖ ciphertext
// ‖ tag 16, and its header and purpose ("password", "faces") are its
// associated data: a box opens only as what it was sealed for, and one of an
// older format is refused as such. The cached key is guarded by one lock,
// held only for copies.
// "SecureCredentialManager.sessionDidChange" is posted on the default
// notification centre whenever a key enters or leaves the cache.

#include "VizelFaceID/credentials/KeychainManager.h"
#include "core/shell/Published.h"

#include "core/shell/Clock.h"
#include "core/shell/SerialQueue.h"
#include "platform/OwnerAuthentication.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace vizel {

// Bytes wiped from memory when the last holder lets go.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(QByteArray bytes);
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  ~SecretBytes();
  const QByteArray& bytes() const { return bytes_; }
  void wipe();

 private:
  QByteArray bytes_;
};

struct SessionKey {
  std::array<std::uint8_t, 32> bytes{};
  SessionKey() = default;
  SessionKey(const SessionKey&) = default;
  SessionKey& operator=(const SessionKey&) = default;
  ~SessionKey();
  // Absent unless exactly 32 bytes are given.
  static std::optional<SessionKey> fromBytes(const QByteArray& raw);
  bool operator==(const SessionKey& other) const { return bytes == other.bytes; }
};

enum class SecureCredentialError {
  emptyPassword,
  sessionLocked,
  encryptionFailed,
  decryptionFailed,
  sessionKeyUnavailable,
  sessionKeyInvalid,
  olderFormat,
};

// What a sealed box holds; a box opens only as its own purpose.
enum class SealPurpose { password, faces };
QString description(SecureCredentialError error);

struct CredentialError {
  std::variant<SecureCredentialError, KeychainError> error;
  QString description() const;
  bool operator==(const CredentialError&) const = default;
};

class SecureCredentialManager {
 public:
  static inline const QString sessionDidChangeNotification = QStringLiteral("SecureCredentialManager.sessionDidChange");
  using Completion = std::function<void(std::expected<void, CredentialError>)>;

  // `facesFilePath`: the sealed faces file whose presence, like the password
  // item's, means a missing key must not be replaced by a new one.
  SecureCredentialManager(std::shared_ptr<zazur::platform::Keychain> keychain,
                          std::shared_ptr<zazur::platform::OwnerAuthentication> authentication,
                          QString facesFilePath, zazur::Clock& clock = zazur::Clock::system());
  ~SecureCredentialManager();

  // The process's manager, set once by the module's host.
  static SecureCredentialManager* shared();
  static void setShared(SecureCredentialManager* manager);

  bool isSessionKeyCached() const;
  std::optional<QDateTime> lastActivityAt() const;
  void setCachedKey(std::optional<SessionKey> key);

  // GUI thread. Makes sure a session key is cached, asking the owner first.
  // Calls made while one unlock waits for the owner join it: one prompt, one
  // outcome for all. `done` runs on the GUI thread.
  void unlockSession(const QString& reason, Completion done);
  void authenticateOwner(const QString& reason, Completion done);
  // Runs `action` at once when it does not loosen security; otherwise only
  // after the owner confirms (silently dropped when they do not).
  void applyAfterOwnerConfirms(bool loosens, const QString& reason, std::function<void()> action);

  std::expected<QByteArray, SecureCredentialError> encrypt(SealPurpose purpose, const QByteArray& plaintext) const;
  std::expected<QByteArray, SecureCredentialError> decrypt(SealPurpose purpose, const QByteArray& box) const;
  std::expected<void, CredentialError> savePassword(const QByteArray& password);
  // GUI thread: seals the password here and stores it from the keychain's
  // own thread, so a slow keyring never stalls the interface; `done` runs on
  // the GUI thread.
  void savePasswordAsync(const QByteArray& password, Completion done);
  // GUI thread: whether a sealed password is stored, asked from the
  // keychain's thread; `done` runs on the GUI thread.
  void checkStoredPassword(std::function<void(bool)> done);
  // GUI thread: the last known answer to whether a sealed password is stored
  // (false until the keychain first answers), kept current by the module's
  // own saves and removals and by refreshPasswordStored().
  zazur::Published<bool>& passwordStored() { return passwordStored_; }
  // Asks the keychain again; `done` (GUI thread) runs once the answer is in.
  void refreshPasswordStored(std::function<void()> done = {});
  // GUI thread: removes one of the module's items from the keychain's thread;
  // a missing item is no error. `done` runs on the GUI thread.
  void removeItemAsync(const QString& account, std::function<void(std::expected<void, KeychainError>)> done);
  // The caller lets the result go as soon as it has typed it (it wipes itself).
  std::expected<SecretBytes, CredentialError> readPassword();

  KeychainManager& keychain() { return keychain_; }
  const QString& facesFilePath() const { return facesFilePath_; }

  static constexpr int sealOverhead = 32;

 private:
  void recordActivity();
  void finishUnlock(std::expected<void, CredentialError> result);
  // On the keychain's thread: the stored key, or a new one stored first.
  std::expected<SessionKey, CredentialError> loadOrCreateKey();
  bool setAsideUnreadableFacesFile();
  std::optional<SessionKey> copyKey() const;

  KeychainManager keychain_;
  std::shared_ptr<zazur::platform::OwnerAuthentication> authentication_;
  QString facesFilePath_;
  zazur::Clock& clock_;
  std::unique_ptr<QObject> context_;

  mutable std::mutex sessionLock_;
  std::optional<SessionKey> cachedKey_;
  std::optional<QDateTime> lastActivityAt_;

  zazur::Published<bool> passwordStored_{false};  // GUI thread only
  // Moves with every change the GUI thread makes to the password item, so an
  // answer asked for before it is not taken over it.
  int passwordRevision_ = 0;
  std::vector<Completion> waiting_;  // GUI thread only
  bool unlocking_ = false;
  // Keychain calls of an unlock and a password save; last, so that it
  // finishes before anything it uses goes.
  std::unique_ptr<zazur::SerialQueue> keychainQueue_;
};

// AES-256-GCM helpers shared by the session and its tests.
namespace SealedBox {
inline constexpr char formatVersion = 2;
std::optional<QByteArray> seal(const SessionKey& key, SealPurpose purpose, const QByteArray& plaintext);
std::expected<QByteArray, SecureCredentialError> open(const SessionKey& key, SealPurpose purpose, const QByteArray& box);
}  // namespace SealedBox

}  // namespace vizel
