/*
 * Holds one published code and reconciles it with a keychain that answers later. The constructor
 * starts the read and loaded() settles it; until then, chosen_ makes a user's decision outrank the
 * stored code and wanted_ postpones ensureCode(). New codes go through adopt(), which requests the
 * write and publishes without waiting for its outcome.
 */
#include "Zazur/phonelink/CatchPairingCode.h"

#include "core/phonelink/CatchKeys.h"
#include "core/shell/Log.h"

#include <QPointer>

namespace zazur {

namespace {
const Logger& log() {
  static const Logger l("Catch");
  return l;
}
}  // namespace

CatchPairingCode::CatchPairingCode(std::shared_ptr<platform::Keychain> keychain, QObject* parent)
    : QObject(parent), keychain_(std::move(keychain)) {
  if (!keychain_->isPersistent()) {
    // Nothing outlives the session: there is no stored code to wait for.
    log().notice(QStringLiteral("No Secret Service in this session: the pairing code lives for this session only"));
    return;
  }
  // Raised before the request, so the flag is already up whenever loaded() comes to lower it.
  isWaitingForKeychain = true;
  keychain_->readAsync(QString::fromLatin1(keychainService), QString::fromLatin1(keychainAccount), this,
                       [this](const platform::Keychain::ReadResult& stored) { loaded(stored); });
}

void CatchPairingCode::loaded(const platform::Keychain::ReadResult& stored) {
  if (chosen_) {
    // The user's newer choice stands (and has been stored after this read).
  } else if (stored) {
    if (auto display = CatchKeys::displayForm(QString::fromUtf8(*stored)))
      code = *display;
    else
      log().error(QStringLiteral("Stored pairing code is not usable; a new one is made when receiving is on"));
  } else if (stored.error().code != platform::KeychainError::Code::notFound) {
    log().error(QStringLiteral("Pairing code not read: %1").arg(stored.error().description()));
    noteFailure(stored.error());
  }
  // Must come before ensureCode(), which would otherwise just set wanted_ again. If a code was
  // loaded or chosen by now, ensureCode() returns without making another.
  isWaitingForKeychain = false;
  if (wanted_) {
    wanted_ = false;
    ensureCode();
  }
}

void CatchPairingCode::noteFailure(const platform::KeychainError& error) {
  // Only this error makes isSessionOnly() true for a persistent keychain; nothing here resets the
  // flag.
  if (error.code == platform::KeychainError::Code::unavailable) keychainUnavailable_ = true;
}

void CatchPairingCode::adopt(const QString& displayCode) {
  if (isWaitingForKeychain()) chosen_ = true;
  QPointer<CatchPairingCode> self = this;
  keychain_->storeAsync(QString::fromLatin1(keychainService), QString::fromLatin1(keychainAccount),
                        displayCode.toUtf8(), this, [self](const platform::Keychain::WriteResult& saved) {
                          // The answer may come after this object is gone, hence the guarded
                          // pointer. A failed write leaves the published code in use.
                          if (saved || !self) return;
                          log().error(QStringLiteral("Pairing code not stored: %1").arg(saved.error().description()));
                          self->noteFailure(saved.error());
                        });
  code = displayCode;
}

void CatchPairingCode::ensureCode() {
  if (code.value()) return;
  if (isWaitingForKeychain()) {
    wanted_ = true;
    return;
  }
  adopt(CatchKeys::generateCode());
  log().info(QStringLiteral("New pairing code made"));
}

void CatchPairingCode::regenerate() {
  adopt(CatchKeys::generateCode());
  log().info(QStringLiteral("Pairing code replaced"));
}

bool CatchPairingCode::setCode(const QString& typed) {
  auto display = CatchKeys::displayForm(typed);
  if (!display) return false;
  // Compares display forms, so entering the current code again causes no write and no
  // announcement, yet still counts as success.
  if (code.value() != display) adopt(*display);
  return true;
}

void CatchPairingCode::clear() {
  if (isWaitingForKeychain()) chosen_ = true;
  // Cancels a postponed ensureCode(), so that the end of the read does not bring a code back after
  // the user cleared it.
  wanted_ = false;
  keychain_->removeAsync(QString::fromLatin1(keychainService), QString::fromLatin1(keychainAccount), this, nullptr);
  code = std::nullopt;
}

}  // namespace zazur
