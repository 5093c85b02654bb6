/*
 * Reads, writes and removes keychain items under one service name and turns platform errors into
 * its own error type. A missing item is told apart from other failures throughout: exists reports
 * it as false, save answers it by adding the item, and remove counts it as success.
 */
#include "VizelFaceID/credentials/KeychainManager.h"

namespace vizel {

using PlatformError = zazur::platform::KeychainError;

QString vizel::KeychainError::description() const {
  switch (code) {
    case Code::itemNotFound: return QStringLiteral("Item não encontrado no chaveiro.");
    case Code::unexpectedData: return QStringLiteral("O item do chaveiro está num formato inesperado.");
    case Code::authenticationFailed: return QStringLiteral("A autenticação foi cancelada ou falhou.");
    case Code::osStatus: break;
  }
  return QStringLiteral("Erro no chaveiro: ") +
         (platformMessage.isEmpty() ? QStringLiteral("OSStatus %1").arg(status) : platformMessage);
}

vizel::KeychainError vizel::KeychainError::from(const PlatformError& e) {
  // Only a missing item gets a code of its own; other errors, a duplicate item included, keep the
  // platform's status and text.
  if (e.code == PlatformError::Code::notFound) return {Code::itemNotFound, PlatformError::errSecItemNotFound, {}};
  return {Code::osStatus, e.status, e.description()};
}

KeychainManager::KeychainManager(std::shared_ptr<zazur::platform::Keychain> keychain) : keychain_(std::move(keychain)) {}

bool KeychainManager::exists(const QString& account) const {
  auto r = keychain_->read(service, account);
  // An item that is there but cannot be read still counts as existing, so a failed read is not
  // mistaken for absence.
  return r || r.error().code != PlatformError::Code::notFound;
}

std::expected<QByteArray, vizel::KeychainError> KeychainManager::read(const QString& account) const {
  auto r = keychain_->read(service, account);
  if (!r) return std::unexpected(vizel::KeychainError::from(r.error()));
  // An empty item is an error here, so a caller that gets bytes gets at least one.
  if (r->isEmpty()) return std::unexpected(vizel::KeychainError{vizel::KeychainError::Code::unexpectedData, 0, {}});
  return *r;
}

std::expected<void, vizel::KeychainError> KeychainManager::save(const QString& account, const QByteArray& data) {
  auto updated = keychain_->update(service, account, data);
  if (updated) return {};
  if (updated.error().code != PlatformError::Code::notFound)
    return std::unexpected(vizel::KeychainError::from(updated.error()));
  auto added = keychain_->add(service, account, data);
  if (added) return {};
  // The item appeared between the failed update and this add, so one more update writes over it.
  // If that fails too, its error is returned without another try.
  if (added.error().code == PlatformError::Code::duplicateItem) {
    auto again = keychain_->update(service, account, data);
    if (again) return {};
    return std::unexpected(vizel::KeychainError::from(again.error()));
  }
  return std::unexpected(vizel::KeychainError::from(added.error()));
}

std::expected<void, vizel::KeychainError> KeychainManager::remove(const QString& account) {
  auto r = keychain_->remove(service, account);
  if (r || r.error().code == PlatformError::Code::notFound) return {};
  return std::unexpected(vizel::KeychainError::from(r.error()));
}

}  // namespace vizel
