#pragma once
// The face-unlock module's generic-password items (service "app.zazur.vizel")
// over the platform keychain: exists, read, save (update, else add, with one
// more update when a concurrent add won) and delete (a missing item counts as
// deleted).

#include "platform/Keychain.h"

#include <QByteArray>
#include <QString>

#include <expected>
#include <memory>

namespace vizel {

struct KeychainError {
  enum class Code { osStatus, itemNotFound, unexpectedData, authenticationFailed };
  Code code = Code::osStatus;
  int status = 0;
  QString platformMessage;  // the keychain's own text for `osStatus`, may be empty
  QString description() const;
  bool operator==(const KeychainError&) const = default;

  static KeychainError from(const zazur::platform::KeychainError& error);
};

class KeychainManager {
 public:
  static inline const QString service = QStringLiteral("app.zazur.vizel");
  static inline const QString sessionKeyAccount = QStringLiteral("sessionKey");
  static inline const QString encryptedPasswordAccount = QStringLiteral("encryptedPassword");

  explicit KeychainManager(std::shared_ptr<zazur::platform::Keychain> keychain);

  // True for every answer except "not found": a refused lookup counts as
  // present, so nothing is ever created over an item we could not see.
  bool exists(const QString& account) const;
  std::expected<QByteArray, KeychainError> read(const QString& account) const;
  std::expected<void, KeychainError> save(const QString& account, const QByteArray& data);
  std::expected<void, KeychainError> remove(const QString& account);
  // Whether items outlive this process (a desktop keyring); without one the
  // password and the session key are gone when the application quits.
  bool isPersistent() const { return keychain_ && keychain_->isPersistent(); }

 private:
  std::shared_ptr<zazur::platform::Keychain> keychain_;
};

}  // namespace vizel
