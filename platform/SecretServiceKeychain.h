#pragma once
// The persistent keychain: generic passwords in the desktop's Secret Service
// (through libsecret), which keeps them encrypted in the user's keyring; no
// secret ever touches a clear-text file. Items carry the attributes
// "service" and "account"; the data is stored Base64-encoded as the secret
// text.

#include "platform/Keychain.h"

#include <memory>

namespace zazur::platform {

class SecretServiceKeychain final : public Keychain {
 public:
  // None when the session offers no Secret Service.
  static std::unique_ptr<SecretServiceKeychain> connect();

  std::expected<QByteArray, KeychainError> read(const QString& service, const QString& account) override;
  std::expected<void, KeychainError> add(const QString& service, const QString& account,
                                         const QByteArray& data) override;
  std::expected<void, KeychainError> update(const QString& service, const QString& account,
                                            const QByteArray& data) override;
  std::expected<void, KeychainError> remove(const QString& service, const QString& account) override;
  bool isPersistent() const override { return true; }

 private:
  SecretServiceKeychain() = default;
  std::expected<void, KeychainError> write(const QString& service, const QString& account, const QByteArray& data);
};

// The keychain the application uses: the Secret Service where the session
// offers one, else an in-memory keychain (items live for this session only;
// `persistent` tells which).
std::shared_ptr<Keychain> makeApplicationKeychain();

}  // namespace zazur::platform
