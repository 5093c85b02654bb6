#include "platform/Keychain.h"

namespace zazur::platform {

QString KeychainError::description() const {
  switch (code) {
    case Code::notFound:
      return QStringLiteral("O item não foi encontrado no chaveiro.");
    case Code::duplicateItem:
      return QStringLiteral("O item já existe no chaveiro.");
    case Code::interactionNotAllowed:
      return QStringLiteral("O chaveiro não permite acesso agora.");
    case Code::unavailable:
      return QStringLiteral("O chaveiro não está disponível.");
    case Code::other:
      break;
  }
  return QStringLiteral("Erro do chaveiro (%1).").arg(status);
}

KeychainError KeychainError::make(Code code) {
  switch (code) {
    case Code::notFound:
      return {code, errSecItemNotFound};
    case Code::duplicateItem:
      return {code, errSecDuplicateItem};
    case Code::interactionNotAllowed:
      return {code, errSecInteractionNotAllowed};
    case Code::unavailable:
      return {code, -25291};
    case Code::other:
      break;
  }
  return {code, -1};
}

std::expected<void, KeychainError> Keychain::store(const QString& service, const QString& account,
                                                   const QByteArray& data) {
  auto added = add(service, account, data);
  if (added || added.error().code != KeychainError::Code::duplicateItem) return added;
  return update(service, account, data);
}

std::expected<QByteArray, KeychainError> InMemoryKeychain::read(const QString& service, const QString& account) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::unexpected(KeychainError::make(KeychainError::Code::notFound));
  return it->second;
}

std::expected<void, KeychainError> InMemoryKeychain::add(const QString& service, const QString& account,
                                                         const QByteArray& data) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  if (items_.count({service, account})) return std::unexpected(KeychainError::make(KeychainError::Code::duplicateItem));
  items_[{service, account}] = data;
  return {};
}

std::expected<void, KeychainError> InMemoryKeychain::update(const QString& service, const QString& account,
                                                            const QByteArray& data) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::unexpected(KeychainError::make(KeychainError::Code::notFound));
  it->second = data;
  return {};
}

std::expected<void, KeychainError> InMemoryKeychain::remove(const QString& service, const QString& account) {
  std::lock_guard lock(mutex_);
  if (failure_) return std::unexpected(*failure_);
  if (items_.erase({service, account}) == 0)
    return std::unexpected(KeychainError::make(KeychainError::Code::notFound));
  return {};
}

}  // namespace zazur::platform
