#pragma once
// The pairing-code source: holds this Mac's pairing code (display form, or
// none) and announces each change on the main thread. The code is made the
// first time the user turns receiving on and kept in the keychain (service
// "app.zazur.catch", account "pairingCode"); without a persistent keychain it
// lives for this session only, which is logged once. The code itself is never
// logged. The user types it on the phone, so it can be shown.
//
// The keychain is only ever asked asynchronously: a locked keyring asks the
// user for its password and may take as long as the user does. Until the
// stored code has been read, `isWaitingForKeychain` is true and a code wanted
// meanwhile (receiving switched on) is made only if none was stored; a code
// the user sets or replaces meanwhile wins over the stored one.

#include "core/shell/Published.h"
#include "platform/Keychain.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace zazur {

class CatchPairingCode : public QObject {
  Q_OBJECT
 public:
  static constexpr char keychainService[] = "app.zazur.catch";
  static constexpr char keychainAccount[] = "pairingCode";

  explicit CatchPairingCode(std::shared_ptr<platform::Keychain> keychain, QObject* parent = nullptr);

  Published<std::optional<QString>> code;
  // True while the stored code is being read from the keychain.
  Published<bool> isWaitingForKeychain{false};

  // Makes and stores a code when there is none yet (once the stored one has
  // been read).
  void ensureCode();
  // Replaces the code with a new one (the phone must then be given it again).
  void regenerate();
  // Takes a code typed by the user; false (nothing changes) when it is not a
  // valid code.
  bool setCode(const QString& typed);
  // Forgets the code.
  void clear();

  // True when the code is not kept beyond this session (no persistent
  // keychain): it changes at the next start.
  bool isSessionOnly() const { return !keychain_->isPersistent() || keychainUnavailable_; }

 private:
  void loaded(const platform::Keychain::ReadResult& stored);
  void adopt(const QString& displayCode);
  void noteFailure(const platform::KeychainError& error);
  std::shared_ptr<platform::Keychain> keychain_;
  bool wanted_ = false;   // ensureCode() while waiting
  bool chosen_ = false;   // set, replaced or cleared while waiting
  bool keychainUnavailable_ = false;
};

}  // namespace zazur
