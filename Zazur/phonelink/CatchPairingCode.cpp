#include "Zazur/phonelink/CatchPairingCode.h"

#include "core/phonelink/CatchKeys.h"
#include "core/shell/Log.h"

namespace zazur {

namespace {
const Logger& log() {
  static const Logger l("Catch");
  return l;
}
}  // namespace

CatchPairingCode::CatchPairingCode(std::shared_ptr<platform::Keychain> keychain, QObject* parent)
    : QObject(parent), keychain_(std::move(keychain)) {
  if (!keychain_->isPersistent())
    log().notice(QStringLiteral("No Secret Service in this session: the pairing code lives for this session only"));
  auto stored = keychain_->read(QString::fromLatin1(keychainService), QString::fromLatin1(keychainAccount));
  if (stored) {
    if (auto display = CatchKeys::displayForm(QString::fromUtf8(*stored)))
      code = *display;
    else
      log().error(QStringLiteral("Stored pairing code is not usable; a new one is made when receiving is on"));
  } else if (stored.error().code != platform::KeychainError::Code::notFound) {
    log().error(QStringLiteral("Pairing code not read: %1").arg(stored.error().description()));
  }
}

void CatchPairingCode::adopt(const QString& displayCode) {
  auto saved = keychain_->store(QString::fromLatin1(keychainService), QString::fromLatin1(keychainAccount),
                                displayCode.toUtf8());
  if (!saved) log().error(QStringLiteral("Pairing code not stored: %1").arg(saved.error().description()));
  code = displayCode;
}

void CatchPairingCode::ensureCode() {
  if (code.value()) return;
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
  if (code.value() != display) adopt(*display);
  return true;
}

void CatchPairingCode::clear() {
  keychain_->remove(QString::fromLatin1(keychainService), QString::fromLatin1(keychainAccount));
  code = std::nullopt;
}

}  // namespace zazur
