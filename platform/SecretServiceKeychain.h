#pragma once
// The persistent keychain: generic passwords in the desktop's Secret Service
// (through libsecret), which keeps them encrypted in the user's keyring; no
// secret ever touches a clear-text file. Items carry the attributes
// "service" and "account"; the data is stored Base64-encoded as the secret
// text.
//
// The asynchronous calls run on the keychain's own GLib thread with
// libsecret's asynchronous functions, one request after another, so a
// keyring that waits for the user's password holds up no other thread; the
// destructor cancels what is still waiting (a prompt is dismissed).

#include "platform/Keychain.h"

#include <memory>

namespace zazur::platform {

class SecretServiceKeychain final : public Keychain {
 public:
  // None when the session offers no Secret Service (neither running nor
  // activatable). Asks only the bus, never the keyring itself.
  static std::unique_ptr<SecretServiceKeychain> connect();
  ~SecretServiceKeychain() override;

  std::expected<QByteArray, KeychainError> read(const QString& service, const QString& account) override;
  std::expected<void, KeychainError> add(const QString& service, const QString& account,
                                         const QByteArray& data) override;
  std::expected<void, KeychainError> update(const QString& service, const QString& account,
                                            const QByteArray& data) override;
  std::expected<void, KeychainError> remove(const QString& service, const QString& account) override;
  bool isPersistent() const override { return true; }

 private:
  SecretServiceKeychain();
  std::expected<void, KeychainError> write(const QString& service, const QString& account, const QByteArray& data);
  void submit(Request request, Finished finished) override;

  struct Loop;
  std::unique_ptr<Loop> loop_;
};

// The keychain the application uses: the Secret Service where the session
// offers one, else an in-memory keychain (items live for this session only;
// `persistent` tells which).
std::shared_ptr<Keychain> makeApplicationKeychain();

}  // namespace zazur::platform
